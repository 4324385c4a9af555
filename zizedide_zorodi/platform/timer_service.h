#pragma once

#include <cstdint>
#include <functional>

namespace zorodi {

// One-shot timers that run a closure on the owning (GUI) thread after a delay and can be cancelled.
class TimerService {
public:
    using TimerId = std::uint64_t; // 0 is never a valid id
    virtual ~TimerService() = default;
    virtual TimerId start(int delay_ms, std::function<void()> callback) = 0;
    // Cancelling an id that already fired or was cancelled does nothing.
    virtual void cancel(TimerId id) = 0;
};

} // namespace zorodi
