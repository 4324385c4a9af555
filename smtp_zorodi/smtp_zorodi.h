#pragma once
// Public interface of the mail-delivery module: the canonical recipient and the classified SMTP send.

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace smtp_zorodi {

// The five classified outcomes of one send; values are the texts stored in the journal.
enum class SendStatus { Accepted, AccountError, RecipientPermanent, RecipientTemporary, Unknown };

inline constexpr const char* STATUS_ACCEPTED = "accepted";
inline constexpr const char* STATUS_ACCOUNT_ERROR = "account_error";
inline constexpr const char* STATUS_RECIPIENT_PERMANENT = "recipient_permanent";
inline constexpr const char* STATUS_RECIPIENT_TEMPORARY = "recipient_temporary";
inline constexpr const char* STATUS_UNKNOWN = "unknown";

QString status_value(SendStatus status);                     // "accepted", ...
std::optional<SendStatus> status_from_value(const QString&); // inverse of status_value

struct SendRequest {
    QString host;
    QString port; // decimal text; send_email_classified throws std::invalid_argument if not a whole number
    QString username;
    QString password;
    QString from_addr;
    QString to_addr;
    QString subject;
    QString body;
};

struct SendOptions {
    std::optional<bool> use_ssl; // absent: implicit TLS exactly when the port is 465
    int timeout_seconds = 20;
};

struct SendResult {
    SendStatus status;
    QString reason;
};

// The canonical address (trimmed, lower case, bare) or nullopt unless the text names exactly one mailbox.
std::optional<QString> normalize_single_recipient(const QString& raw_address);

// One SMTP conversation; blocks the calling thread. Throws (before connecting) only when the port is not
// a whole number or the message cannot be built (a header value with CR or LF).
SendResult send_email_classified(const SendRequest& request, const SendOptions& options = {});

// (success, reason): success only for an accepted message.
std::pair<bool, QString> send_email(const SendRequest& request, const SendOptions& options = {});

} // namespace smtp_zorodi
