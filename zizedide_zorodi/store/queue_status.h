#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace zorodi {

// The status of a queue row. The file holds the text form; only Approved rows are ever sent, and Unknown
// (an outcome never established) waits for a person.
enum class QueueStatus { Draft, Approved, Sent, Error, Unknown, Skip };

inline constexpr std::array<QueueStatus, 6> ALL_QUEUE_STATUSES = {
    QueueStatus::Draft, QueueStatus::Approved, QueueStatus::Sent,
    QueueStatus::Error, QueueStatus::Unknown,  QueueStatus::Skip,
};

// "draft", "approved", "sent", "error", "unknown", "skip".
constexpr QStringView queue_status_text(QueueStatus status) {
    switch (status) {
    case QueueStatus::Draft:
        return u"draft";
    case QueueStatus::Approved:
        return u"approved";
    case QueueStatus::Sent:
        return u"sent";
    case QueueStatus::Error:
        return u"error";
    case QueueStatus::Unknown:
        return u"unknown";
    case QueueStatus::Skip:
        return u"skip";
    }
    return u"draft";
}

// Exact and case-sensitive, as the file is read after trimming; nullopt for any other text.
inline std::optional<QueueStatus> queue_status_from_text(QStringView text) {
    for (QueueStatus status : ALL_QUEUE_STATUSES) {
        if (text == queue_status_text(status))
            return status;
    }
    return std::nullopt;
}

inline bool is_status(QStringView text, QueueStatus status) {
    return text == queue_status_text(status);
}

inline QString status_string(QueueStatus status) {
    return queue_status_text(status).toString();
}

} // namespace zorodi
