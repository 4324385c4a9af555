// Windows only, and Qt-free: the named mutex of the single-instance lock.
#include "zizedide_zorodi/platform/single_instance_mutex.h"

#include <windows.h>

namespace zorodi {

static_assert(ERROR_ALREADY_EXISTS == 183);

namespace {
// Held for the rest of the process and never closed; the system releases the mutex when the process ends,
// also after a crash.
HANDLE single_instance_handle = nullptr;
bool single_instance_result = true;
} // namespace

bool acquire_single_instance_mutex() {
    if (single_instance_handle)
        return single_instance_result;
    HANDLE handle = CreateMutexW(nullptr, FALSE, SINGLE_INSTANCE_MUTEX_NAME);
    const DWORD last_error = GetLastError();
    if (!handle)
        return true;
    single_instance_handle = handle;
    single_instance_result = last_error != ERROR_ALREADY_EXISTS;
    return single_instance_result;
}

} // namespace zorodi
