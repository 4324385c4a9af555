#pragma once

#include "zizedide_zorodi/platform/clock.h"

#include <QDateTime>

#include <optional>
#include <vector>

// Something that has work due at fake times: the fake timer service.
class FakeTimeListener {
public:
    virtual ~FakeTimeListener() = default;
    // The earliest pending due time, if any.
    virtual std::optional<QDateTime> next_due() const = 0;
    // Runs the earliest timer that is due at or before the clock's current time; false when none is.
    virtual bool run_one_due() = 0;
};

// A clock that stands still until the test moves it. Moving it forward runs the timers of attached timer
// services that fall due on the way, each with the clock at its own due time.
class FakeClock final : public zorodi::Clock {
public:
    // A weekday morning, far from midnight and from daylight-saving changes.
    static QDateTime default_start() { return QDateTime(QDate(2024, 3, 12), QTime(9, 0)); }

    explicit FakeClock(QDateTime start = default_start()) : now_(std::move(start)) {}

    QDateTime now() const override { return now_; }

    // Jumps to a time without running any timer (a clock change, a resumed laptop).
    void set_now(const QDateTime& now) { now_ = now; }
    void advance_ms(qint64 ms);
    void advance_secs(qint64 secs) { advance_ms(secs * 1000); }
    void advance_minutes(qint64 minutes) { advance_ms(minutes * 60'000); }

    void attach(FakeTimeListener* listener);
    void detach(FakeTimeListener* listener);

private:
    QDateTime now_;
    std::vector<FakeTimeListener*> listeners_;
};
