#pragma once

// Qt-free, so the Windows source that uses it compiles with nothing but the system headers.

namespace zorodi {

// The operating-system mutex that marks a running copy on Windows, in the global namespace so that it is seen
// across all logon sessions of the machine.
inline constexpr const wchar_t SINGLE_INSTANCE_MUTEX_NAME[] = L"Global\\CorvaneZizedideZorodi_SingleInstance";

#ifdef _WIN32
// Creates (or opens) the named mutex and keeps its handle until the process ends; false when another copy
// already holds it. Runs the copy (true) when the mutex cannot be made.
bool acquire_single_instance_mutex();
#endif

} // namespace zorodi
