#pragma once
// Qt-free: the hand-off scripts that replace the executable once the running copy has ended. Both take
// their paths as arguments instead of holding them, so any folder name works: cmd.exe reads a batch file
// in the console's code page, which cannot spell every path.

#include <string>

namespace zorodi {

inline constexpr const char* WINDOWS_APPLY_UPDATE_SCRIPT_NAME = "_apply_update.bat";
inline constexpr const char* POSIX_APPLY_UPDATE_SCRIPT_NAME = "_apply_update.sh";

// Five ASCII lines ending in CR LF, run as `cmd /c script new_exe current_exe`: wait about two seconds,
// move the download over the executable, start it, delete the script.
std::string windows_apply_update_script();

// Run as `/bin/sh script pid new_exe current_exe`: waits until the process pid has exited, renames the
// download over the executable with mode 0755 (the old one stays when that fails), starts the executable
// from its path and deletes the script.
std::string posix_apply_update_script();

} // namespace zorodi
