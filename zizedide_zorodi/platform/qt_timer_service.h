#pragma once

#include "zizedide_zorodi/platform/timer_service.h"

#include <QObject>

#include <cstddef>
#include <unordered_map>

class QTimer;

namespace zorodi {

// One-shot QTimers on the thread that owns this object. Callbacks run through guarded(), so an exception
// reaches the application's handler instead of the event loop. Ids count up and are never reused, so a
// stale id can never cancel a newer timer.
class QtTimerService final : public QObject, public TimerService {
public:
    explicit QtTimerService(QObject* parent = nullptr);
    ~QtTimerService() override;

    // A negative delay counts as 0. Call on the owning thread.
    TimerId start(int delay_ms, std::function<void()> callback) override;
    void cancel(TimerId id) override;
    std::size_t pending_count() const { return timers_.size(); }

private:
    std::unordered_map<TimerId, QTimer*> timers_;
    TimerId next_id_ = 1;
};

} // namespace zorodi
