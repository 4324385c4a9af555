#pragma once

#include "zizedide_zorodi/store/app_paths.h"

#include <QString>

namespace zorodi {

// The folder a file chooser opens in. On Windows the application folder, where the files sit next to the
// program; elsewhere the application folder is an install location nobody browses, so the user's documents
// folder, and once a file has been chosen, the folder of the last one.
QString chooser_start_folder(HostSystem system, const QString& app_dir, const QString& documents_dir,
                             const QString& last_folder);

// The same for the running process, with its own documents folder.
QString chooser_start_folder(const AppPaths& paths, const QString& last_folder);

// The folder to remember once the person has chosen path.
QString chooser_folder_of(const QString& path);

} // namespace zorodi
