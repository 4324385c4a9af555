// Windows only, and Qt-free: keep-awake through the thread execution state.
#include "zizedide_zorodi/platform/keep_awake_win.h"

#include <windows.h>

namespace zorodi {

static_assert(ES_CONTINUOUS == 0x80000000UL && ES_SYSTEM_REQUIRED == 1 && ES_DISPLAY_REQUIRED == 2);

void WindowsKeepAwake::set_keep_awake(bool on) {
    // ES_CONTINUOUS alone withdraws an earlier request.
    SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
}

} // namespace zorodi
