// The self-test command driven through a pipe, as a person would answer its four prompts.
#include "tests/support/fake_smtp_server.h"
#include "tests/support/test_ca.h"

#include <QProcess>
#include <QtTest>

// Lets addColumn() and QFETCH carry a whole server script in a table row. It has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(FakeSmtpServer::Script)

namespace {

// Product is the shipped binary, which does not trust the test CA. The other program sits beside
// this test and does, so only that one can finish a send to the fake server.
enum class Program { Product, TrustingTestCa };

// Piped answers are not echoed, so the host and port prompts run together on one line with nothing
// between them.
const QByteArray PROMPTS = "Corvane Zizedide Zorodi -- SMTP self-test\n"
                           "-----------------------------------------\n"
                           "SMTP host (e.g. smtp.example.com): SMTP port (587 = STARTTLS, 465 = SSL): ";
// The outer spaces must reach the server. A program that trimmed the password would fail the
// auth_password check in pipe().
const QByteArray PASSWORD = " pw with spaces ";

QString bin_dir() {
    return qEnvironmentVariable("ZORODI_BIN_DIR",
                                QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
}

} // namespace

// Every test runs a separate executable, feeds it all answers at once and judges it by output,
// exit code and, where a fake server is used, by what that server saw. Trust therefore goes to the
// child through an environment variable, not through a trust() call here.
class TestSmtpSelfTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ca_ = TestCa::shared();
        QVERIFY(ca_);
    }

    void pipe_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<bool>("server");
        QTest::addColumn<FakeSmtpServer::Script>("script");
        QTest::addColumn<QByteArray>("input"); // %PORT% stands for the server's port
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("stdout"); // %PORT% again; compared whole
        QTest::addColumn<bool>("error_output"); // a description on standard error

        // The other scripts are copies of this one with a single change each. It reads the
        // certificate paths from ca_, so initTestCase() must have run.
        FakeSmtpServer::Script good;
        good.certificate = ca_->serverCertificate();
        good.key = ca_->serverKey();
        FakeSmtpServer::Script refusing = good;
        refusing.actions[FakeSmtpServer::Step::Auth] =
            FakeSmtpServer::reply("535 5.7.8 Authentication credentials invalid");
        // Without STARTTLS the conversation fails before any certificate is checked, so the
        // product itself can be used for this row.
        FakeSmtpServer::Script plain_only = good;
        plain_only.offer_starttls = false;

        const QByteArray answers = "127.0.0.1\n%PORT%\nalice@example.com\n" + PASSWORD + "\n";
        // The newline after the password prompt is printed by the program, as the piped answer
        // leaves none.
        const QByteArray asked_all = PROMPTS + "Email address / username: Password (hidden, not stored): \n";
        const QByteArray connecting =
            "Connecting to 127.0.0.1:%PORT% and sending a test email to alice@example.com ...\n\n";

        // clang-format off
        QTest::newRow("success") << Program::TrustingTestCa << true << good << answers << 0
            << asked_all + connecting + "\u2705 SUCCESS \u2014 test email sent. Check your inbox to confirm it arrived.\n" << false;
        QTest::newRow("login rejected") << Program::TrustingTestCa << true << refusing << answers << 1
            << asked_all + connecting + "\u274c FAILED \u2014 Login rejected by the mail server. Double-check the username/password -- some providers (Gmail, Microsoft 365, Zoho) require a separate 'app password' instead of your normal account password. Server said: 535 5.7.8 Authentication credentials invalid\n" << false;
        QTest::newRow("classified failure, product") << Program::Product << true << plain_only << answers << 1
            << asked_all + connecting + "\u274c FAILED \u2014 Server refused STARTTLS \u2014 STARTTLS extension not supported by server.\n" << false;
        // The expected text has no final newline on purpose: pipe() then compares only the
        // beginning, and the details after it may vary.
        QTest::newRow("untrusted by the product") << Program::Product << true << good << answers << 1
            << asked_all + connecting + "\u274c FAILED \u2014 Server refused STARTTLS \u2014 TLS certificate verification failed" << false;
        // The blanks around the user name are dropped before it is shown. The same address is also
        // the recipient, and it is refused before a connection is made.
        QTest::newRow("invalid user name") << Program::Product << true << good << QByteArray("127.0.0.1\n%PORT%\n  alice@localhost \nx\n") << 1
            << PROMPTS + "Email address / username: Password (hidden, not stored): \nConnecting to 127.0.0.1:%PORT% and sending a test email to alice@localhost ...\n\n"
               "\u274c FAILED \u2014 Refusing to send: 'alice@localhost' is not a single valid recipient address.\n" << false;
        QTest::newRow("port not a number") << Program::Product << true << good << QByteArray("127.0.0.1\nsmtp\nalice@example.com\nx\n") << 1
            << PROMPTS << true;
        // With no input there is no port to fill in, so this row runs without a server.
        QTest::newRow("end of input at the host") << Program::Product << false << good << QByteArray() << 1
            << QByteArray("Corvane Zizedide Zorodi -- SMTP self-test\n-----------------------------------------\nSMTP host (e.g. smtp.example.com): ") << true;
        QTest::newRow("end of input at the password") << Program::Product << true << good << QByteArray("127.0.0.1\n%PORT%\nalice@example.com\n") << 1
            << PROMPTS + "Email address / username: Password (hidden, not stored): " << true;
        // clang-format on
    }

    void pipe() {
        QFETCH(Program, program);
        QFETCH(bool, server);
        QFETCH(FakeSmtpServer::Script, script);
        QFETCH(QByteArray, input);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, stdout);
        QFETCH(bool, error_output);

        std::optional<FakeSmtpServer> fake;
        // The port is known only once the server listens, so the placeholders in input and
        // expected output are filled in here and not in the table.
        if (server) {
            fake.emplace(script);
            QVERIFY(fake->listening());
            input.replace("%PORT%", fake->portText().toUtf8());
            stdout.replace("%PORT%", fake->portText().toUtf8());
        }

        QProcess process;
        // Starting from the system environment keeps variables the child needs to run, such as
        // library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZORODI_TEST_CA"), ca_->caCertificate());
        process.setProcessEnvironment(env);
        const QString bin = program == Program::Product ? bin_dir() + QStringLiteral("/smtp_zorodi")
                                                        : QCoreApplication::applicationDirPath() +
                                                              QStringLiteral("/self_test_trusting_test_ca");
        process.start(bin, QStringList{});
        QVERIFY2(process.waitForStarted(), qPrintable(bin));
        process.write(input);
        // Closing the pipe gives the child end of input. Without it the rows with too few answers
        // would wait until the time-out.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));

        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_code);
        // A final newline in the expected text asks for an exact match, anything else for a
        // matching start.
        if (stdout.endsWith('\n'))
            QCOMPARE(out, stdout);
        else
            QVERIFY2(out.startsWith(stdout), out.constData());
        QCOMPARE(!err.trimmed().isEmpty(), error_output);
        // The trimmed form is searched for, so a password echoed without its outer spaces is found
        // too.
        QVERIFY(!out.contains(PASSWORD.trimmed()) && !err.contains(PASSWORD.trimmed()));

        if (fake) {
            const auto seen = fake->finish();
            if (QByteArray(QTest::currentDataTag()) == "success") {
                QCOMPARE(seen.rcpt_to, QByteArrayList{"alice@example.com"});
                QCOMPARE(seen.auth_user, QByteArray("alice@example.com"));
                QCOMPARE(seen.auth_password, PASSWORD);
                QVERIFY(seen.data.contains("Subject: =?utf-8?B?"));
            }
            // A connection is expected on success and on failures other than a refusal to send.
            // "untrusted by the product" prints FAILED, so it must have connected. "port not a
            // number" never prints it, so it must not have.
            const bool must_connect = exit_code == 0 || (out.contains("FAILED") && !out.contains("Refusing"));
            QCOMPARE(seen.connected, must_connect);
        }
    }

    // The second answer is empty. The address is one the client refuses, so the run ends with exit
    // code 1 without needing a server on port 587, yet the "Connecting to" line has already shown
    // the chosen port.
    void empty_port_means_587() {
        QProcess process;
        process.start(bin_dir() + QStringLiteral("/smtp_zorodi"), QStringList{});
        QVERIFY(process.waitForStarted());
        process.write("127.0.0.1\n\nalice@localhost\nx\n");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QVERIFY(process.readAllStandardOutput().contains("Connecting to 127.0.0.1:587 and sending"));
        QCOMPARE(process.exitCode(), 1);
    }

private:
    TestCa* ca_ = nullptr;
};

QTEST_GUILESS_MAIN(TestSmtpSelfTest)
#include "test_smtp_self_test.moc"
