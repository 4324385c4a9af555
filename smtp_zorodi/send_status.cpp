/*
 * Maps outcomes to their stored texts and back. The reverse lookup runs the forward one over a
 * list, so a new outcome needs both a case in the switch and an entry in that list.
 */
#include "smtp_zorodi/send_status.h"

namespace smtp_zorodi {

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
    // Reached only by a value that is no enumerator, such as one cast from a number.
    return QString::fromLatin1(STATUS_UNKNOWN);
}

std::optional<SendStatus> status_from_value(const QString& value) {
    for (SendStatus s : {SendStatus::Accepted, SendStatus::AccountError, SendStatus::RecipientPermanent,
                         SendStatus::RecipientTemporary, SendStatus::Unknown}) {
        // The match is exact: "Accepted" gives nullopt.
        if (status_value(s) == value)
            return s;
    }
    return std::nullopt;
}

} // namespace smtp_zorodi
