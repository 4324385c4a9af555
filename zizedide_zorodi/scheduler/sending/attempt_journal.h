#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace zorodi {

// What the journal keeps of a send before it starts, so that a crash in the middle of it is found later.
struct PendingAttempt {
    QString journal_file;
    QString message_id; // the queue row's
    QString queue_path;
    QString account;
    QString to_addr;
    QString subject;
    QString body;
    QString message_id_header;
};

// Where a send's pending attempt is committed, durably, before the send may start.
class AttemptJournal {
public:
    virtual ~AttemptJournal() = default;
    // recorded gets the attempt's id, or nullopt when it could not be recorded; it runs on the calling
    // thread, from its event loop.
    virtual void begin(PendingAttempt attempt, std::function<void(std::optional<std::int64_t>)> recorded) = 0;
};

} // namespace zorodi
