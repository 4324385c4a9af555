/*
 * Writes the batch file that swaps the executables and starts it with the system's own cmd.exe,
 * without waiting for it. The order matters: the script is written and closed, the interpreter is
 * located, and only then is the process created. A failing step throws std::runtime_error with the
 * step's name and the Windows error code.
 */
#include "zizedide_zorodi/update/install_win.h"

#include "zizedide_zorodi/update/apply_update_script.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>

namespace zorodi {

namespace {

[[noreturn]] void fail(const char* step) {
    throw std::runtime_error(std::string(step) + " failed (Windows error " + std::to_string(GetLastError()) +
                             ")");
}

void write_script(const std::wstring& path) {
    const std::string text = windows_apply_update_script();
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("writing the update script");
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // CloseHandle may overwrite the thread's last error, so the write's code is kept here and put
    // back before fail reads it.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok || written != text.size()) {
        SetLastError(error);
        fail("writing the update script");
    }
}

// The interpreter by its full path, so no folder earlier in the search order can supply another one.
std::wstring command_interpreter() {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    // Success gives the length without the terminator, 19 for C:\Windows\system32. A buffer that
    // is too small gives the size needed instead, which is above MAX_PATH.
    if (length == 0 || length > MAX_PATH)
        fail("finding the command interpreter");
    return std::wstring(folder, length) + L"\\cmd.exe";
}

} // namespace

void start_windows_update_hand_off(const std::wstring& script_path, const std::wstring& new_exe_path,
                                   const std::wstring& current_exe_path) {
    write_script(script_path);
    const std::wstring cmd = command_interpreter();
    // cmd /c drops the outermost pair of quotes and runs the rest: "script" "new" "current".
    std::wstring command_line = L"\"" + cmd + L"\" /c \"\"" + script_path + L"\" \"" + new_exe_path +
                                L"\" \"" + current_exe_path + L"\"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    if (!CreateProcessW(cmd.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process))
        fail("starting the update script");
    // Closing both handles only drops this process's references; the script goes on running.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace zorodi
