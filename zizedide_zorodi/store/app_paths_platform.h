#pragma once
// The operating-system half of the path rules, free of Qt.

#include <filesystem>

namespace zorodi::detail {

// The value of an environment variable as a path (UTF-16 on Windows, bytes elsewhere); empty when unset.
std::filesystem::path environment_path(const char* name);

} // namespace zorodi::detail
