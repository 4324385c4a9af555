/*
 * Chooses the keep-awake class at compile time, so callers hold only the interface and include no
 * platform header of their own.
 */
#include "zizedide_zorodi/platform/system_keep_awake.h"

#ifdef _WIN32
#include "zizedide_zorodi/platform/keep_awake_win.h"
#else
#include "zizedide_zorodi/platform/logind_keep_awake.h"
#endif

namespace zorodi {

std::unique_ptr<KeepAwake> make_system_keep_awake() {
#ifdef _WIN32
    return std::make_unique<WindowsKeepAwake>();
#else
    return std::make_unique<LogindKeepAwake>();
#endif
}

} // namespace zorodi
