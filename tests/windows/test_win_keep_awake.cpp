// Keep-awake under Windows: the thread's execution state as the same thread reads it back. Wine only
// records the state, so this shows the request made, not the power behaviour.
#include "zizedide_zorodi/platform/keep_awake_win.h"

#include "tests/windows/win_support.h"

namespace {

// Reading the state means setting one; the continuous part is put back at once.
EXECUTION_STATE current_state() {
    const EXECUTION_STATE state = ::SetThreadExecutionState(ES_CONTINUOUS);
    ::SetThreadExecutionState(state);
    return state;
}

} // namespace

int main() {
    constexpr EXECUTION_STATE awake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
    zorodi::WindowsKeepAwake keep_awake;

    keep_awake.set_keep_awake(true);
    CHECK_EQUAL(current_state(), awake, "on: system and display are required continuously");
    keep_awake.set_keep_awake(true);
    CHECK_EQUAL(current_state(), awake, "on twice: the request stands unchanged");

    keep_awake.set_keep_awake(false);
    CHECK_EQUAL(current_state(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS),
                "off: the request is withdrawn");
    keep_awake.set_keep_awake(false);
    CHECK_EQUAL(current_state(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS), "off twice: still withdrawn");

    keep_awake.set_keep_awake(true);
    CHECK_EQUAL(current_state(), awake, "on again after off");
    keep_awake.set_keep_awake(false);
    return wintest::finish();
}
