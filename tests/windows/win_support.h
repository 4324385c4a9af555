#pragma once
// Files, folders and child processes for the Windows tests, through the wide-character API only.

#include "tests/windows/check.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace wintest {

inline std::filesystem::path own_executable() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

inline bool write_file(const std::filesystem::path& path, const std::string& content) {
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == content.size();
}

// The whole file, or "<missing>" when it cannot be opened.
inline std::string read_file(const std::filesystem::path& path) {
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string content;
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        content.append(chunk, got);
    ::CloseHandle(file);
    return content;
}

inline bool exists(const std::filesystem::path& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Polls until done() holds or the time is up; the hand-off runs in processes this one cannot wait for.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A fresh folder below the temporary folder, removed again at the end of the test.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name) {
        std::error_code ignored;
        path_ = std::filesystem::temp_directory_path(ignored) /
                (L"zorodi-" + name + L"-" + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_, ignored);
    }
    ~TempFolder() {
        // A started child may still hold its executable for a moment.
        wait_until(
            [this] {
                std::error_code error;
                std::filesystem::remove_all(path_, error);
                return !error;
            },
            std::chrono::seconds(10));
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A started child process; closes its handle when it goes.
class Child {
public:
    // Starts exe with the arguments (already quoted as needed); false from started() when that failed.
    Child(const std::filesystem::path& exe, const std::wstring& arguments) {
        std::wstring command_line = L"\"" + exe.wstring() + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info)) {
            ::CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
    }
    ~Child() {
        if (process_) {
            if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(process_, 1);
            ::CloseHandle(process_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return process_ != nullptr; }
    HANDLE handle() const { return process_; }

    // The exit code, or STILL_ACTIVE when it has not ended within the limit.
    DWORD wait(DWORD limit_ms = 30000) {
        if (!process_ || ::WaitForSingleObject(process_, limit_ms) != WAIT_OBJECT_0)
            return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
};

} // namespace wintest
