#pragma once

// POSIX systems other than macOS bundles, and Qt-free.
#include <string>

#include <sys/types.h>

namespace zorodi {

// Writes the hand-off shell script at script_path (replacing it) and starts it with /bin/sh, detached in a
// session of its own and holding none of this process's files, to replace current_exe_path with
// new_exe_path once the process waited_pid has exited. Returns once the interpreter runs; throws
// std::runtime_error naming the step that failed.
void start_posix_update_hand_off(const std::string& script_path, const std::string& new_exe_path,
                                 const std::string& current_exe_path, pid_t waited_pid);

} // namespace zorodi
