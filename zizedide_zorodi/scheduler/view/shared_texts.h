#pragma once
// Box titles and chooser filters that several commands and windows show: one spelling for each.

namespace zorodi::texts {

inline constexpr const char* SEND_IN_PROGRESS = "Send in progress";
inline constexpr const char* MISSING_INFO = "Missing info";
inline constexpr const char* PAUSE_FIRST = "Pause first";
inline constexpr const char* COULDNT_READ_FILE = "Couldn't read file";
inline constexpr const char* CSV_FILES_FILTER = "CSV files (*.csv)";

} // namespace zorodi::texts
