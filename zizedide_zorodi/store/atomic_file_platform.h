#pragma once
// The operating-system half of the atomic replace, free of Qt so each platform file stays small.

#include <cstddef>
#include <filesystem>
#include <string>

namespace zorodi::detail {

// Creates or truncates path, writes size bytes and forces them to disk before closing.
// Returns an empty string on success, otherwise a description of the failed step.
std::string write_file_durably(const std::filesystem::path& path, const char* data, std::size_t size);

// Moves from over to in one step that replaces an existing target, and makes the move durable.
// Returns an empty string on success, otherwise a description of the failed step.
std::string replace_file_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Best-effort removal of a leftover temporary file.
void remove_file_quietly(const std::filesystem::path& path);

// The whole replace of target with size bytes through "<target>.tmp", built on the three steps above.
// Throws SaveError naming target in UTF-8 and the failed step; the previous file stays and the temporary
// file is removed.
void replace_file_atomically(const std::filesystem::path& target, const char* data, std::size_t size);

} // namespace zorodi::detail
