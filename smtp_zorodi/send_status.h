#pragma once
// The classified outcome of one send and the texts it is stored under.

#include <QString>

#include <optional>

namespace smtp_zorodi {

// The five classified outcomes of one send; values are the texts stored in the journal.
enum class SendStatus { Accepted, AccountError, RecipientPermanent, RecipientTemporary, Unknown };

inline constexpr const char* STATUS_ACCEPTED = "accepted";
inline constexpr const char* STATUS_ACCOUNT_ERROR = "account_error";
inline constexpr const char* STATUS_RECIPIENT_PERMANENT = "recipient_permanent";
inline constexpr const char* STATUS_RECIPIENT_TEMPORARY = "recipient_temporary";
inline constexpr const char* STATUS_UNKNOWN = "unknown";

// Where an account error stopped the conversation, so a caller can name the account's problem without
// reading the reason's wording. None for every other outcome.
enum class AccountFailure {
    None,
    Connect, // no usable connection or greeting
    Tls,     // the encryption could not be set up: no STARTTLS, a refused handshake, a certificate
    Login,   // the server refused the login, or none could be made
    Sender,  // the server refused MAIL FROM for this account's address
};

QString status_value(SendStatus status);                     // "accepted", ...
std::optional<SendStatus> status_from_value(const QString&); // inverse of status_value

} // namespace smtp_zorodi
