// The client against a real server: Debian's dovecot on loopback with the test CA's certificate, its
// mailbox seeded with the fixture messages. Both transports, the folders by their special use, a scan's
// commands, nothing changed on the server, and the self-test program's run.
#include "imap_zorodi/imap_client.h"
#include "imap_zorodi/message_reader.h"
#include "imap_zorodi/self_test.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/test_ca.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>
#include <sstream>

using imap_zorodi::ImapClient;
using imap_zorodi::ImapFailure;

namespace {

// The account the server is set up with. The password holds a blank and a non-ASCII letter on
// purpose, so logging in also proves that its encoding matches what dovecot compares.
const QString USER = QStringLiteral("alice@example.com");
const QString PASSWORD = QStringLiteral("s3cr\u00e9t pass");

// Gives an empty array when the file cannot be opened, not an error of its own.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(ZORODI_SOURCE_DIR "/tests/imap_zorodi/fixtures/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorted by name, so messages are delivered in the same order on every run.
QStringList fixture_names() {
    return QDir(QStringLiteral(ZORODI_SOURCE_DIR "/tests/imap_zorodi/fixtures"))
        .entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
}

} // namespace

// One dovecot server serves all tests here: initTestCase starts and fills it, and each test opens
// its own client. The tests share the mailbox and its message counts, so a test that adds, removes
// or flags a message would break others.
class TestImapDovecot : public QObject {
    Q_OBJECT

    std::unique_ptr<DovecotServer> server_;

    // The two transports listen on different ports, so the port has to follow implicit_tls, and
    // the options passed beside it need the same value.
    imap_zorodi::ImapAccount account(bool implicit_tls, const QString& password = PASSWORD) const {
        return {QStringLiteral("localhost"), implicit_tls ? server_->tls_port() : server_->starttls_port(), USER,
                password};
    }
    static imap_zorodi::ImapOptions options(bool implicit_tls) {
        imap_zorodi::ImapOptions o;
        o.implicit_tls = implicit_tls;
        o.timeout_seconds = 10;
        return o;
    }

private slots:
    void initTestCase() {
        // QSKIP in initTestCase skips every test of the class, so a machine without dovecot
        // reports a skip and not a failure.
        if (!DovecotServer::available())
            QSKIP("dovecot-imapd is not installed (scripts/install-deps.sh installs it)");
        QVERIFY(TestCa::shared() && TestCa::shared()->isValid());
        TestCa::shared()->trust();
        server_ = std::make_unique<DovecotServer>(*TestCa::shared(), USER, PASSWORD);
        QVERIFY2(server_->start(), qPrintable(server_->error()));
        // Bounces and replies in INBOX, the automatic reply and the unrelated mail where filters put them.
        for (const QString& name : fixture_names()) {
            // The counts below rest on this split: two messages go to Junk and the other ten to
            // INBOX. A new .eml fixture lands in INBOX and changes the expected counts and the
            // next UID.
            const QString folder =
                name == u"unrelated.eml" || name == u"auto_reply.eml" ? QStringLiteral("Junk") : QStringLiteral("INBOX");
            QVERIFY(server_->deliver(folder, fixture(name)));
        }
    }
    // Resetting a null pointer does nothing, so this also holds when the server was never created.
    void cleanupTestCase() { server_.reset(); }

    void reads_the_mailbox_data() {
        QTest::addColumn<bool>("implicit_tls");
        QTest::newRow("implicit TLS") << true;
        QTest::newRow("STARTTLS") << false;
    }
    void reads_the_mailbox() {
        QFETCH(bool, implicit_tls);
        ImapClient client(account(implicit_tls), options(implicit_tls));
        QVERIFY2(client.open(), qPrintable(client.reason()));
        const auto folders = client.list_folders();
        QVERIFY2(folders, qPrintable(client.reason()));
        // The folder is found by its special-use attribute, not by its name. The name stays empty
        // if no folder has the attribute, and the comparison below then fails.
        QByteArray junk;
        for (const auto& f : *folders) {
            if (f.has_attribute("\\Junk"))
                junk = f.name;
        }
        QCOMPARE(junk, QByteArray("Junk"));

        const auto inbox = client.examine("INBOX");
        QVERIFY2(inbox, qPrintable(client.reason()));
        QCOMPARE(inbox->exists, 10u);
        // The server picks this value, so only zero, which IMAP does not allow, can be ruled out.
        QVERIFY(inbox->uid_validity != 0);
        // Ten deliveries into a new mailbox take the UIDs 1 to 10, so the next one is 11.
        QCOMPARE(inbox->uid_next, 11u);
        const auto uids = client.search_uids_from(1);
        QVERIFY(uids);
        QCOMPARE(uids->size(), 10);
        // Asks from 11, past the last message. By IMAP's rules 11:* still matches UID 10, so the
        // client has to filter it out. The result must be an empty list, not an empty optional,
        // which would mean failure.
        QCOMPARE(client.search_uids_from(inbox->uid_next), std::optional(QList<quint32>{}));

        const auto headers = client.fetch_header_fields(*uids, {"From", "Subject", "In-Reply-To", "Auto-Submitted"});
        QVERIFY(headers);
        QCOMPARE(headers->size(), 10);
        QStringList subjects;
        // The added line break makes sure that a blank line ends the header block before
        // read_message sees it.
        for (const auto& h : *headers)
            subjects << imap_zorodi::read_message(h.content + "\r\n").subject;
        QVERIFY2(subjects.contains(u"Re: Hello"_qs), qPrintable(subjects.join(u'|')));

        // The start of each message, read and understood.
        const auto starts = client.fetch_starts(*uids, 64 * 1024);
        QVERIFY(starts);
        QCOMPARE(starts->size(), 10);
        // The sum runs over the reports in all ten messages; a message without any adds nothing,
        // so 3 is not a count of messages.
        int reports = 0;
        for (const auto& s : *starts)
            reports += int(imap_zorodi::read_message(s.content).reports.size());
        QCOMPARE(reports, 3);

        const auto junk_state = client.examine(junk);
        QVERIFY(junk_state);
        QCOMPARE(junk_state->exists, 2u);
        // A repeat with nothing new costs its few commands only.
        const int before = client.round_trips();
        // Moving back from Junk to INBOX must cost exactly one exchange, the EXAMINE itself,
        // without a new login or folder list.
        QVERIFY(client.examine("INBOX"));
        QCOMPARE(client.round_trips() - before, 1);
        // Ends the session before the flags are read, so whatever the client did to the mailbox
        // has happened by then.
        client.logout();

        // Read-only: no message got a flag (\Seen above all) from any of it.
        for (const QString& folder : {QStringLiteral("INBOX"), QStringLiteral("Junk")}) {
            for (const QString& flags : server_->flags(folder))
                QVERIFY2(flags.isEmpty(), qPrintable(folder + u": "_qs + flags));
        }
    }

    void wrong_password_is_refused() {
        ImapClient client(account(true, QStringLiteral("wrong")), options(true));
        QVERIFY(!client.open());
        QCOMPARE(client.failure(), ImapFailure::LoginRefused);
        QVERIFY2(client.reason().contains(u"Server said: NO"_qs), qPrintable(client.reason()));
    }

    void missing_folder_is_a_server_error() {
        ImapClient client(account(true), options(true));
        QVERIFY(client.open());
        // The reason quotes the folder name as it was given, without the quotation marks that its
        // blanks need on the wire.
        QVERIFY(!client.examine("No such folder"));
        QCOMPARE(client.failure(), ImapFailure::ServerError);
        QVERIFY2(client.reason().contains(u"EXAMINE No such folder: NO"_qs), qPrintable(client.reason()));
        // The session goes on after a refused command.
        QVERIFY(client.examine("INBOX"));
    }

    void self_test_lists_and_counts() {
        // The program reads its answers line by line: host, port, user and password, in that
        // order.
        std::istringstream in("localhost\n" + std::to_string(server_->starttls_port()) + "\n" + USER.toStdString() +
                              "\n" + PASSWORD.toStdString() + "\n");
        std::ostringstream out, err;
        QCOMPARE(imap_zorodi::run_self_test(in, out, err), 0);
        const QString printed = QString::fromStdString(out.str());
        QVERIFY2(printed.contains(u"  Junk (\\Junk)\n"_qs), qPrintable(printed));
        QVERIFY2(printed.contains(u"INBOX: 10 message(s)\n"_qs), qPrintable(printed));
        QVERIFY2(printed.contains(u"\u2705 SUCCESS \u2014 logged in, 3 folder(s), INBOX holds 10 message(s). Nothing "
                                  u"was changed.\n"_qs),
                 qPrintable(printed));
        QVERIFY(!printed.contains(PASSWORD));
        QVERIFY(err.str().empty());
    }

    // Covers a refusal by the server, which is printed to out, and unusable input, which is
    // reported on err. All rows must end with status 1.
    void self_test_reports_failures_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("out_part");
        QTest::addColumn<QString>("err_part");
        QTest::newRow("wrong password") << u"localhost\n%1\nalice@example.com\nwrong\n"_qs
                                        << u"\u274c FAILED \u2014 Login rejected by the mail server."_qs << QString();
        // The input stops after the bad port, so the program has to give up there: it would find
        // no user or password to read.
        QTest::newRow("not a port") << u"localhost\nimap\n"_qs << QString()
                                    << u"the IMAP port must be a whole number from 1 to 65535, not 'imap'"_qs;
        QTest::newRow("end of input") << u"localhost\n"_qs << QString() << u"end of input at the IMAP port prompt"_qs;
    }
    void self_test_reports_failures() {
        QFETCH(QString, input);
        QFETCH(QString, out_part);
        QFETCH(QString, err_part);
        // Only the first row contains %1. For the others arg() leaves the text unchanged.
        std::istringstream in(input.arg(server_->starttls_port()).toStdString());
        std::ostringstream out, err;
        QCOMPARE(imap_zorodi::run_self_test(in, out, err), 1);
        QVERIFY2(QString::fromStdString(out.str()).contains(out_part), out.str().c_str());
        QVERIFY2(QString::fromStdString(err.str()).contains(err_part), err.str().c_str());
    }
};

QTEST_GUILESS_MAIN(TestImapDovecot)
#include "test_imap_dovecot.moc"
