#pragma once

#include "zizedide_zorodi/scheduler/sending/attempt_journal.h"
#include "zizedide_zorodi/scheduler/sending/detached_worker.h"

#include <QObject>

namespace zorodi {

// Each commit on a thread of its own, so that a disk slow to flush holds up only that send, never the
// window; the answer comes back as a queued call on the thread this object lives on, and an answer that
// arrives after this object is gone is dropped.
class ThreadAttemptJournal final : public QObject, public AttemptJournal {
    Q_OBJECT
public:
    explicit ThreadAttemptJournal(QObject* parent = nullptr);
    ~ThreadAttemptJournal() override;

    void begin(PendingAttempt attempt, std::function<void(std::optional<std::int64_t>)> recorded) override;

    // Commits whose thread has not finished yet (posted answers not necessarily run).
    int running_threads() const;

private:
    DetachedWorker worker_;
};

} // namespace zorodi
