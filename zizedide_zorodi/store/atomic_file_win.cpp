#include "zizedide_zorodi/store/atomic_file_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

namespace zorodi::detail {

namespace {

// Takes the error code before anything else can reset it, and names the path in UTF-8: the narrow string()
// of a path throws for characters outside the ANSI code page, which would turn a SaveError into another
// exception and leave the temporary file behind.
std::string describe(const char* step, const std::filesystem::path& path) {
    const DWORD code = ::GetLastError();
    const std::u8string name = path.u8string();
    return std::string(step) + " " + std::string(reinterpret_cast<const char*>(name.data()), name.size()) +
           ": error " + std::to_string(code);
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool close_checked() {
        const BOOL ok = ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok != 0;
    }

private:
    HANDLE h_;
};

} // namespace

std::string write_file_durably(const std::filesystem::path& path, const char* data, std::size_t size) {
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return describe("cannot create", path);
    std::size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), data + done, chunk, &written, nullptr))
            return describe("cannot write", path);
        done += written;
    }
    if (!::FlushFileBuffers(file.get()))
        return describe("cannot flush", path);
    if (!file.close_checked())
        return describe("cannot close", path);
    return {};
}

std::string replace_file_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Write-through makes the call return only once the move is on disk.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return describe("cannot replace", to);
    return {};
}

void remove_file_quietly(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        ::DeleteFileW(path.c_str());
}

} // namespace zorodi::detail
