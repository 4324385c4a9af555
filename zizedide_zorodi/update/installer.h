#pragma once

#include <QString>

namespace zorodi {

// Where the download of an update goes: "_update_download.exe" (Windows) or "_update_download" in the
// application folder, beside the executable it replaces, so the final move stays on one file system.
QString update_download_path(const QString& app_dir);

// The mark a hand-off leaves in the application folder when it had to put the previous version back.
QString update_restored_marker_path(const QString& app_dir);

// Checks the download that waited on disk once more: a plain file, not a link, with expected_sha256 as
// its checksum and an executable of this platform; on POSIX it takes the mode of the executable it
// replaces. Then hands the update over to a script in the folder of current_exe_path that replaces that
// executable with new_exe_path once this process has ended, keeps the old one beside it and starts the
// new one, putting the old one back when the new one does not stay up. The caller ends the process with
// exit code 0 right afterwards. Throws UpdateError when a check fails or the script cannot be written or
// started.
void apply_update_and_restart(const QString& new_exe_path, const QString& current_exe_path,
                              const QString& expected_sha256);

// The same for the running executable.
void _apply_update_and_restart(const QString& new_exe_path, const QString& expected_sha256);

} // namespace zorodi
