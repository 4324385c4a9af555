/*
 * Carries one message to one recipient over SMTP and classifies how it ended. The conversation
 * runs in a fixed order: connect, greeting, EHLO, STARTTLS with a second EHLO where needed, login,
 * then the envelope and the message. Each stage either lets the next one start or returns a
 * finished SendResult. Failures up to the login are laid to the account; during the hand-over a
 * server reply decides between account, recipient and unknown, and a lost connection gives Unknown
 * because delivery can't be ruled out. The extensions from the latest EHLO steer both login and
 * hand-over.
 */
#include "smtp_zorodi/conversation.h"

#include "smtp_zorodi/mailbox_parser.h"
#include "smtp_zorodi/message_builder.h"
#include "smtp_zorodi/printable_text.h"
#include "smtp_zorodi/smtp_connection.h"
#include "smtp_zorodi/smtp_log.h"

#include <QHash>
#include <QSslConfiguration>
#include <QSysInfo>

#include <algorithm>
#include <limits>

namespace smtp_zorodi {

namespace {

bool is_ascii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The EHLO argument: this computer's name when it is a usable domain, otherwise a safe stand-in.
QByteArray ehlo_name() {
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    // Machine names may be empty or hold characters such as an underscore, which a domain may not.
    // One bad character rejects the whole name instead of being stripped.
    bool usable = !host.isEmpty() && !host.startsWith('.') && !host.endsWith('.') && !host.startsWith('-');
    for (char c : host) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.'))
            usable = false;
    }
    return usable ? host : QByteArrayLiteral("localhost");
}

// Keywords of an EHLO reply (upper case) with their parameters; the first line is the greeting.
QHash<QString, QString> extensions_of(const SmtpReply& reply) {
    QHash<QString, QString> result;
    // An error reply has no keywords to read, so the caller sees a server without extensions.
    if (!reply.is_positive_completion())
        return result;
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        QString line = reply.lines.at(i).trimmed();
        qsizetype split = line.indexOf(u' ');
        // Old servers still announce "AUTH=LOGIN PLAIN".
        if (line.startsWith(QStringLiteral("AUTH="), Qt::CaseInsensitive))
            split = 4;
        // "AUTH=LOGIN PLAIN" is split at position 4, giving the keyword AUTH and the parameters
        // "LOGIN PLAIN", the same as "AUTH LOGIN PLAIN". Upper-casing the keyword lets later
        // lookups compare exactly.
        const QString keyword = (split < 0 ? line : line.left(split)).toUpper();
        const QString params = split < 0 ? QString() : line.mid(split + 1).trimmed();
        if (keyword.isEmpty())
            continue;
        // Servers may announce AUTH in both spellings. "AUTH LOGIN" followed by "AUTH=PLAIN"
        // becomes "LOGIN PLAIN", so neither method is lost.
        if (result.contains(keyword) && !params.isEmpty())
            result[keyword] += u' ' + params;
        else
            result.insert(keyword, params);
    }
    return result;
}

// The address part of the From header for the envelope; the header itself goes out unchanged.
QString envelope_sender(const QString& from_addr) {
    // When the text doesn't parse as a single mailbox, the trimmed text is used as it stands and
    // the server judges it.
    if (const auto mailbox = parse_single_mailbox(from_addr.trimmed()))
        return mailbox->address;
    return from_addr.trimmed();
}

// One conversation over one connection. The request and options are held by reference and must
// outlive the object; the recipient and message are its own.
class Conversation {
public:
    Conversation(const SendRequest& request, const SendOptions& options, quint16 port, QString to,
                 QByteArray message)
        : request_(request), options_(options), port_(port), to_(std::move(to)), message_(std::move(message)),
          connection_(tls_configuration(), timeout_ms(options.timeout_seconds)) {}

    SendResult run() {
        // An explicit choice wins over the port. Without one, port 465 starts with TLS, and
        // another port, say 587, starts in plain text and must upgrade through STARTTLS.
        const bool implicit_tls = options_.use_ssl.has_value() ? *options_.use_ssl : port_ == 465;
        const QString host = request_.host.trimmed();

        // Step 5: connect and greet.
        const bool connected = implicit_tls ? connection_.connect_encrypted(host, port_)
                                            : connection_.connect_plain(host, port_);
        if (!connected)
            return connect_failure(connection_.error());
        // Set up only once connected, so every later return ends with quit(). The returned result
        // is built before this destructor runs, so quitting cannot alter the error text in it.
        QuitOnExit quit_on_exit{connection_};
        SmtpReply reply;
        if (!connection_.read_reply(reply))
            return connect_failure(connection_.error());
        // Only 220 means the server is ready; another code, even a positive one, ends the attempt
        // before anything is sent.
        if (reply.code != 220)
            return connect_failure(reply.describe());

        // Step 6: the reply code is not examined; an error reply just leaves no extensions. A broken
        // connection here comes before any chance of delivery, so it counts as failing to connect.
        if (!connection_.send_command("EHLO " + ehlo_name()) || !connection_.read_reply(reply))
            return connect_failure(connection_.error());
        QHash<QString, QString> extensions = extensions_of(reply);

        // Step 7: never log in over a connection that is not encrypted.
        if (!implicit_tls) {
            // A server without STARTTLS is given up on here; there is no fallback to a plain-text
            // login.
            if (!extensions.contains(QStringLiteral("STARTTLS")))
                return starttls_failure(QStringLiteral("STARTTLS extension not supported by server."));
            if (!connection_.send_command("STARTTLS") || !connection_.read_reply(reply))
                return starttls_failure(connection_.error());
            if (reply.code != 220)
                return starttls_failure(reply.describe());
            // The handshake may start only after the server's 220, since until then both sides
            // still speak plain text.
            if (!connection_.start_tls())
                return starttls_failure(connection_.error());
            if (!connection_.send_command("EHLO " + ehlo_name()) || !connection_.read_reply(reply))
                return starttls_failure(connection_.error());
            if (!reply.is_positive_completion())
                return starttls_failure(reply.describe());
            // The first list arrived unencrypted and must not be relied on after the upgrade.
            // Servers also often offer AUTH only once TLS is up, so keeping the old list could
            // make the login fail.
            extensions = extensions_of(reply);
        }
        // Last gate before the credentials, shared by both ways of connecting. Whatever changes
        // above, log_in must stay behind this check.
        if (!connection_.is_encrypted())
            return starttls_failure(QStringLiteral("the connection is not encrypted"));

        // Step 8.
        if (auto failure = log_in(extensions))
            return *failure;

        // Step 9: from here on the server may already hold the message.
        return hand_over(extensions);
    }

private:
    // Sends the closing quit on scope exit. It holds a reference, so the connection must outlive
    // it; as a member of Conversation it does.
    struct QuitOnExit {
        SmtpConnection& connection;
        ~QuitOnExit() { connection.quit(); }
    };

    // At least one second; a huge value must not overflow into a negative (endless) wait.
    static int timeout_ms(int seconds) {
        // The clamp comes before the multiplication. 0 gives 1000 ms; 3000000 is cut to 2147483
        // and gives 2147483000 ms, just under the int limit of 2147483647.
        return std::clamp(seconds, 1, std::numeric_limits<int>::max() / 1000) * 1000;
    }

    static QSslConfiguration tls_configuration() {
        // The process default carries the operating system's trust store.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Demands a valid certificate from the server, so a failed check fails the handshake and
        // no password is sent.
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        return tls;
    }

    // Covers everything from connecting to the first EHLO. The reason names host and port, since a
    // wrong value in either is a common cause.
    SendResult connect_failure(const QString& error) const {
        // On implicit TLS the handshake belongs to connecting, but a person fixes it elsewhere.
        const AccountFailure where = connection_.failure() == SmtpConnection::Failure::Tls
                                         ? AccountFailure::Tls
                                         : AccountFailure::Connect;
        return {SendStatus::AccountError,
                QStringLiteral("Could not connect to %1:%2").arg(request_.host.trimmed()).arg(port_) +
                    REASON_SEPARATOR + error,
                where};
    }

    // Used for each failure of the upgrade, including a handshake that breaks or a second EHLO
    // that is refused, so all of them point the user to TLS.
    static SendResult starttls_failure(const QString& error) {
        return {SendStatus::AccountError,
                QStringLiteral("Server refused STARTTLS") + REASON_SEPARATOR + error, AccountFailure::Tls};
    }

    static SendResult login_failure(const QString& error) {
        return {SendStatus::AccountError, QStringLiteral("Login failed") + REASON_SEPARATOR + error,
                AccountFailure::Login};
    }

    // Only for an actual refusal, a reply of 400 or above. Broken connections and missing methods
    // go through login_failure, where advice about passwords would mislead.
    static SendResult login_rejected(const SmtpReply& reply) {
        return {
            SendStatus::AccountError,
            QStringLiteral("Login rejected by the mail server. Double-check the username/password -- some "
                           "providers (Gmail, Microsoft 365, Zoho) require a separate 'app password' "
                           "instead of your normal account password. Server said: ") +
                reply.describe(),
            AccountFailure::Login};
    }

    // The hand-over classification of a failure that is not a server reply.
    SendResult hand_over_failure() const {
        // Both paths give Unknown; they differ only in wording. A Protocol failure is described as
        // a fault of the server, the others as a lost connection.
        if (connection_.failure() == SmtpConnection::Failure::Protocol)
            return server_level_failure(connection_.error());
        return {SendStatus::Unknown,
                QStringLiteral("Connection lost during send -- delivery could not be confirmed either way") +
                    REASON_SEPARATOR + connection_.error()};
    }

    static SendResult server_level_failure(const QString& error) {
        return {SendStatus::Unknown,
                QStringLiteral("Server-level failure during send, delivery could not be confirmed") +
                    REASON_SEPARATOR + error};
    }

    // Both callers pass only replies of 400 or above. A transient one leaves room for a later try,
    // and whatever else arrives counts as permanent.
    static SendResult message_refused(const SmtpReply& reply) {
        if (reply.is_transient_failure())
            return {SendStatus::RecipientTemporary,
                    QStringLiteral("Server temporarily rejected the message (code %1)").arg(reply.code) +
                        REASON_SEPARATOR + reply.describe()};
        return {SendStatus::RecipientPermanent,
                QStringLiteral("Server rejected the message (code %1)").arg(reply.code) + REASON_SEPARATOR +
                    reply.describe()};
    }

    // Returns nothing on success and the finished result on failure, so run() can go on or return
    // it unchanged.
    std::optional<SendResult> log_in(const QHash<QString, QString>& extensions) {
        if (!extensions.contains(QStringLiteral("AUTH")))
            return login_failure(QStringLiteral("SMTP AUTH extension not supported by server."));
        // Upper-cased and split into whole words, so "login plain" matches and a longer method
        // name that merely contains PLAIN does not.
        const QStringList offered =
            extensions.value(QStringLiteral("AUTH")).toUpper().split(u' ', Qt::SkipEmptyParts);
        const QByteArray user = request_.username.toUtf8();
        const QByteArray password = request_.password.toUtf8();

        // Each step: send, read, and tell a refusal (a reply) from a broken line (no reply).
        SmtpReply reply;
        auto step = [&](const QByteArray& line) -> std::optional<SendResult> {
            if (!connection_.send_command(line) || !connection_.read_reply(reply))
                return login_failure(connection_.error());
            // A code below 400 is not yet a success: it stays in reply, and the code after each
            // step looks at it for a 334 or hands it to finished().
            if (reply.code >= 400)
                return login_rejected(reply);
            return std::nullopt;
        };
        auto finished = [&]() -> std::optional<SendResult> {
            // A leftover 334 ends up here as a failure: the server still wants something that this
            // login has no answer for.
            if (reply.code == 235 || reply.is_positive_completion())
                return std::nullopt;
            return login_failure(QStringLiteral("unexpected reply to the authentication: ") +
                                 reply.describe());
        };

        // PLAIN goes first when both methods are offered, as it needs fewer round trips. A refused
        // PLAIN is not retried with LOGIN.
        if (offered.contains(QStringLiteral("PLAIN"))) {
            // The token is an empty identity, the user and the password, separated by NUL bytes:
            // user "u" with password "p" gives "AHUAcA==". The first NUL is built with a length
            // because a string literal would end at it.
            const QByteArray token = QByteArray(QByteArray(1, '\0') + user + '\0' + password).toBase64();
            if (auto failure = step("AUTH PLAIN " + token))
                return failure;
            // A server that wants the credentials after an empty challenge gets them then.
            if (reply.code == 334) {
                if (auto failure = step(token))
                    return failure;
            }
            return finished();
        }
        if (offered.contains(QStringLiteral("LOGIN"))) {
            if (auto failure = step("AUTH LOGIN"))
                return failure;
            // The server asks for each value with a 334. The user name is sent on the first one
            // and the password only on a second, tested afresh below because step() has replaced
            // reply. If the server stops asking early, finished() judges its last answer.
            if (reply.code == 334) {
                if (auto failure = step(user.toBase64()))
                    return failure;
            }
            if (reply.code == 334) {
                if (auto failure = step(password.toBase64()))
                    return failure;
            }
            return finished();
        }
        return login_failure(QStringLiteral("No suitable authentication method found."));
    }

    SendResult hand_over(const QHash<QString, QString>& extensions) {
        const QString sender = envelope_sender(request_.from_addr);
        // The whole From text is tested, display name included, because the header goes out as it
        // is. One non-ASCII character there or in the recipient makes SMTPUTF8 necessary.
        const bool international = !is_ascii(request_.from_addr) || !is_ascii(to_);
        if (international && !extensions.contains(QStringLiteral("SMTPUTF8")))
            return server_level_failure(
                QStringLiteral("the server does not support SMTPUTF8, which a non-ASCII address needs"));

        SmtpReply reply;
        QByteArray mail = "MAIL FROM:<" + sender.toUtf8() + '>';
        // The extension has to be requested on MAIL FROM itself; the server applies it to the
        // whole message.
        if (international)
            mail += " SMTPUTF8";
        if (!connection_.send_command(mail) || !connection_.read_reply(reply))
            return hand_over_failure();
        // A refusal at this point concerns the sender and comes before the recipient is named, so
        // it must not mark the recipient as bad.
        if (!reply.is_positive_completion())
            return {SendStatus::AccountError,
                    QStringLiteral("Server refused the sending account/address") + REASON_SEPARATOR +
                        reply.describe(),
                    AccountFailure::Sender};

        if (!connection_.send_command("RCPT TO:<" + to_.toUtf8() + '>') || !connection_.read_reply(reply))
            return hand_over_failure();
        // With a single recipient, a refusal ends the hand-over; there is nobody left to send DATA
        // for.
        if (!reply.is_positive_completion()) {
            const QString refused = quoted_for_reason(to_) + QStringLiteral(": ") + reply.describe();
            // A transient refusal such as 450 gives RecipientTemporary; one such as 550 falls
            // through to RecipientPermanent.
            if (reply.is_transient_failure())
                return {SendStatus::RecipientTemporary,
                        QStringLiteral("Server temporarily refused the recipient (code %1)").arg(reply.code) +
                            REASON_SEPARATOR + refused};
            return {SendStatus::RecipientPermanent,
                    QStringLiteral("Server refused the recipient") + REASON_SEPARATOR + refused};
        }

        if (!connection_.send_command("DATA") || !connection_.read_reply(reply))
            return hand_over_failure();
        // Only 354 invites the message. Sending it after another reply would make the server read
        // its lines as commands. A 550 is a refusal, while a stray 250 says nothing clear and
        // becomes Unknown.
        if (reply.code != 354) {
            if (reply.code >= 400)
                return message_refused(reply);
            return server_level_failure(QStringLiteral("unexpected reply to DATA: ") + reply.describe());
        }

        // A message line that starts with a dot gets a second one, as a lone dot ends the message.
        // If the connection breaks here, the server may have accepted everything and only its
        // reply is lost, hence Unknown.
        if (!connection_.send_raw(dot_stuffed_with_terminator(message_)) || !connection_.read_reply(reply))
            return hand_over_failure();
        // The one place that yields Accepted: the server's positive reply to the complete message,
        // not to any earlier command.
        if (reply.is_positive_completion())
            return {SendStatus::Accepted, QStringLiteral("ok")};
        if (reply.code >= 400)
            return message_refused(reply);
        // A code below 400 that is not a positive completion neither confirms nor refuses
        // delivery, so it must not be reported as either.
        return server_level_failure(QStringLiteral("unexpected reply after the message: ") +
                                    reply.describe());
    }

    const SendRequest& request_;
    const SendOptions& options_;
    const quint16 port_;
    const QString to_;
    const QByteArray message_;
    // Declared last, so it is destroyed first, while the other members still exist.
    SmtpConnection connection_;
};

} // namespace

SendResult run_conversation(const SendRequest& request, const SendOptions& options, quint16 port,
                            const QString& to, QByteArray message) {
    Conversation conversation(request, options, port, to, std::move(message));
    // The call stays within this function, so the references that the conversation keeps to
    // request and options remain valid throughout.
    const SendResult result = conversation.run();
    qCDebug(lcSmtp).noquote() << "conversation with" << request.host.trimmed() << "port" << port << "for"
                              << to << "ended" << status_value(result.status) << "-" << result.reason;
    return result;
}

} // namespace smtp_zorodi
