/*
 * Moves fake time forward by running due timers one by one in time order, rescanning the listeners
 * after each, so work scheduled by a timer within the span also runs.
 */
#include "tests/support/fake_clock.h"

#include <algorithm>

void FakeClock::advance_ms(qint64 ms) {
    const QDateTime target = now_.addMSecs(ms);
    for (;;) {
        FakeTimeListener* earliest = nullptr;
        QDateTime earliest_due;
        for (FakeTimeListener* l : listeners_) {
            const auto due = l->next_due();
            // On equal due times the listener attached first wins.
            if (due && *due <= target && (!earliest || *due < earliest_due)) {
                earliest = l;
                earliest_due = *due;
            }
        }
        if (!earliest)
            break;
        // An overdue timer must not turn the clock back.
        now_ = std::max(now_, earliest_due);
        earliest->run_one_due();
    }
    now_ = std::max(now_, target);
}

void FakeClock::attach(FakeTimeListener* listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void FakeClock::detach(FakeTimeListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}
