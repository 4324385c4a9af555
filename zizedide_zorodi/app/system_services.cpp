/*
 * Creates the platform's keep-awake object and ends the process abruptly when send or commit
 * threads are still running.
 */
#include "zizedide_zorodi/app/system_services.h"

#include "zizedide_zorodi/platform/system_keep_awake.h"

#include <cstdio>
#include <cstdlib>

namespace zorodi {

SystemServices::SystemServices() : keep_awake_(make_system_keep_awake()) {}

void SystemServices::exit_now_if_sends_remain(int exit_code) {
    if (dispatcher_.running_threads() == 0 && journal_.running_threads() == 0)
        return;
    // _Exit runs no destructors and need not flush stdio, so buffered output is written first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code);
}

} // namespace zorodi
