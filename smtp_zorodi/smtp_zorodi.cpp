#include "smtp_zorodi/smtp_zorodi.h"

#include "smtp_zorodi/mailbox_parser.h"
#include "smtp_zorodi/message_builder.h"
#include "smtp_zorodi/printable_text.h"
#include "smtp_zorodi/smtp_connection.h"

#include <QHash>
#include <QSslConfiguration>
#include <QSysInfo>

#include <algorithm>
#include <limits>

namespace smtp_zorodi {

namespace {

// The separator of every reason: " — " (an em dash between blanks).
const QString EM_DASH = QStringLiteral(" \u2014 ");

bool is_ascii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The user's text for a reason, in single quotes, with control characters and line separators
// blanked so that a recipient cell cannot split a log line.
QString quoted(const QString& text) {
    return u'\'' + without_line_splitters(text) + u'\'';
}

// Characters that no reader can see, default-ignorable ones included (fillers, variation
// selectors, tags), which the general categories alone do not catch.
bool is_default_ignorable(char32_t c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// An address with a control, format or invisible character, a blank other than the ASCII space
// (which only a quoted local part can hold) or a broken surrogate looks like one mailbox on screen
// but names none that can be delivered; ordinary letters and marks of any script stay valid.
bool has_unusable_character(const QString& address) {
    for (qsizetype i = 0; i < address.size(); ++i) {
        char32_t c = address.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < address.size() && address.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(address.at(i), address.at(i + 1));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return true;
        }
        if (c == u' ')
            continue;
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
        if (QChar::isNonCharacter(c) || is_default_ignorable(c))
            return true;
    }
    return false;
}

bool is_plain_local_char(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '%' || c == '+' || c == '-';
}

bool is_plain_domain_char(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// dot-atom "@" dot-atom from a narrow alphabet with a dot in the domain: already trimmed, bare and in
// lower case, so the parser would return it unchanged. Most queue and suppression addresses look like
// this, and the scheduler checks many of them in every pass.
bool is_plain_canonical(QStringView text) {
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool previous_dot = true; // no part starts with a dot
    for (; i < size && text[i] != u'@'; ++i) {
        if (text[i] == u'.') {
            if (previous_dot)
                return false;
            previous_dot = true;
        } else if (is_plain_local_char(text[i].unicode())) {
            previous_dot = false;
        } else {
            return false;
        }
    }
    if (i == 0 || i == size || previous_dot)
        return false;
    bool domain_dot = false;
    previous_dot = true;
    for (++i; i < size; ++i) {
        if (text[i] == u'.') {
            if (previous_dot)
                return false;
            previous_dot = domain_dot = true;
        } else if (is_plain_domain_char(text[i].unicode())) {
            previous_dot = false;
        } else {
            return false;
        }
    }
    return domain_dot && !previous_dot;
}

// The EHLO argument: this computer's name when it is a usable domain, otherwise a safe stand-in.
QByteArray ehlo_name() {
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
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
    if (!reply.is_positive_completion())
        return result;
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        QString line = reply.lines.at(i).trimmed();
        qsizetype split = line.indexOf(u' ');
        // Old servers still announce "AUTH=LOGIN PLAIN".
        if (line.startsWith(QStringLiteral("AUTH="), Qt::CaseInsensitive))
            split = 4;
        const QString keyword = (split < 0 ? line : line.left(split)).toUpper();
        const QString params = split < 0 ? QString() : line.mid(split + 1).trimmed();
        if (keyword.isEmpty())
            continue;
        if (result.contains(keyword) && !params.isEmpty())
            result[keyword] += u' ' + params;
        else
            result.insert(keyword, params);
    }
    return result;
}

// The address part of the From header for the envelope; the header itself goes out unchanged.
QString envelope_sender(const QString& from_addr) {
    if (const auto mailbox = parse_single_mailbox(from_addr.trimmed()))
        return mailbox->address;
    return from_addr.trimmed();
}

class Conversation {
public:
    Conversation(const SendRequest& request, const SendOptions& options, quint16 port, QString to,
                 QByteArray message)
        : request_(request), options_(options), port_(port), to_(std::move(to)), message_(std::move(message)),
          connection_(tls_configuration(), timeout_ms(options.timeout_seconds)) {}

    SendResult run() {
        const bool implicit_tls = options_.use_ssl.has_value() ? *options_.use_ssl : port_ == 465;
        const QString host = request_.host.trimmed();

        // Step 5: connect and greet.
        const bool connected = implicit_tls ? connection_.connect_encrypted(host, port_)
                                            : connection_.connect_plain(host, port_);
        if (!connected)
            return connect_failure(connection_.error());
        QuitOnExit quit_on_exit{connection_};
        SmtpReply reply;
        if (!connection_.read_reply(reply))
            return connect_failure(connection_.error());
        if (reply.code != 220)
            return connect_failure(reply.describe());

        // Step 6: the reply code is not examined; an error reply just leaves no extensions. A broken
        // connection here comes before any chance of delivery, so it counts as failing to connect.
        if (!connection_.send_command("EHLO " + ehlo_name()) || !connection_.read_reply(reply))
            return connect_failure(connection_.error());
        QHash<QString, QString> extensions = extensions_of(reply);

        // Step 7: never log in over a connection that is not encrypted.
        if (!implicit_tls) {
            if (!extensions.contains(QStringLiteral("STARTTLS")))
                return starttls_failure(QStringLiteral("STARTTLS extension not supported by server."));
            if (!connection_.send_command("STARTTLS") || !connection_.read_reply(reply))
                return starttls_failure(connection_.error());
            if (reply.code != 220)
                return starttls_failure(reply.describe());
            if (!connection_.start_tls())
                return starttls_failure(connection_.error());
            if (!connection_.send_command("EHLO " + ehlo_name()) || !connection_.read_reply(reply))
                return starttls_failure(connection_.error());
            if (!reply.is_positive_completion())
                return starttls_failure(reply.describe());
            extensions = extensions_of(reply);
        }
        if (!connection_.is_encrypted())
            return starttls_failure(QStringLiteral("the connection is not encrypted"));

        // Step 8.
        if (auto failure = log_in(extensions))
            return *failure;

        // Step 9: from here on the server may already hold the message.
        return hand_over(extensions);
    }

private:
    struct QuitOnExit {
        SmtpConnection& connection;
        ~QuitOnExit() { connection.quit(); }
    };

    // At least one second; a huge value must not overflow into a negative (endless) wait.
    static int timeout_ms(int seconds) {
        return std::clamp(seconds, 1, std::numeric_limits<int>::max() / 1000) * 1000;
    }

    static QSslConfiguration tls_configuration() {
        // The process default carries the operating system's trust store.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        return tls;
    }

    SendResult connect_failure(const QString& error) const {
        return {SendStatus::AccountError,
                QStringLiteral("Could not connect to %1:%2").arg(request_.host.trimmed()).arg(port_) +
                    EM_DASH + error};
    }

    static SendResult starttls_failure(const QString& error) {
        return {SendStatus::AccountError, QStringLiteral("Server refused STARTTLS") + EM_DASH + error};
    }

    static SendResult login_failure(const QString& error) {
        return {SendStatus::AccountError, QStringLiteral("Login failed") + EM_DASH + error};
    }

    static SendResult login_rejected(const SmtpReply& reply) {
        return {
            SendStatus::AccountError,
            QStringLiteral("Login rejected by the mail server. Double-check the username/password -- some "
                           "providers (Gmail, Microsoft 365, Zoho) require a separate 'app password' "
                           "instead of your normal account password. Server said: ") +
                reply.describe()};
    }

    // The hand-over classification of a failure that is not a server reply.
    SendResult hand_over_failure() const {
        if (connection_.failure() == SmtpConnection::Failure::Protocol)
            return server_level_failure(connection_.error());
        return {SendStatus::Unknown,
                QStringLiteral("Connection lost during send -- delivery could not be confirmed either way") +
                    EM_DASH + connection_.error()};
    }

    static SendResult server_level_failure(const QString& error) {
        return {SendStatus::Unknown,
                QStringLiteral("Server-level failure during send, delivery could not be confirmed") +
                    EM_DASH + error};
    }

    static SendResult message_refused(const SmtpReply& reply) {
        if (reply.is_transient_failure())
            return {SendStatus::RecipientTemporary,
                    QStringLiteral("Server temporarily rejected the message (code %1)").arg(reply.code) +
                        EM_DASH + reply.describe()};
        return {SendStatus::RecipientPermanent,
                QStringLiteral("Server rejected the message (code %1)").arg(reply.code) + EM_DASH +
                    reply.describe()};
    }

    std::optional<SendResult> log_in(const QHash<QString, QString>& extensions) {
        if (!extensions.contains(QStringLiteral("AUTH")))
            return login_failure(QStringLiteral("SMTP AUTH extension not supported by server."));
        const QStringList offered =
            extensions.value(QStringLiteral("AUTH")).toUpper().split(u' ', Qt::SkipEmptyParts);
        const QByteArray user = request_.username.toUtf8();
        const QByteArray password = request_.password.toUtf8();

        // Each step: send, read, and tell a refusal (a reply) from a broken line (no reply).
        SmtpReply reply;
        auto step = [&](const QByteArray& line) -> std::optional<SendResult> {
            if (!connection_.send_command(line) || !connection_.read_reply(reply))
                return login_failure(connection_.error());
            if (reply.code >= 400)
                return login_rejected(reply);
            return std::nullopt;
        };
        auto finished = [&]() -> std::optional<SendResult> {
            if (reply.code == 235 || reply.is_positive_completion())
                return std::nullopt;
            return login_failure(QStringLiteral("unexpected reply to the authentication: ") +
                                 reply.describe());
        };

        if (offered.contains(QStringLiteral("PLAIN"))) {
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
        const bool international = !is_ascii(request_.from_addr) || !is_ascii(to_);
        if (international && !extensions.contains(QStringLiteral("SMTPUTF8")))
            return server_level_failure(
                QStringLiteral("the server does not support SMTPUTF8, which a non-ASCII address needs"));

        SmtpReply reply;
        QByteArray mail = "MAIL FROM:<" + sender.toUtf8() + '>';
        if (international)
            mail += " SMTPUTF8";
        if (!connection_.send_command(mail) || !connection_.read_reply(reply))
            return hand_over_failure();
        if (!reply.is_positive_completion())
            return {SendStatus::AccountError, QStringLiteral("Server refused the sending account/address") +
                                                  EM_DASH + reply.describe()};

        if (!connection_.send_command("RCPT TO:<" + to_.toUtf8() + '>') || !connection_.read_reply(reply))
            return hand_over_failure();
        if (!reply.is_positive_completion()) {
            const QString refused = quoted(to_) + QStringLiteral(": ") + reply.describe();
            if (reply.is_transient_failure())
                return {SendStatus::RecipientTemporary,
                        QStringLiteral("Server temporarily refused the recipient (code %1)").arg(reply.code) +
                            EM_DASH + refused};
            return {SendStatus::RecipientPermanent,
                    QStringLiteral("Server refused the recipient") + EM_DASH + refused};
        }

        if (!connection_.send_command("DATA") || !connection_.read_reply(reply))
            return hand_over_failure();
        if (reply.code != 354) {
            if (reply.code >= 400)
                return message_refused(reply);
            return server_level_failure(QStringLiteral("unexpected reply to DATA: ") + reply.describe());
        }

        if (!connection_.send_raw(dot_stuffed_with_terminator(message_)) || !connection_.read_reply(reply))
            return hand_over_failure();
        if (reply.is_positive_completion())
            return {SendStatus::Accepted, QStringLiteral("ok")};
        if (reply.code >= 400)
            return message_refused(reply);
        return server_level_failure(QStringLiteral("unexpected reply after the message: ") +
                                    reply.describe());
    }

    const SendRequest& request_;
    const SendOptions& options_;
    const quint16 port_;
    const QString to_;
    const QByteArray message_;
    SmtpConnection connection_;
};

} // namespace

QString status_value(SendStatus status) {
    switch (status) {
    case SendStatus::Accepted:
        return QString::fromLatin1(STATUS_ACCEPTED);
    case SendStatus::AccountError:
        return QString::fromLatin1(STATUS_ACCOUNT_ERROR);
    case SendStatus::RecipientPermanent:
        return QString::fromLatin1(STATUS_RECIPIENT_PERMANENT);
    case SendStatus::RecipientTemporary:
        return QString::fromLatin1(STATUS_RECIPIENT_TEMPORARY);
    case SendStatus::Unknown:
        return QString::fromLatin1(STATUS_UNKNOWN);
    }
    return QString::fromLatin1(STATUS_UNKNOWN);
}

std::optional<SendStatus> status_from_value(const QString& value) {
    for (SendStatus s : {SendStatus::Accepted, SendStatus::AccountError, SendStatus::RecipientPermanent,
                         SendStatus::RecipientTemporary, SendStatus::Unknown}) {
        if (status_value(s) == value)
            return s;
    }
    return std::nullopt;
}

std::optional<QString> normalize_single_recipient(const QString& raw_address) {
    if (is_plain_canonical(raw_address))
        return raw_address;
    const QString text = raw_address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.contains(u',') || text.contains(u';'))
        return std::nullopt;
    QString address;
    if (const auto mailbox = parse_single_mailbox(text))
        address = mailbox->address.trimmed().toLower();
    if (address.isEmpty() || !address.contains(u'@') || address.startsWith(u'@') || address.endsWith(u'@'))
        return std::nullopt;
    if (has_unusable_character(address))
        return std::nullopt;
    const qsizetype at = address.indexOf(u'@');
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    if (local.isEmpty() || domain.isEmpty() || !domain.contains(u'.'))
        return std::nullopt;
    return address;
}

SendResult send_email_classified(const SendRequest& request, const SendOptions& options) {
    bool numeric = false;
    const int port = request.port.trimmed().toInt(&numeric, 10);
    if (!numeric)
        throw std::invalid_argument("the port is not a whole number: '" + request.port.toStdString() + "'");

    const std::optional<QString> to = normalize_single_recipient(request.to_addr);
    if (!to)
        return {SendStatus::RecipientPermanent,
                QStringLiteral("Refusing to send: ") + quoted(request.to_addr) +
                    QStringLiteral(" is not a single valid recipient address.")};

    QByteArray message = build_message({request.from_addr, *to, request.subject, request.body});

    if (port < 1 || port > 65535)
        return {SendStatus::AccountError,
                QStringLiteral("Could not connect to %1:%2").arg(request.host.trimmed()).arg(port) + EM_DASH +
                    QStringLiteral("the port must be between 1 and 65535")};

    Conversation conversation(request, options, static_cast<quint16>(port), *to, std::move(message));
    return conversation.run();
}

std::pair<bool, QString> send_email(const SendRequest& request, const SendOptions& options) {
    const SendResult result = send_email_classified(request, options);
    return {result.status == SendStatus::Accepted, result.reason};
}

} // namespace smtp_zorodi
