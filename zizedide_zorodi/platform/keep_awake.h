#pragma once

namespace zorodi {

// Keeps the computer (and display) from sleeping while the scheduler runs. Failures are silent:
// a system without the service simply sleeps as usual.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual void set_keep_awake(bool on) = 0;
};

} // namespace zorodi
