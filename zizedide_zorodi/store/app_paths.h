#pragma once

#include "zizedide_zorodi/store/data_file_names.h"

#include <QString>

namespace zorodi {

enum class HostSystem { Windows, MacOS, Other };

// What the data-folder rule looks at; empty means unset.
struct PathEnvironment {
    QString appdata;       // %APPDATA% (Windows)
    QString xdg_data_home; // $XDG_DATA_HOME (Linux and other Unix systems)
    QString home;          // the user's home folder
};

// The data folder for a system and its environment, without touching the disk:
//   Windows: APPDATA (else the home folder) / "Corvane Zizedide Zorodi"
//   macOS:   ~/Library/Application Support/Corvane Zizedide Zorodi
//   others:  $XDG_DATA_HOME (when set to an absolute path, else ~/.local/share) / "Corvane Zizedide Zorodi"
// Paths use the system's native separators.
QString data_dir_for(HostSystem system, const PathEnvironment& env);

HostSystem current_host_system();
PathEnvironment current_path_environment();

// data_dir_for() of the running process.
QString _default_data_dir();

// Every folder and file location of one run.
struct AppPaths {
    QString app_dir;  // folder of the running executable, absolute
    QString data_dir; // the per-user data folder
    QString settings_file;
    QString default_csv;
    QString log_file;
    QString suppression_file;
    QString send_journal_file;
    // Why the data folder could not be created or written at start-up; empty when it can be used.
    QString data_dir_problem;
};

// The file locations inside data_dir; app_dir as given.
AppPaths app_paths_for(const QString& app_dir, const QString& data_dir);

// Creates the data folder with any missing parents and proves that a file can be written in it. Empty when
// the folder is usable; otherwise the system's reason. Never throws.
QString prepare_data_dir(const QString& data_dir);

// The one-time copy of an older build's data files from app_dir into data_dir. Acts only when the folders
// differ, data_dir has no settings file and app_dir has one; never overwrites a file and never throws.
void migrate_legacy_data_dir(const QString& app_dir, const QString& data_dir);

// migrate_legacy_data_dir() for the folders of this run.
void _migrate_legacy_data_dir();

// Start-up set-up, done once on first use: finds the executable's folder (through QCoreApplication when
// one exists), the data folder, creates it (noting in data_dir_problem why it cannot be used), runs the
// legacy migration and fixes the file paths.
// Everything below calls it, so the first caller must be the start-up code.
const AppPaths& init_app_paths();

const QString& APP_DIR();
const QString& DATA_DIR();
const QString& SETTINGS_FILE();
const QString& DEFAULT_CSV();
const QString& LOG_FILE();
const QString& SUPPRESSION_FILE();
const QString& SEND_JOURNAL_FILE();

} // namespace zorodi
