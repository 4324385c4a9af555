#pragma once

#include "tests/support/fake_clock.h"
#include "zizedide_zorodi/platform/timer_service.h"

#include <QDateTime>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

// Timers on fake time: they fire when the test advances the FakeClock past their due time, or when the test
// fires them explicitly. Callbacks run through zorodi::guarded(), as with the real service.
class FakeTimerService final : public zorodi::TimerService, public FakeTimeListener {
public:
    explicit FakeTimerService(FakeClock& clock);
    ~FakeTimerService() override;
    FakeTimerService(const FakeTimerService&) = delete;
    FakeTimerService& operator=(const FakeTimerService&) = delete;

    TimerId start(int delay_ms, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    std::size_t pending_count() const { return timers_.size(); }
    bool is_pending(TimerId id) const { return timers_.count(id) != 0; }
    // The delay each pending timer was started with, earliest due first.
    std::vector<int> pending_delays() const;
    // Fires the earliest pending timer now, moving the clock forward to its due time if that lies ahead.
    // False when nothing is pending.
    bool fire_next();
    // Fires every timer that is due at the clock's current time, including ones those callbacks start with
    // no delay; returns how many ran.
    int fire_due();

    std::optional<QDateTime> next_due() const override;
    bool run_one_due() override;

private:
    struct Timer {
        QDateTime due;
        int delay_ms = 0;
        std::function<void()> callback;
    };
    std::map<TimerId, Timer>::iterator earliest();
    void fire(std::map<TimerId, Timer>::iterator it);

    FakeClock& clock_;
    std::map<TimerId, Timer> timers_; // ids ascend, so ties on the due time fire in start order
    TimerId next_id_ = 1;
};
