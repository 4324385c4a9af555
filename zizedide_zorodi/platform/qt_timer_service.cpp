#include "zizedide_zorodi/platform/qt_timer_service.h"

#include "zizedide_zorodi/platform/error_guard.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

namespace zorodi {

QtTimerService::QtTimerService(QObject* parent) : QObject(parent) {}

QtTimerService::~QtTimerService() = default; // the timers are children and go with it

TimerService::TimerId QtTimerService::start(int delay_ms, std::function<void()> callback) {
    Q_ASSERT(QThread::currentThread() == thread());
    const TimerId id = next_id_++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // A 60-second pass should not drift by the few seconds a coarse timer allows.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id, callback = std::move(callback)]() {
        const auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        // Off the books before the callback, which may start or cancel timers itself.
        it->second->deleteLater();
        timers_.erase(it);
        guarded(callback);
    });
    timers_.emplace(id, timer);
    timer->start(std::max(0, delay_ms));
    return id;
}

void QtTimerService::cancel(TimerId id) {
    Q_ASSERT(QThread::currentThread() == thread());
    const auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

} // namespace zorodi
