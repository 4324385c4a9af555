#pragma once

// Windows only, and Qt-free.
#include <string>

namespace zorodi {

// Writes the hand-off batch file at script_path (replacing it) and starts `cmd /c` on it with the two
// paths as arguments, detached, in a new process group, inheriting no handles; does not wait for it.
// Throws std::runtime_error naming the step that failed.
void start_windows_update_hand_off(const std::wstring& script_path, const std::wstring& new_exe_path,
                                   const std::wstring& current_exe_path);

} // namespace zorodi
