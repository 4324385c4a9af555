/*
 * Reads an environment variable as UTF-16, asking for its size first.
 */
#include "zizedide_zorodi/store/app_paths_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace zorodi::detail {

std::filesystem::path environment_path(const char* name) {
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring value(needed, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    // The first size includes the terminating null and the second does not: 6, then 5 for "C:\ab".
    // A value that grew in between gives needed or more.
    if (written == 0 || written >= needed)
        return {};
    value.resize(written);
    return std::filesystem::path(value);
}

} // namespace zorodi::detail
