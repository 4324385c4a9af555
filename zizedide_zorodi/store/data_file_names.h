#pragma once
// Qt-free, so the Windows stage that has no Qt checks the same folder name.

namespace zorodi {

// Name of the per-user data folder, below the platform's data location.
inline constexpr const char* DATA_FOLDER_NAME = "Corvane Zizedide Zorodi";

// The five data files, by name; the full paths are the functions of app_paths.h.
inline constexpr const char* SETTINGS_FILE_NAME = "zizedide_settings.json";
inline constexpr const char* DEFAULT_CSV_NAME = "contacts.csv";
inline constexpr const char* LOG_FILE_NAME = "zizedide_log.txt";
inline constexpr const char* SUPPRESSION_FILE_NAME = "suppression_list.csv";
inline constexpr const char* SEND_JOURNAL_FILE_NAME = "send_journal.sqlite3";

} // namespace zorodi
