/*
 * Reads an environment variable as raw bytes; the null that getenv returns for an unset one
 * becomes an empty path.
 */
#include "zizedide_zorodi/store/app_paths_platform.h"

#include <cstdlib>

namespace zorodi::detail {

std::filesystem::path environment_path(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

} // namespace zorodi::detail
