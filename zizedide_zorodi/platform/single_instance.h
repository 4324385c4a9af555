#pragma once

#include "zizedide_zorodi/platform/single_instance_mutex.h"

#include <QString>

namespace zorodi {

// Exit code of a copy that finds another one running, desktop or headless.
inline constexpr int EXIT_ALREADY_RUNNING = 1;
inline constexpr const char ALREADY_RUNNING_TITLE[] = "Already running";
inline constexpr const char ALREADY_RUNNING_TEXT[] =
    "Corvane Zizedide Zorodi is already running. Only one copy can run at a time (running two copies at once "
    "can send the same messages twice). Check your taskbar/system tray for the existing window.";

// The lock file in the data folder that marks a running copy on systems other than Windows.
inline constexpr const char SINGLE_INSTANCE_LOCK_FILE_NAME[] = "zizedide_zorodi.lock";

// Takes the single-instance lock for the rest of the process's life. True when this process may run; false
// when another copy holds it, be it the desktop application or the headless runner. When the lock cannot be
// made at all the copy runs. Calling it again in a process that holds the lock returns true.
//
// Windows: the named mutex SINGLE_INSTANCE_MUTEX_NAME (data_dir is not used). Elsewhere: an exclusive flock
// on SINGLE_INSTANCE_LOCK_FILE_NAME in data_dir; the system drops it when the process ends, also after a
// crash, so a stale lock file never blocks a start.
bool acquire_single_instance_lock(const QString& data_dir);

} // namespace zorodi
