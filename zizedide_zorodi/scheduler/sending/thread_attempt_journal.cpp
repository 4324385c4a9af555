/*
 * Records a send attempt through send_journal::begin_attempt off the owning thread and reports the
 * resulting id. The job handed to worker_ does the blocking commit and returns a closure, which
 * then runs on the owning thread and calls recorded.
 */
#include "zizedide_zorodi/scheduler/sending/thread_attempt_journal.h"

#include "send_journal/send_journal.h"

namespace zorodi {

ThreadAttemptJournal::ThreadAttemptJournal(QObject* parent) : QObject(parent) {}

ThreadAttemptJournal::~ThreadAttemptJournal() = default;

int ThreadAttemptJournal::running_threads() const {
    return worker_.running_threads();
}

void ThreadAttemptJournal::begin(PendingAttempt attempt,
                                 std::function<void(std::optional<std::int64_t>)> recorded) {
    worker_.run([attempt = std::move(attempt), recorded = std::move(recorded)]() mutable {
        std::optional<std::int64_t> id;
        try {
            id = send_journal::begin_attempt(attempt.journal_file, attempt.message_id, attempt.queue_path,
                                             attempt.account, attempt.to_addr, attempt.subject, attempt.body,
                                             attempt.message_id_header);
        } catch (...) {
            // Not recorded, which stops the send as any failed commit does.
            id.reset();
        }
        // id goes in by value, as the job's locals are gone when the closure runs; a nullopt
        // travels the same way.
        return std::function<void()>([recorded = std::move(recorded), id]() { recorded(id); });
    });
}

} // namespace zorodi
