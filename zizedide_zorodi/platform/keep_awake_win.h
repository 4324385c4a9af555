#pragma once

// Windows only, and Qt-free.
#include "zizedide_zorodi/platform/keep_awake.h"

namespace zorodi {

// The calling thread's execution state: system and display stay on while the request stands. The request
// belongs to the thread that makes it, so every call must come from the GUI thread. Failures are ignored.
class WindowsKeepAwake final : public KeepAwake {
public:
    void set_keep_awake(bool on) override;
};

} // namespace zorodi
