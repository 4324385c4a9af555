#pragma once

#include <QString>

namespace zorodi {

// Where the download of an update goes: "_update_download.exe" (Windows) or "_update_download" in the
// application folder, beside the executable it replaces, so the final move stays on one file system.
QString update_download_path(const QString& app_dir);

// Hands the update over to a script in the folder of current_exe_path that replaces that executable with
// new_exe_path once this process has ended, and starts it; a failed replacement starts the old one. The
// caller ends the process with exit code 0 right afterwards. Throws UpdateError when the script cannot be
// written or started.
void apply_update_and_restart(const QString& new_exe_path, const QString& current_exe_path);

// The same for the running executable.
void _apply_update_and_restart(const QString& new_exe_path);

} // namespace zorodi
