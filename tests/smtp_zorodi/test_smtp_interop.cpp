// The send against a real SMTP server from Debian's packages (aiosmtpd) on loopback, with AUTH and TLS
// required: the message is taken, and Python's e-mail parser reads back the same headers and body.
#include "smtp_zorodi/smtp_zorodi.h"
#include "tests/support/test_ca.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One address serves as login name, envelope sender and From header, so the checks on mail_from
// and From below compare against this same constant.
const QString USER = QStringLiteral("alice@example.com");
// The space and the non-ASCII letter make a successful login also show that both survive the trip
// through AUTH.
const QString PASSWORD = QStringLiteral("s3cret pässword");

// One aiosmtpd process; stops when it goes out of scope.
class AiosmtpdPeer {
public:
    // Returns true only after the peer has printed its READY line. On failure the reason goes into
    // error and port_ stays 0.
    bool start(const TestCa& ca, bool implicit_tls, QString* error) {
        QStringList args{qEnvironmentVariable("ZORODI_TEST_SOURCE_DIR", QStringLiteral(ZORODI_SOURCE_DIR)) +
                             QStringLiteral("/tests/support/peers/aiosmtpd_peer.py"),
                         QStringLiteral("--cert"),
                         ca.serverCertificate(),
                         QStringLiteral("--key"),
                         ca.serverKey(),
                         QStringLiteral("--out"),
                         out_.path(),
                         QStringLiteral("--user"),
                         USER,
                         QStringLiteral("--password"),
                         PASSWORD};
        if (implicit_tls)
            args << QStringLiteral("--implicit-tls");
        process_.start(QStringLiteral(ZORODI_PYTHON), args);
        // Waits for a whole line, since output can arrive in pieces. The loop also ends when the
        // process has exited or could not start, and readLine() then returns whatever is there. No
        // event loop runs here, so waitForReadyRead() is what lets QProcess take in data.
        while (process_.state() != QProcess::NotRunning && !process_.canReadLine())
            process_.waitForReadyRead(20000);
        const QByteArray line = process_.readLine().trimmed();
        // Any other first line, an empty one included, counts as a failed start. Standard error is
        // appended so that a Python traceback shows up in the test's failure message.
        if (!line.startsWith("READY ")) {
            *error = QString::fromUtf8(line + process_.readAllStandardError());
            return false;
        }
        // "READY " is six characters long, so "READY 40123" yields 40123.
        port_ = line.mid(6).toInt();
        return true;
    }

    ~AiosmtpdPeer() {
        // Closing standard input is the request to stop, and kill() follows only after ten
        // seconds. The process has to be gone before the members are destroyed: out_ is declared
        // after process_, so its directory is removed first, while a live peer could still be
        // writing there.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    int port() const { return port_; }

    // A missing file and unreadable JSON both give an empty object, so callers can use isEmpty()
    // to mean that no message was stored.
    QJsonObject stored() const {
        QFile f(out_.filePath(QStringLiteral("message-1.json")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private:
    QProcess process_;
    QTemporaryDir out_;
    int port_ = 0;
};

} // namespace

// Each test starts its own peer, sends to the port it reported, then reads the JSON the peer
// wrote. The client runs inside this process, which is why initTestCase() must call trust() before
// the first send.
class TestSmtpInterop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ca_ = TestCa::shared();
        QVERIFY(ca_);
        ca_->trust();
    }

    void real_server_data() {
        QTest::addColumn<bool>("implicit_tls");
        QTest::newRow("STARTTLS required") << false;
        QTest::newRow("implicit TLS") << true;
    }

    void real_server() {
        QFETCH(bool, implicit_tls);
        AiosmtpdPeer peer;
        QString error;
        QVERIFY2(peer.start(*ca_, implicit_tls, &error), qPrintable(error));

        smtp_zorodi::SendRequest request;
        request.host = QStringLiteral("127.0.0.1");
        request.port = QString::number(peer.port());
        request.username = USER;
        request.password = PASSWORD;
        request.from_addr = USER;
        request.to_addr = QStringLiteral("Bob Example <Bob@Example.ORG>");
        request.subject =
            QStringLiteral("Corvane Zizedide Zorodi \u2014 a rather long subject line with Grüße, "
                           "so that it has to be folded over several encoded words");
        // Lines that begin with a dot need an extra one on the wire. Without it the lone "." would
        // end the message early and "Grüße" would be lost.
        request.body = QStringLiteral("Hello Bob,\n\n.a line with a leading dot\n.\nGrüße \u2014 bye\n");
        smtp_zorodi::SendOptions options;
        // In the STARTTLS row use_ssl stays unset, which leaves the choice of transport to the
        // port number.
        if (implicit_tls)
            options.use_ssl = true;

        const auto result = smtp_zorodi::send_email_classified(request, options);
        // Comparing the reason instead of the status makes a failed run print the server's or
        // client's own words.
        QCOMPARE(result.reason, QStringLiteral("ok"));

        const QJsonObject stored = peer.stored();
        QVERIFY(!stored.isEmpty());
        QVERIFY(stored.value(QStringLiteral("tls")).toBool());
        QVERIFY(stored.value(QStringLiteral("authenticated")).toBool());
        QCOMPARE(stored.value(QStringLiteral("mail_from")).toString(), USER);
        QCOMPARE(stored.value(QStringLiteral("rcpt_tos")).toArray(),
                 QJsonArray{QStringLiteral("bob@example.org")});

        const QStringList order{QStringLiteral("From"),         QStringLiteral("To"),
                                QStringLiteral("Subject"),      QStringLiteral("Date"),
                                QStringLiteral("Message-ID"),   QStringLiteral("MIME-Version"),
                                QStringLiteral("Content-Type"), QStringLiteral("Content-Transfer-Encoding")};
        QStringList seen_order;
        for (const QJsonValue& v : stored.value(QStringLiteral("header_order")).toArray())
            seen_order << v.toString();
        // Whole lists are compared, so a missing, extra, repeated or swapped header fails.
        QCOMPARE(seen_order, order);

        const QJsonObject headers = stored.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("From")).toString(), USER);
        QCOMPARE(headers.value(QStringLiteral("To")).toString(), QStringLiteral("bob@example.org"));
        // The peer reports the decoded subject. Equality therefore also shows that no space was
        // gained or lost where the encoded words were folded.
        QCOMPARE(headers.value(QStringLiteral("Subject")).toString(), request.subject);
        QCOMPARE(headers.value(QStringLiteral("MIME-Version")).toString(), QStringLiteral("1.0"));
        QVERIFY(headers.value(QStringLiteral("Message-ID")).toString().startsWith(u'<'));
        QCOMPARE(stored.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
        // Lines travel with CRLF while the request was written with LF, so the line ends are
        // brought together before comparing.
        QCOMPARE(stored.value(QStringLiteral("body"))
                     .toString()
                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                 request.body);
    }

    void real_server_refuses_wrong_password() {
        AiosmtpdPeer peer;
        QString error;
        QVERIFY2(peer.start(*ca_, false, &error), qPrintable(error));
        // Filled by position: host, port, username, password, from, to, subject, body. Only the
        // password differs from what the peer was started with.
        smtp_zorodi::SendRequest request{QStringLiteral("127.0.0.1"),
                                         QString::number(peer.port()),
                                         USER,
                                         QStringLiteral("wrong"),
                                         USER,
                                         USER,
                                         QStringLiteral("Hi"),
                                         QStringLiteral("Hi")};
        const auto result = smtp_zorodi::send_email_classified(request);
        QCOMPARE(result.status, smtp_zorodi::SendStatus::AccountError);
        // Start and end are checked separately, which leaves the advice text between them to the
        // scripted-server tests.
        QVERIFY2(result.reason.startsWith(QStringLiteral("Login rejected by the mail server.")),
                 qPrintable(result.reason));
        QVERIFY2(result.reason.endsWith(
                     QStringLiteral("Server said: 535 5.7.8 Authentication credentials invalid")),
                 qPrintable(result.reason));
        QVERIFY(peer.stored().isEmpty());
    }

private:
    TestCa* ca_ = nullptr;
};

QTEST_GUILESS_MAIN(TestSmtpInterop)
#include "test_smtp_interop.moc"
