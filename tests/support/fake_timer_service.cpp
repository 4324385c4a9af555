/*
 * Keeps timers in a map by id and runs their callbacks against the fake clock's time. Starting a
 * timer fixes its due time from the clock at that moment; firing looks up the earliest due timer,
 * removes it and runs it. The service stays attached to the clock for its whole lifetime through a
 * reference, so the clock must outlive it.
 */
#include "tests/support/fake_timer_service.h"

#include "zizedide_zorodi/platform/error_guard.h"

#include <algorithm>

FakeTimerService::FakeTimerService(FakeClock& clock) : clock_(clock) {
    clock_.attach(this);
}

FakeTimerService::~FakeTimerService() {
    clock_.detach(this);
}

zorodi::TimerService::TimerId FakeTimerService::start(int delay_ms, std::function<void()> callback) {
    const TimerId id = next_id_++;
    // A negative delay counts as 0: due at once, yet run only when fired.
    const int delay = std::max(0, delay_ms);
    timers_.emplace(id, Timer{clock_.now().addMSecs(delay), delay, std::move(callback)});
    return id;
}

void FakeTimerService::cancel(TimerId id) {
    timers_.erase(id);
}

std::map<zorodi::TimerService::TimerId, FakeTimerService::Timer>::iterator FakeTimerService::earliest() {
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // Strictly earlier only, so on a tie the lower id, met first, stays.
        if (best == timers_.end() || it->second.due < best->second.due)
            best = it;
    }
    return best;
}

std::vector<int> FakeTimerService::pending_delays() const {
    std::vector<std::pair<QDateTime, int>> order;
    for (const auto& [id, t] : timers_)
        order.emplace_back(t.due, t.delay_ms);
    // Sorted by due time, not by delay: 100 started at 0 and 50 started at 80 are due at 100 and
    // 130, which gives 100, 50.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> delays;
    for (const auto& o : order)
        delays.push_back(o.second);
    return delays;
}

void FakeTimerService::fire(std::map<TimerId, Timer>::iterator it) {
    // Taken out and erased before it runs, so the callback can start or cancel timers, even its
    // own id, without disturbing the entry being fired.
    std::function<void()> callback = std::move(it->second.callback);
    timers_.erase(it);
    zorodi::guarded(callback);
}

bool FakeTimerService::fire_next() {
    const auto it = earliest();
    if (it == timers_.end())
        return false;
    if (it->second.due > clock_.now())
        clock_.set_now(it->second.due);
    fire(it);
    return true;
}

int FakeTimerService::fire_due() {
    int fired = 0;
    while (run_one_due())
        ++fired;
    return fired;
}

std::optional<QDateTime> FakeTimerService::next_due() const {
    std::optional<QDateTime> due;
    for (const auto& [id, t] : timers_) {
        if (!due || t.due < *due)
            due = t.due;
    }
    return due;
}

bool FakeTimerService::run_one_due() {
    const auto it = earliest();
    if (it == timers_.end() || it->second.due > clock_.now())
        return false;
    fire(it);
    return true;
}
