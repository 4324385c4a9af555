#pragma once
// Qt-free: the hand-off scripts that replace the executable once the running copy has ended. Both take
// their paths as arguments instead of holding them, so any folder name works: cmd.exe reads a batch file
// in the console's code page, which cannot spell every path.

#include <string>

namespace zorodi {

inline constexpr const char* WINDOWS_APPLY_UPDATE_SCRIPT_NAME = "_apply_update.bat";
inline constexpr const char* POSIX_APPLY_UPDATE_SCRIPT_NAME = "_apply_update.sh";
// Left in the executable's folder when the new copy did not stay up and the previous one was put back;
// the restored copy reports it at its next start and removes it.
inline constexpr const char* UPDATE_RESTORED_MARKER_NAME = "_update_restored";
// The executable as it was before the update, kept beside it: "<executable>.previous".
inline constexpr const char* PREVIOUS_COPY_SUFFIX = ".previous";

// ASCII lines ending in CR LF, run as `cmd /c script new_exe current_exe`: waits about two seconds, keeps
// the executable as current_exe.previous, moves the download over it and starts it under a second run of
// itself that notes when it ends; a copy that is gone again within about three seconds is replaced by the
// previous one, which is started and finds the restored marker. Deletes itself at the end.
std::string windows_apply_update_script();

// Run as `/bin/sh script pid new_exe current_exe`: waits until the process pid has ended (an exited but
// unreaped one counts as ended), keeps the executable as current_exe.previous (a hard link where it can),
// renames the download over it, neither following nor creating a link, and starts it. A copy that does
// not stay up for three seconds is replaced by the previous one, which is started and finds the restored
// marker; when the rename fails the old executable is started as it was. Deletes itself at the end.
std::string posix_apply_update_script();

} // namespace zorodi
