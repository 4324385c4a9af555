#pragma once

#include <QDateTime>

namespace zorodi {

// Local wall-clock time; tests move a fake one instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Local time without zone conversions applied by callers (Qt::LocalTime).
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace zorodi
