// The classified send against a scripted server: every row of the classification, both transports,
// what reaches the wire, and what must throw before any connection.
#include "smtp_zorodi/smtp_zorodi.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/test_ca.h"

#include <QRegularExpression>
#include <QtTest>

#include <limits>
#include <memory>
#include <thread>
#include <vector>

using smtp_zorodi::AccountFailure;
using smtp_zorodi::SendStatus;
using Step = FakeSmtpServer::Step;

// These let the three types travel through the test tables as column values. The macro has to be
// used at global scope.
Q_DECLARE_METATYPE(FakeSmtpServer::Script)
Q_DECLARE_METATYPE(smtp_zorodi::SendStatus)
Q_DECLARE_METATYPE(smtp_zorodi::AccountFailure)

namespace {

// ByPort leaves use_ssl unset so that the client decides from the port number. The other two set
// it to true or false and override that.
enum class Transport { ByPort, ForcedTls, ForcedStartTls };
enum class Cert { Good, WrongHost, Untrusted };

const QString DASH = QStringLiteral(" \u2014 ");

// A request that succeeds against the default script. Tests change single fields of the returned
// copy, so a failure can be traced to that one change.
smtp_zorodi::SendRequest request_for(const QString& port,
                                     const QString& to = QStringLiteral("bob@example.org")) {
    smtp_zorodi::SendRequest r;
    r.host = QStringLiteral("127.0.0.1");
    r.port = port;
    r.username = QStringLiteral("alice@example.com");
    r.password = QStringLiteral("secret");
    r.from_addr = QStringLiteral("alice@example.com");
    r.to_addr = to;
    r.subject = QStringLiteral("Hello");
    r.body = QStringLiteral("Hi Bob,\n\nthis is a test.\n");
    return r;
}

// use_ssl has three states: unset, true and false. Neither branch runs for ByPort, which keeps it
// unset. The time-out is in seconds.
smtp_zorodi::SendOptions options_for(Transport t, int timeout = 10) {
    smtp_zorodi::SendOptions o;
    if (t == Transport::ForcedTls)
        o.use_ssl = true;
    if (t == Transport::ForcedStartTls)
        o.use_ssl = false;
    o.timeout_seconds = timeout;
    return o;
}

// The body after the header block of a received message.
QByteArray body_of(const QByteArray& data) {
    // Only the first blank line separates headers from body, so blank lines inside the body
    // survive. In "A: 1\r\n\r\nhi" the match is at 4 and the body starts at 8. Without a blank
    // line the result is empty.
    const qsizetype split = data.indexOf("\r\n\r\n");
    return split < 0 ? QByteArray() : data.mid(split + 4);
}

QByteArrayList header_names(const QByteArray& data) {
    QByteArrayList names;
    for (const QByteArray& line : data.left(data.indexOf("\r\n\r\n")).split('\n')) {
        // Lines that start with a space or tab continue a folded header and are not names. The
        // '\r' left over from splitting at '\n' does no harm, because each name is cut at its
        // colon.
        if (!line.isEmpty() && line[0] != ' ' && line[0] != '\t')
            names << line.left(line.indexOf(':'));
    }
    return names;
}

// Gives the value on the first physical line only; folded continuation lines are not joined. A
// header that is absent gives an empty array.
QByteArray header(const QByteArray& data, const QByteArray& name) {
    for (const QByteArray& line : data.left(data.indexOf("\r\n\r\n")).split('\n')) {
        // The colon and space are part of the match, so "To" cannot hit a longer name with the
        // same start. Those two characters are also why the value begins at name.size() + 2;
        // trimmed() then removes the '\r'.
        if (line.startsWith(QByteArray(name + ": ")))
            return line.mid(name.size() + 2).trimmed();
    }
    return {};
}

} // namespace

// A test builds a script that says how the fake server behaves at each step, starts the server,
// sends to its port and calls finish() to get a record of the conversation. Both sides are then
// checked: the result the caller receives and what the server saw. The helpers below build scripts
// by changing one thing in an otherwise well-behaved one.
class TestSmtpSend : public QObject {
    Q_OBJECT

private:
    // Reads the file names from ca_, so it works only after initTestCase() has run. One key serves
    // all three certificates.
    FakeSmtpServer::Script script(Cert cert = Cert::Good) const {
        FakeSmtpServer::Script s;
        s.key = ca_->serverKey();
        s.certificate = cert == Cert::Good        ? ca_->serverCertificate()
                        : cert == Cert::WrongHost ? ca_->wrongHostCertificate()
                                                  : ca_->untrustedCertificate();
        return s;
    }
    // The script is taken by value, so the caller's copy keeps its own actions. Only the given
    // step is replaced; the rest of the conversation goes on as scripted.
    FakeSmtpServer::Script with(Step step, FakeSmtpServer::Action action, FakeSmtpServer::Script s) const {
        s.actions[step] = action;
        return s;
    }
    // Starts from the well-behaved script with the good certificate. Use the other overload to
    // combine a step with implicit TLS.
    FakeSmtpServer::Script with(Step step, FakeSmtpServer::Action action) const {
        return with(step, action, script());
    }
    // The server then expects TLS from the first byte. Pair it with Transport::ForcedTls, or with
    // port 465, because on other ports the client waits for a plaintext greeting.
    static FakeSmtpServer::Script implicit(FakeSmtpServer::Script s) {
        s.implicit_tls = true;
        return s;
    }
    FakeSmtpServer::Script without_starttls() const {
        FakeSmtpServer::Script s = script();
        s.offer_starttls = false;
        return s;
    }
    // An empty mechanism list makes the server leave AUTH out of its announcement.
    FakeSmtpServer::Script without_auth() const {
        FakeSmtpServer::Script s = script();
        s.auth_mechanisms.clear();
        return s;
    }

    TestCa* ca_ = nullptr;

private slots:
    void initTestCase() {
        ca_ = TestCa::shared();
        QVERIFY(ca_);
        // The sends run inside this process, so the test CA has to be trusted here before the
        // first one. The rows with untrusted certificates still fail, since those were not issued
        // by it.
        ca_->trust();
    }

    // Rows follow the order of the conversation: success, refusal before connecting, greeting,
    // STARTTLS, login, then envelope and content. The stage at which the conversation stops
    // decides both the status and the opening words of the reason.
    void classification_data() {
        QTest::addColumn<FakeSmtpServer::Script>("script");
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<SendStatus>("status");
        QTest::addColumn<QString>("reason"); // %PORT% stands for the server's port
        QTest::addColumn<bool>("exact");     // otherwise the reason starts with it
        QTest::addColumn<bool>("quit");      // the server must have seen QUIT

        using FS = FakeSmtpServer;
        const QString bob = QStringLiteral("bob@example.org");
        const QString connect = QStringLiteral("Could not connect to 127.0.0.1:%PORT%") + DASH;
        const QString starttls = QStringLiteral("Server refused STARTTLS") + DASH;
        const QString login_failed = QStringLiteral("Login failed") + DASH;
        const QString rejected = QStringLiteral(
            "Login rejected by the mail server. Double-check the username/password -- some providers (Gmail, "
            "Microsoft 365, Zoho) require a separate 'app password' instead of your normal account password. "
            "Server said: ");
        // Used where the connection broke or went silent after the login. The caller cannot tell
        // whether the message was taken, so the status is Unknown and neither success nor a
        // refusal.
        const QString lost =
            QStringLiteral("Connection lost during send -- delivery could not be confirmed either way") +
            DASH;
        const QString server_level =
            QStringLiteral("Server-level failure during send, delivery could not be confirmed") + DASH;
        const auto T = Transport::ByPort;
        const auto TLS = Transport::ForcedTls;

        auto unusable_auth = script();
        // The server does announce AUTH here, but with nothing the client can use. That must give
        // a different reason from announcing no AUTH at all.
        unusable_auth.auth_mechanisms = "CRAM-MD5 XOAUTH2";
        auto login_only = script();
        login_only.auth_mechanisms = "LOGIN";
        auto injection = script();
        // These lines arrive in plaintext together with the STARTTLS reply. If the client kept
        // them in its buffer, it would read them after the handshake as if they had come over TLS.
        injection.injected_after_starttls = "250-fake.test\r\n250 AUTH PLAIN";
        auto tiny = script();
        // Each reply arrives one byte at a time, so a client that took a single read for a whole
        // line would fail.
        tiny.segment_size = 1;
        auto no_utf8 = script();
        // Replaces the list of extra extensions, so that SMTPUTF8 is not among those announced.
        no_utf8.extra_extensions = {"8BITMIME"};

        // clang-format off
        QTest::newRow("accepted, STARTTLS") << script() << T << bob << 10 << SendStatus::Accepted << QStringLiteral("ok") << true << true;
        QTest::newRow("accepted, implicit TLS forced") << implicit(script()) << TLS << bob << 10 << SendStatus::Accepted << QStringLiteral("ok") << true << true;
        QTest::newRow("accepted, replies in 1-byte segments") << tiny << T << bob << 10 << SendStatus::Accepted << QStringLiteral("ok") << true << true;
        QTest::newRow("accepted, AUTH LOGIN only") << login_only << T << bob << 10 << SendStatus::Accepted << QStringLiteral("ok") << true << true;
        // The largest int is 2147483647 seconds, and a thousand times that does not fit a 32-bit
        // count of milliseconds. The send must still go through instead of wrapping round to a
        // negative or tiny time-out.
        QTest::newRow("accepted, time-out too large for milliseconds") << script() << T << bob << std::numeric_limits<int>::max() << SendStatus::Accepted << QStringLiteral("ok") << true << true;
        // classification() compares the recipient with the UTF-8 bytes of this text, so both the
        // local part and the domain must reach the server unconverted.
        QTest::newRow("accepted, international address") << script() << T << QStringLiteral("jörg@exämple.org") << 10 << SendStatus::Accepted << QStringLiteral("ok") << true << true;

        // The reason quotes the recipient as it was given, display name included. Nothing was
        // opened, so no QUIT is expected.
        QTest::newRow("invalid recipient") << script() << T << QStringLiteral("Bob <bob@localhost>") << 10 << SendStatus::RecipientPermanent
            << QStringLiteral("Refusing to send: 'Bob <bob@localhost>' is not a single valid recipient address.") << true << false;
        // U+2028, U+0085 and CR each turn into one space, which keeps the reason on a single line.
        // The visible text stays as it was typed.
        QTest::newRow("invalid recipient, line breaks blanked") << script() << T << QStringLiteral("bob@example.org\u2028Bcc:\u0085eve@example.net\rx") << 10 << SendStatus::RecipientPermanent
            << QStringLiteral("Refusing to send: 'bob@example.org Bcc: eve@example.net x' is not a single valid recipient address.") << true << false;

        // A refusal in the greeting is still a working SMTP conversation, so the client takes its
        // leave with QUIT.
        QTest::newRow("greeting not ready") << with(Step::Greeting, FS::reply("554 5.3.2 No service")) << T << bob << 10 << SendStatus::AccountError << connect + QStringLiteral("554 5.3.2 No service") << true << true;
        QTest::newRow("greeting not SMTP") << with(Step::Greeting, FS::reply("HTTP/1.1 400 Bad Request")) << T << bob << 10 << SendStatus::AccountError << connect + QStringLiteral("the server sent a malformed reply") << false << true;
        // The expected text stops before the limit, so the row does not depend on its exact value.
        QTest::newRow("greeting line too long") << with(Step::Greeting, FS::reply("220 " + QByteArray(10000, 'x'))) << T << bob << 10 << SendStatus::AccountError << connect + QStringLiteral("the server sent a reply line longer than") << false << true;
        QTest::newRow("dropped before greeting") << with(Step::Greeting, FS::drop()) << T << bob << 10 << SendStatus::AccountError << connect + QStringLiteral("connection closed") << false << false;
        // With implicit TLS the handshake is part of connecting, so the reason opens with "Could
        // not connect". The same certificate after STARTTLS, further down, is reported as a
        // STARTTLS failure.
        QTest::newRow("untrusted certificate, implicit TLS") << implicit(script(Cert::Untrusted)) << TLS << bob << 10 << SendStatus::AccountError << connect + QStringLiteral("TLS certificate verification failed") << false << false;
        QTest::newRow("wrong host name, implicit TLS") << implicit(script(Cert::WrongHost)) << TLS << bob << 10 << SendStatus::AccountError << connect + QStringLiteral("TLS certificate verification failed") << false << false;

        // A refused EHLO does not end the conversation by itself. It leaves the client with no
        // known extensions, so the reported failure is the first one it needs: STARTTLS here, AUTH
        // in the next row.
        QTest::newRow("EHLO error, plain") << with(Step::Ehlo, FS::reply("502 5.5.1 EHLO not implemented")) << T << bob << 10 << SendStatus::AccountError << starttls + QStringLiteral("STARTTLS extension not supported by server.") << true << true;
        QTest::newRow("EHLO error, implicit TLS") << with(Step::Ehlo, FS::reply("502 5.5.1 EHLO not implemented"), implicit(script())) << TLS << bob << 10 << SendStatus::AccountError << login_failed + QStringLiteral("SMTP AUTH extension not supported by server.") << true << true;
        QTest::newRow("STARTTLS not announced") << without_starttls() << T << bob << 10 << SendStatus::AccountError << starttls + QStringLiteral("STARTTLS extension not supported by server.") << true << true;
        QTest::newRow("STARTTLS refused") << with(Step::StartTls, FS::reply("454 4.7.0 TLS not available")) << T << bob << 10 << SendStatus::AccountError << starttls + QStringLiteral("454 4.7.0 TLS not available") << true << true;
        // The client stops before the handshake and sends no QUIT, since the stream can no longer
        // be relied on.
        QTest::newRow("plaintext injection after STARTTLS") << injection << T << bob << 10 << SendStatus::AccountError << starttls + QStringLiteral("the server sent unexpected data before the TLS handshake began") << true << false;
        QTest::newRow("untrusted certificate, STARTTLS") << script(Cert::Untrusted) << T << bob << 10 << SendStatus::AccountError << starttls + QStringLiteral("TLS certificate verification failed") << false << false;
        QTest::newRow("wrong host name, STARTTLS") << script(Cert::WrongHost) << T << bob << 10 << SendStatus::AccountError << starttls + QStringLiteral("TLS certificate verification failed") << false << false;
        // The second EHLO belongs to setting up TLS, so losing the connection there is still
        // reported as a STARTTLS failure.
        QTest::newRow("EHLO after STARTTLS dropped") << with(Step::EhloAfterTls, FS::drop()) << T << bob << 10 << SendStatus::AccountError << starttls + QStringLiteral("connection closed") << false << false;

        // A 535 brings the advice about app passwords. The login failures in the next three rows
        // have other causes and get the plain "Login failed" opening.
        QTest::newRow("535 to the login") << with(Step::Auth, FS::reply("535 5.7.8 Authentication credentials invalid")) << T << bob << 10 << SendStatus::AccountError << rejected + QStringLiteral("535 5.7.8 Authentication credentials invalid") << true << true;
        QTest::newRow("no AUTH announced") << without_auth() << T << bob << 10 << SendStatus::AccountError << login_failed + QStringLiteral("SMTP AUTH extension not supported by server.") << true << true;
        QTest::newRow("no usable mechanism") << unusable_auth << T << bob << 10 << SendStatus::AccountError << login_failed + QStringLiteral("No suitable authentication method found.") << true << true;
        QTest::newRow("dropped during login") << with(Step::Auth, FS::drop()) << T << bob << 10 << SendStatus::AccountError << login_failed + QStringLiteral("connection closed") << false << false;

        // A permanent refusal of the sender concerns the account and not this recipient, so it is
        // AccountError although the code begins with 5.
        QTest::newRow("MAIL FROM refused") << with(Step::Mail, FS::reply("553 5.7.1 Sender not owned by user")) << T << bob << 10 << SendStatus::AccountError << QStringLiteral("Server refused the sending account/address") + DASH + QStringLiteral("553 5.7.1 Sender not owned by user") << true << true;
        QTest::newRow("550 to RCPT") << with(Step::Rcpt, FS::reply("550 5.1.1 No such user")) << T << bob << 10 << SendStatus::RecipientPermanent << QStringLiteral("Server refused the recipient") + DASH + QStringLiteral("'bob@example.org': 550 5.1.1 No such user") << true << true;
        // The bytes are UTF-8 for U+0085 and U+2028. Each becomes a single space, so the reason
        // equals that of the row above.
        QTest::newRow("550 to RCPT, line breaks in the text blanked") << with(Step::Rcpt, FS::reply("550 5.1.1 No\xC2\x85such\xE2\x80\xA8user")) << T << bob << 10 << SendStatus::RecipientPermanent << QStringLiteral("Server refused the recipient") + DASH + QStringLiteral("'bob@example.org': 550 5.1.1 No such user") << true << true;
        // The first digit decides: 4xx is temporary and 5xx permanent. The code appears in the
        // opening words here, while a permanent refusal of the recipient shows it only in the
        // server's text.
        QTest::newRow("450 to RCPT") << with(Step::Rcpt, FS::reply("450 4.2.1 Mailbox busy")) << T << bob << 10 << SendStatus::RecipientTemporary << QStringLiteral("Server temporarily refused the recipient (code 450)") + DASH + QStringLiteral("'bob@example.org': 450 4.2.1 Mailbox busy") << true << true;
        // The reply counts, not the closed connection that follows it: this stays a temporary
        // refusal and does not become Unknown. QUIT can no longer reach the server.
        QTest::newRow("421 to RCPT, then closed") << with(Step::Rcpt, FS::reply_and_close("421 4.7.0 Closing connection")) << T << bob << 10 << SendStatus::RecipientTemporary << QStringLiteral("Server temporarily refused the recipient (code 421)") + DASH + QStringLiteral("'bob@example.org': 421 4.7.0 Closing connection") << true << false;
        QTest::newRow("554 to DATA") << with(Step::Data, FS::reply("554 5.5.1 No valid recipients")) << T << bob << 10 << SendStatus::RecipientPermanent << QStringLiteral("Server rejected the message (code 554)") + DASH + QStringLiteral("554 5.5.1 No valid recipients") << true << true;
        QTest::newRow("451 to DATA") << with(Step::Data, FS::reply("451 4.3.0 Try later")) << T << bob << 10 << SendStatus::RecipientTemporary << QStringLiteral("Server temporarily rejected the message (code 451)") + DASH + QStringLiteral("451 4.3.0 Try later") << true << true;
        // A refusal after the content is classified and worded like one to DATA itself, so callers
        // need not tell the two apart.
        QTest::newRow("452 after the content") << with(Step::Content, FS::reply("452 4.3.1 Insufficient system storage")) << T << bob << 10 << SendStatus::RecipientTemporary << QStringLiteral("Server temporarily rejected the message (code 452)") + DASH + QStringLiteral("452 4.3.1 Insufficient system storage") << true << true;
        QTest::newRow("554 after the content") << with(Step::Content, FS::reply("554 5.7.1 Message refused")) << T << bob << 10 << SendStatus::RecipientPermanent << QStringLiteral("Server rejected the message (code 554)") + DASH + QStringLiteral("554 5.7.1 Message refused") << true << true;
        // From MAIL FROM on, a lost connection is Unknown and no longer an account error.
        QTest::newRow("dropped after MAIL FROM") << with(Step::Mail, FS::drop()) << T << bob << 10 << SendStatus::Unknown << lost << false << false;
        QTest::newRow("dropped after RCPT TO") << with(Step::Rcpt, FS::drop()) << T << bob << 10 << SendStatus::Unknown << lost << false << false;
        // The whole message had been sent by now, so the server may have kept it. Reporting a
        // failure that invites a second try could deliver it twice.
        QTest::newRow("dropped after the content") << with(Step::Content, FS::drop()) << T << bob << 10 << SendStatus::Unknown << lost << false << false;
        // An empty reply makes the server stay silent. The one-second time-out keeps the row
        // short, and the client still says QUIT after giving up.
        QTest::newRow("silence after the content") << with(Step::Content, FS::reply({})) << T << bob << 1 << SendStatus::Unknown << lost + QStringLiteral("timed out") << false << true;
        // "2x0" is not a three-digit code. The connection is still up, so this is a server-level
        // failure and not a lost connection, and QUIT is still sent.
        QTest::newRow("malformed reply to RCPT") << with(Step::Rcpt, FS::reply("2x0 fine")) << T << bob << 10 << SendStatus::Unknown << server_level + QStringLiteral("the server sent a malformed reply") << false << true;
        // The missing extension is noticed before any delivery, but the status is Unknown all the
        // same. The login has succeeded by then, and the client can still say QUIT.
        QTest::newRow("international address without SMTPUTF8") << no_utf8 << T << QStringLiteral("jörg@example.org") << 10 << SendStatus::Unknown << server_level + QStringLiteral("the server does not support SMTPUTF8, which a non-ASCII address needs") << true << true;
        // clang-format on
    }

    void classification() {
        QFETCH(FakeSmtpServer::Script, script);
        QFETCH(Transport, transport);
        QFETCH(QString, to);
        QFETCH(int, timeout);
        QFETCH(SendStatus, status);
        QFETCH(QString, reason);
        QFETCH(bool, exact);
        QFETCH(bool, quit);

        FakeSmtpServer server(script);
        QVERIFY2(server.listening(), qPrintable(server.listenError()));
        // The port is chosen when the server starts listening, so the placeholder can only be
        // filled in now.
        reason.replace(QStringLiteral("%PORT%"), server.portText());

        const auto result = smtp_zorodi::send_email_classified(request_for(server.portText(), to),
                                                               options_for(transport, timeout));
        // Called after the send has returned, so the record covers the complete conversation, QUIT
        // included.
        const auto seen = server.finish();

        // The textual values are compared so that a mismatch prints readable names.
        QCOMPARE(smtp_zorodi::status_value(result.status), smtp_zorodi::status_value(status));
        if (exact)
            QCOMPARE(result.reason, reason);
        else
            QVERIFY2(result.reason.startsWith(reason), qPrintable(result.reason));
        // Checked in both directions: QUIT must be there when the connection was usable and absent
        // when it was lost or never opened.
        QCOMPARE(seen.quit_received, quit);
        // Whatever happened, credentials never crossed an unencrypted line.
        QVERIFY(seen.auth_mechanism.isEmpty() || seen.auth_over_tls);
        // An invalid recipient must be turned away before the network is touched, even though a
        // server is listening.
        if (status == SendStatus::RecipientPermanent && reason.startsWith(QStringLiteral("Refusing")))
            QVERIFY(!seen.connected);
        // Neither script lets STARTTLS succeed, so the client must stop there and not log in over
        // the plaintext connection.
        if (script.offer_starttls == false || !script.injected_after_starttls.isEmpty())
            QVERIFY(seen.auth_mechanism.isEmpty());
        if (status == SendStatus::Accepted) {
            // The envelope holds exactly one recipient, in the form that was passed in.
            QCOMPARE(seen.rcpt_to, QByteArrayList{to.toUtf8()});
            QVERIFY(seen.data_complete);
        }
    }

    // The account error says where the conversation stopped, whatever the server's wording.
    void account_failure_says_where_it_stopped_data() {
        QTest::addColumn<FakeSmtpServer::Script>("script");
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<AccountFailure>("failure");

        using FS = FakeSmtpServer;
        const auto T = Transport::ByPort;
        // clang-format off
        QTest::newRow("greeting not ready") << with(Step::Greeting, FS::reply("554 5.3.2 No service")) << T << AccountFailure::Connect;
        QTest::newRow("dropped before greeting") << with(Step::Greeting, FS::drop()) << T << AccountFailure::Connect;
        // The reason for this case opens with "Could not connect", yet the failure is Tls. Callers
        // that need the cause should use account_failure and not the text.
        QTest::newRow("untrusted certificate, implicit TLS") << implicit(script(Cert::Untrusted)) << Transport::ForcedTls << AccountFailure::Tls;
        QTest::newRow("STARTTLS not announced") << without_starttls() << T << AccountFailure::Tls;
        QTest::newRow("wrong host name, STARTTLS") << script(Cert::WrongHost) << T << AccountFailure::Tls;
        QTest::newRow("535 to the login") << with(Step::Auth, FS::reply("535 5.7.8 Authentication credentials invalid")) << T << AccountFailure::Login;
        QTest::newRow("no AUTH announced") << without_auth() << T << AccountFailure::Login;
        QTest::newRow("MAIL FROM refused") << with(Step::Mail, FS::reply("553 5.7.1 Sender not owned by user")) << T << AccountFailure::Sender;
        QTest::newRow("accepted") << script() << T << AccountFailure::None;
        QTest::newRow("550 to RCPT") << with(Step::Rcpt, FS::reply("550 5.1.1 No such user")) << T << AccountFailure::None;
        // The status is Unknown here, so no account failure is set although the conversation broke
        // at the sender.
        QTest::newRow("dropped after MAIL FROM") << with(Step::Mail, FS::drop()) << T << AccountFailure::None;
        // clang-format on
    }

    void account_failure_says_where_it_stopped() {
        QFETCH(FakeSmtpServer::Script, script);
        QFETCH(Transport, transport);
        QFETCH(AccountFailure, failure);

        FakeSmtpServer server(script);
        QVERIFY2(server.listening(), qPrintable(server.listenError()));
        const auto result =
            smtp_zorodi::send_email_classified(request_for(server.portText()), options_for(transport));
        server.finish();
        QCOMPARE(result.account_failure, failure);
        // Keeps the two fields in step: account_failure is set exactly when the status is
        // AccountError.
        QCOMPARE(result.status == SendStatus::AccountError, failure != AccountFailure::None);
    }

    void unreachable_server() {
        quint16 port = 0;
        {
            // The server lives only inside this block. Leaving it frees the port, which yields a
            // number that was valid a moment ago and now has no listener.
            FakeSmtpServer closed(script());
            port = closed.port();
        }
        const auto result = smtp_zorodi::send_email_classified(request_for(QString::number(port)));
        QCOMPARE(result.status, SendStatus::AccountError);
        QCOMPARE(result.account_failure, AccountFailure::Connect);
        QVERIFY2(
            result.reason.startsWith(QStringLiteral("Could not connect to 127.0.0.1:%1").arg(port) + DASH),
            qPrintable(result.reason));
    }

    // Port 465 means implicit TLS without being asked; needs the right to bind it.
    void port_465_is_implicit_tls() {
        FakeSmtpServer server(implicit(script()), 465);
        // Binding a low port often needs extra rights, and something else may hold it already.
        // Either way the test is skipped and not failed.
        if (!server.listening())
            QSKIP("cannot bind 127.0.0.1:465 here");
        // No options are passed, so only the port number can have led to TLS. The server expects
        // TLS at once, and a client that waited for a plaintext greeting would not get "ok".
        const auto result = smtp_zorodi::send_email_classified(request_for(QStringLiteral("465")));
        const auto seen = server.finish();
        QCOMPARE(result.reason, QStringLiteral("ok"));
        QVERIFY(seen.tls_established);
        QVERIFY(seen.auth_over_tls);
    }

    // The scheduler runs one send per account at once, each on a plain thread of its own.
    void concurrent_sends_share_nothing() {
        constexpr int COUNT = 6;
        std::vector<std::unique_ptr<FakeSmtpServer>> servers;
        for (int i = 0; i < COUNT; ++i) {
            // Every send gets a server of its own. Holding them by pointer keeps each one at a
            // fixed address while the vector grows.
            servers.push_back(std::make_unique<FakeSmtpServer>(script()));
            QVERIFY(servers.back()->listening());
        }
        // Sized before the threads start, so the vector never reallocates and each thread writes
        // its own element without a lock.
        std::vector<smtp_zorodi::SendResult> results(COUNT);
        std::vector<std::thread> threads;
        for (int i = 0; i < COUNT; ++i) {
            // The index is captured by value because the loop changes it while the threads run.
            // The rest is captured by reference and outlives them, as they are joined below.
            threads.emplace_back([&, i] {
                results[i] = smtp_zorodi::send_email_classified(
                    request_for(servers[i]->portText(), QStringLiteral("lead%1@example.org").arg(i)));
            });
        }
        // Results may be read only after this, and a std::thread destroyed while still joinable
        // would end the program.
        for (std::thread& t : threads)
            t.join();
        for (int i = 0; i < COUNT; ++i) {
            // Checks are made on the main thread, after the joins. Recipients run from lead0 to
            // lead5, so state shared between sends would show up as a wrong address at some
            // server.
            QCOMPARE(results[i].reason, QStringLiteral("ok"));
            QCOMPARE(servers[i]->finish().rcpt_to,
                     QByteArrayList{QStringLiteral("lead%1@example.org").arg(i).toUtf8()});
        }
    }

    void forced_starttls_on_any_port() {
        FakeSmtpServer server(script());
        const auto result = smtp_zorodi::send_email_classified(request_for(server.portText()),
                                                               options_for(Transport::ForcedStartTls));
        const auto seen = server.finish();
        QCOMPARE(result.reason, QStringLiteral("ok"));
        // Shows that the upgrade really took place and that success did not come by another route.
        QVERIFY(seen.commands.contains("STARTTLS"));
    }

    void body_arrives_intact() {
        FakeSmtpServer server(script());
        // Outer blanks, a quoted display name and capitals must all be gone by the time the
        // address reaches the envelope and the To header.
        auto request = request_for(server.portText(), QStringLiteral("  \"Bob Example\" <Bob@Example.ORG> "));
        // Mixes LF, lone CR and CRLF with lines that start with dots, and ends without a line
        // break.
        request.body = QStringLiteral("first\n.\n.leading\nlone LF\nthen\rlone CR\r\nCRLF\r\n..two\n.");
        const auto result = smtp_zorodi::send_email_classified(request);
        const auto seen = server.finish();
        QCOMPARE(result.reason, QStringLiteral("ok"));

        QCOMPARE(seen.rcpt_to, QByteArrayList{"bob@example.org"});
        QCOMPARE(header(seen.data, "To"), QByteArray("bob@example.org"));
        // Each kind of line end becomes one CRLF, so "then\rlone CR" arrives as two lines, and the
        // last "." gains the CRLF it lacked. The dots match the request: "..two" still has two,
        // since the doubling needed on the wire is undone on receipt.
        QCOMPARE(
            body_of(seen.data),
            QByteArray("first\r\n.\r\n.leading\r\nlone LF\r\nthen\r\nlone CR\r\nCRLF\r\n..two\r\n.\r\n"));
        // No lone CR or LF anywhere in what went over the wire.
        QVERIFY(!QRegularExpression(QStringLiteral("\r(?!\n)|(?<!\r)\n"))
                     .match(QString::fromUtf8(seen.data))
                     .hasMatch());
        // One end marker: the next thing after the content is the good-bye.
        QCOMPARE(seen.commands.mid(seen.commands.indexOf("DATA") + 1), QByteArrayList{"QUIT"});
    }

    void headers_in_order() {
        FakeSmtpServer server(script());
        auto request = request_for(server.portText());
        // The dash is not ASCII, which forces the subject into encoded words.
        request.subject = QStringLiteral("Corvane Zizedide Zorodi \u2014 SMTP test");
        const auto result = smtp_zorodi::send_email_classified(request);
        const auto seen = server.finish();
        QCOMPARE(result.reason, QStringLiteral("ok"));

        const QByteArrayList expected{
            "From",       "To",           "Subject",      "Date",
            "Message-ID", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};
        // Compares the complete list, so an added header fails as well as a missing or moved one.
        // Folded lines are left out by header_names().
        QCOMPARE(header_names(seen.data), expected);
        QCOMPARE(header(seen.data, "From"), QByteArray("alice@example.com"));
        QVERIFY(header(seen.data, "Subject").startsWith("=?utf-8?B?"));
        // The value changes from run to run, so only its shape is checked: "Mon, 5 Jan 2026
        // 09:07:03 +0100" would match, while a zone written as a name would not.
        QVERIFY(
            QRegularExpression(
                QStringLiteral(R"(^[A-Z][a-z]{2}, \d{1,2} [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4}$)"))
                .match(QString::fromLatin1(header(seen.data, "Date")))
                .hasMatch());
        // Requires angle brackets, exactly one '@', no white space, and a domain made only of
        // ASCII letters, digits, dots and hyphens.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^<[^@<>\s]+@[A-Za-z0-9.-]+>$)"))
                    .match(QString::fromLatin1(header(seen.data, "Message-ID")))
                    .hasMatch());
        QCOMPARE(header(seen.data, "Content-Type"), QByteArray("text/plain; charset=\"utf-8\""));
    }

    void credentials_in_utf8_data() {
        QTest::addColumn<QByteArray>("mechanisms");
        // With both on offer the client must take PLAIN. The second row leaves it only LOGIN, so
        // both encodings of the credentials are covered.
        QTest::newRow("PLAIN") << QByteArray("PLAIN LOGIN");
        QTest::newRow("LOGIN") << QByteArray("LOGIN");
    }

    void credentials_in_utf8() {
        QFETCH(QByteArray, mechanisms);
        auto s = script();
        s.auth_mechanisms = mechanisms;
        FakeSmtpServer server(s);
        auto request = request_for(server.portText());
        request.username = QStringLiteral("Jörg Müller");
        // The outer spaces belong to the password, and the euro sign takes three bytes in UTF-8.
        // The server must receive exactly these bytes.
        request.password = QStringLiteral(" pässwört mit Leer zeichen € ");
        const auto result = smtp_zorodi::send_email_classified(request);
        const auto seen = server.finish();
        QCOMPARE(result.reason, QStringLiteral("ok"));
        // The first mechanism in the row is the expected one: "PLAIN LOGIN" gives "PLAIN".
        QCOMPARE(seen.auth_mechanism, mechanisms.split(' ').first());
        QCOMPARE(seen.auth_user, request.username.toUtf8());
        QCOMPARE(seen.auth_password, request.password.toUtf8());
    }

    // An empty port stands for the port of the running server, so that in those rows nothing but
    // the sender or subject can be at fault.
    void throws_before_connecting_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("subject");
        QTest::newRow("port not a number")
            << QStringLiteral("smtp") << QStringLiteral("alice@example.com") << QStringLiteral("Hi");
        // A line break inside a header value would start a new header, here a Bcc line. The
        // request must be refused and not repaired.
        QTest::newRow("CRLF in subject") << QString() << QStringLiteral("alice@example.com")
                                         << QStringLiteral("Hi\r\nBcc: eve@example.net");
        QTest::newRow("LF in subject")
            << QString() << QStringLiteral("alice@example.com") << QStringLiteral("Hi\nthere");
        QTest::newRow("CR in from") << QString() << QStringLiteral("alice@example.com\rBcc: eve@example.net")
                                    << QStringLiteral("Hi");
    }

    void throws_before_connecting() {
        QFETCH(QString, port);
        QFETCH(QString, from);
        QFETCH(QString, subject);
        FakeSmtpServer server(script());
        auto request = request_for(port.isEmpty() ? server.portText() : port);
        request.from_addr = from;
        request.subject = subject;
        // Malformed requests are a caller's mistake and throw, unlike an invalid recipient, which
        // comes back as a classified result.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, smtp_zorodi::send_email_classified(request));
        // The server was listening the whole time, so this shows that the check comes before the
        // connection.
        QVERIFY(!server.finish().connected);
    }

    // One row each for success, an unknown outcome and a temporary refusal, the last two being
    // told apart only by their text.
    void send_email_pairs_data() {
        QTest::addColumn<FakeSmtpServer::Script>("script");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("reason");
        QTest::newRow("accepted") << script() << true << QStringLiteral("ok");
        QTest::newRow("unknown") << with(Step::Content, FakeSmtpServer::drop()) << false
                                 << QStringLiteral("Connection lost during send");
        QTest::newRow("recipient temporary")
            << with(Step::Rcpt, FakeSmtpServer::reply("450 busy")) << false
            << QStringLiteral("Server temporarily refused the recipient (code 450)");
    }

    void send_email_pairs() {
        QFETCH(FakeSmtpServer::Script, script);
        QFETCH(bool, success);
        QFETCH(QString, reason);
        FakeSmtpServer server(script);
        // send_email() reduces the result to a flag and the reason. An unknown outcome gives false
        // as well, so false does not prove that nothing was delivered.
        const auto [ok, text] = smtp_zorodi::send_email(request_for(server.portText()));
        QCOMPARE(ok, success);
        QVERIFY2(text.startsWith(reason), qPrintable(text));
    }

    void status_values() {
        for (SendStatus s : {SendStatus::Accepted, SendStatus::AccountError, SendStatus::RecipientPermanent,
                             SendStatus::RecipientTemporary, SendStatus::Unknown})
            QCOMPARE(smtp_zorodi::status_from_value(smtp_zorodi::status_value(s)), s);
        // One spelling is pinned down, because the round trip above would still pass if the texts
        // changed.
        QCOMPARE(smtp_zorodi::status_value(SendStatus::RecipientTemporary),
                 QStringLiteral("recipient_temporary"));
        // A word that is not a status gives an empty result instead of falling back to Unknown.
        QVERIFY(!smtp_zorodi::status_from_value(QStringLiteral("pending")));
    }
};

QTEST_GUILESS_MAIN(TestSmtpSend)
#include "test_smtp_send.moc"
