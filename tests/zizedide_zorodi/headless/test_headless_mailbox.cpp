// Mailbox reading through the headless executable as a child process: one account sends through a scripted
// SMTP server to two recipients, its own mailbox (dovecot on loopback) then holds a bounce for the first and
// a reply from the second, and the next run reads them at Start, writes to neither again and says why.
#include "send_journal/mailbox_journal.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/runner_folder.h"
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/test_ca.h"
#include "zizedide_zorodi/platform/keychain_vault.h"
#include "zizedide_zorodi/store/csv_reader.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QRegularExpression>
#include <QtTest>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The account and the recipient the mailbox fixtures are written for.
const QString ACCOUNT = u"alice@example.com"_s;
const QString PASSWORD = u"secret"_s;
const QString BOB = u"bob@example.org"_s;
const QString CAROL = u"carol@example.net"_s;
const QString DAVE = u"dave@example.org"_s;
const QByteArray FIXTURE_MESSAGE_ID = "0f1e2d3c4b5a69788796a5b4c3d2e1f0@example.com";

QByteArray fixture(const QString& name) {
    return read_file_bytes(QStringLiteral(ZORODI_SOURCE_DIR "/tests/imap_zorodi/fixtures/") + name);
}

// The rows of the queue file as "email status", in file order.
QStringList row_statuses(const QString& queue) {
    QStringList found;
    bool header = true;
    zorodi::CsvReader reader([&](std::vector<QString>& fields) {
        if (!std::exchange(header, false))
            found << fields.at(1) + u' ' + fields.at(4);
    });
    reader.feed(read_file_bytes(queue));
    reader.finish();
    return found;
}

void add_rows(const QString& queue, const QStringList& emails) {
    zorodi::LoadedRows loaded = zorodi::load_rows(queue);
    for (const QString& email : emails)
        loaded.rows.push_back(RunnerFolder::approved_row(email));
    zorodi::save_rows(queue, loaded.rows, loaded.extra_headings);
}

// The account sends through this server from the next run on.
void send_through(const RunnerFolder& folder, const FakeSmtpServer& server) {
    const QString path = folder.file(u"zizedide_settings.json"_s);
    auto doc = nlohmann::ordered_json::parse(read_file_bytes(path).toStdString());
    doc["accounts"][0]["port"] = server.port();
    QVERIFY(write_file_bytes(path, QByteArray::fromStdString(doc.dump(2))));
}

QByteArray message_id_of(const QByteArray& message) {
    const QRegularExpressionMatch m =
        QRegularExpression(u"\r\nMessage-ID: <([^>\r\n]+)>\r\n"_s, QRegularExpression::CaseInsensitiveOption)
            .match(QString::fromUtf8(message));
    return m.captured(1).toUtf8();
}

std::int64_t next_uid(const RunnerFolder& folder, const QString& mailbox) {
    return send_journal::read_mailbox_cursor(folder.journal(), ACCOUNT, mailbox)
        .value_or(send_journal::MailboxCursor{0, 0})
        .next_uid;
}

} // namespace

class TestHeadlessMailbox : public QObject {
    Q_OBJECT

    FakeSmtpServer::Script script_;

    // One run: Start, the send it makes through a new scripted server and the mailbox read up to INBOX's
    // UID read_to, then SIGTERM. What the runner printed, and what the server saw.
    void run(const RunnerFolder& folder, const QString& sends_to, std::int64_t read_to, QByteArray& out,
             FakeSmtpServer::Record& seen) {
        FakeSmtpServer server(script_);
        send_through(folder, server);
        auto runner = folder.start(true);
        const bool sent = wait_for_output(*runner, out, "] Sent to " + sends_to.toUtf8());
        const bool read =
            sent && QTest::qWaitFor([&] { return next_uid(folder, u"INBOX"_s) == read_to; }, 30000);
        out = terminate(*runner, out);
        seen = server.finish();
        QVERIFY2(sent && read, out.constData());
        QCOMPARE(runner->exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner->exitCode(), 0);
    }

private slots:
    void initTestCase() {
        if (!have_test_keyring())
            QSKIP("needs the private keyring session of scripts/with-test-session.sh");
        if (!DovecotServer::available())
            QSKIP("dovecot-imapd is not installed (scripts/install-deps.sh installs it)");
        QVERIFY(TestCa::shared() && TestCa::shared()->isValid());
        script_.certificate = TestCa::shared()->serverCertificate();
        script_.key = TestCa::shared()->serverKey();
        zorodi::KeychainVault vault;
        QVERIFY(vault.set(ACCOUNT, PASSWORD));
    }

    void bounce_and_reply_stop_further_sends() {
        DovecotServer mailbox(*TestCa::shared(), ACCOUNT, PASSWORD);
        QVERIFY2(mailbox.start(), qPrintable(mailbox.error()));
        RunnerFolder folder;
        auto acct = usable_account(ACCOUNT, QDateTime::currentDateTime());
        acct["interval_hours"] = 0.0;
        acct["daily_cap"] = 50;
        acct["imap_host"] = "localhost";
        acct["imap_port"] = mailbox.starttls_port();
        folder.write_settings(nlohmann::ordered_json::array({acct}));
        zorodi::save_rows(folder.queue(),
                          {RunnerFolder::approved_row(BOB), RunnerFolder::approved_row(CAROL)},
                          zorodi::NO_EXTRA_COLUMNS);
        // Mail that concerns nothing sent marks where each run's reading got to.
        QVERIFY(mailbox.deliver(u"INBOX"_s, fixture(u"unrelated.eml"_s)));

        // One send per run: the first pass of each Start.
        QByteArray out;
        FakeSmtpServer::Record to_bob, to_carol, to_dave;
        run(folder, BOB, 2, out, to_bob);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(to_bob.rcpt_to, QByteArrayList{BOB.toUtf8()});
        QVERIFY(mailbox.deliver(u"INBOX"_s, fixture(u"unrelated.eml"_s)));
        out.clear();
        run(folder, CAROL, 3, out, to_carol);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(to_carol.rcpt_to, QByteArrayList{CAROL.toUtf8()});
        const QByteArray bob_id = message_id_of(to_bob.data);
        const QByteArray carol_id = message_id_of(to_carol.data);
        QVERIFY2(bob_id.endsWith("@example.com") && carol_id.endsWith("@example.com"),
                 to_bob.data.constData());
        QCOMPARE(send_journal::recipient_of_message_id(folder.journal(), ACCOUNT, QString::fromUtf8(bob_id)),
                 std::optional<QString>(BOB));
        QCOMPARE(row_statuses(folder.queue()), (QStringList{BOB + u" sent"_s, CAROL + u" sent"_s}));

        // What came back while nothing ran: the bounce in INBOX, the reply caught by the junk filter.
        QVERIFY(mailbox.deliver(u"INBOX"_s,
                                fixture(u"bounce_postfix_dsn.eml"_s).replace(FIXTURE_MESSAGE_ID, bob_id)));
        QVERIFY(mailbox.deliver(u"Junk"_s, fixture(u"reply.eml"_s)
                                               .replace("Bob@Example.org", "Carol@Example.NET")
                                               .replace(FIXTURE_MESSAGE_ID, carol_id)));
        add_rows(folder.queue(), {BOB, CAROL, DAVE});

        // The next Start reads the mailbox, and its send skips both addresses for the row after them.
        out.clear();
        run(folder, DAVE, 4, out, to_dave);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(to_dave.rcpt_to, QByteArrayList{DAVE.toUtf8()});
        for (const QByteArray& log : {out, read_file_bytes(folder.file(u"zizedide_log.txt"_s))}) {
            QVERIFY2(log.contains(
                         "] Hard bounce for bob@example.org (sent from alice@example.com): 5.1.1 550 5.1.1 "
                         "<bob@example.org>: Recipient address rejected: User unknown -- added to the "
                         "suppression list.\n"),
                     log.constData());
            QVERIFY2(log.contains("] Reply from carol@example.net -- suppressed so it gets no further "
                                  "messages. (read in alice@example.com)\n"),
                     log.constData());
        }
        QVERIFY(!out.contains("WARNING"));
        QCOMPARE(row_statuses(folder.queue()),
                 (QStringList{BOB + u" sent"_s, CAROL + u" sent"_s, BOB + u" approved"_s,
                              CAROL + u" approved"_s, DAVE + u" sent"_s}));
        QCOMPARE(read_file_bytes(folder.file(u"suppression_list.csv"_s)),
                 QByteArray("bob@example.org\ncarol@example.net\n"));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessMailbox)
#include "test_headless_mailbox.moc"
