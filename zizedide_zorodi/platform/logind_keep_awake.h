#pragma once

#include "zizedide_zorodi/platform/keep_awake.h"

#include <QDBusConnection>

namespace zorodi {

inline constexpr const char LOGIND_INHIBIT_WHAT[] = "sleep:idle";
inline constexpr const char LOGIND_INHIBIT_WHO[] = "Corvane Zizedide Zorodi";
inline constexpr const char LOGIND_INHIBIT_WHY[] = "Sending scheduled e-mails";
inline constexpr const char LOGIND_INHIBIT_MODE[] = "block";

// Keep-awake on Linux: a logind inhibitor lock against sleep and idle, held as the file descriptor logind
// hands out and released by closing it. Without a system bus or without logind nothing happens, and nothing
// is reported beyond a debug line.
class LogindKeepAwake final : public KeepAwake {
public:
    // bus: where org.freedesktop.login1 lives; tests pass a private bus with a stand-in.
    explicit LogindKeepAwake(QDBusConnection bus = QDBusConnection::systemBus());
    ~LogindKeepAwake() override;
    LogindKeepAwake(const LogindKeepAwake&) = delete;
    LogindKeepAwake& operator=(const LogindKeepAwake&) = delete;

    // Asking twice holds one lock; releasing without a lock does nothing.
    void set_keep_awake(bool on) override;
    bool holding() const { return fd_ >= 0; }

private:
    void release();

    QDBusConnection bus_;
    int fd_ = -1;
};

} // namespace zorodi
