#pragma once

#include "zizedide_zorodi/platform/keep_awake.h"

#include <vector>

// Records the keep-awake requests; awake() is the state the system would be in.
class FakeKeepAwake final : public zorodi::KeepAwake {
public:
    void set_keep_awake(bool on) override {
        awake_ = on;
        calls_.push_back(on);
    }
    bool awake() const { return awake_; }
    const std::vector<bool>& calls() const { return calls_; }

private:
    bool awake_ = false;
    std::vector<bool> calls_;
};
