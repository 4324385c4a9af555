#pragma once
// Public interface of the mail-delivery module: the canonical recipient and the classified SMTP send.

#include "smtp_zorodi/message_id.h"
#include "smtp_zorodi/recipient_checks.h"
#include "smtp_zorodi/send_status.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace smtp_zorodi {

struct SendRequest {
    QString host;
    QString port; // decimal text; send_email_classified throws std::invalid_argument if not a whole number
    QString username;
    QString password;
    QString from_addr;
    QString to_addr;
    QString subject;
    QString body;
    // Where the message's List-Unsubscribe header points; empty: the message has none.
    QString list_unsubscribe_mailto{};
    // The Message-ID without angle brackets, as the journal keeps it; empty: a fresh one on the sending
    // address's domain (the test sends).
    QString message_id{};
};

struct SendOptions {
    std::optional<bool> use_ssl; // absent: implicit TLS exactly when the port is 465
    int timeout_seconds = 20;
};

struct SendResult {
    SendStatus status;
    QString reason;
    AccountFailure account_failure = AccountFailure::None; // only for SendStatus::AccountError
};

// One SMTP conversation; blocks the calling thread. Throws (before connecting) only when the port is not
// a whole number or the message cannot be built (a header value with CR or LF, an unusable
// Message-ID).
SendResult send_email_classified(const SendRequest& request, const SendOptions& options = {});

// (success, reason): success only for an accepted message.
std::pair<bool, QString> send_email(const SendRequest& request, const SendOptions& options = {});

} // namespace smtp_zorodi
