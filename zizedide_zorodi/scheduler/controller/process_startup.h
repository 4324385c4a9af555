#pragma once

#include "zizedide_zorodi/store/app_paths.h"

#include <QString>

namespace zorodi {

inline constexpr const char DATA_FOLDER_PROBLEM_TITLE[] = "Data folder problem";

// What start-up tells the user about a data folder that cannot be used (AppPaths::data_dir_problem), naming
// the folder and the reason; empty when the folder is usable.
QString data_folder_problem_text(const AppPaths& paths);

// The default queue file exists before the controller starts, holding the header alone when it was missing,
// whichever queue is active. False (nothing else happens) when it cannot be created.
bool ensure_default_queue_file(const AppPaths& paths);

} // namespace zorodi
