/*
 * Decides in which folder a file chooser opens, from the host system, the last folder used and the
 * documents folder.
 */
#include "zizedide_zorodi/scheduler/chooser_folder.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace zorodi {

QString chooser_start_folder(HostSystem system, const QString& app_dir, const QString& documents_dir,
                             const QString& last_folder) {
    // On Windows the last folder and the documents folder play no part.
    if (system == HostSystem::Windows)
        return app_dir;
    if (!last_folder.isEmpty())
        return last_folder;
    return documents_dir.isEmpty() ? app_dir : documents_dir;
}

QString chooser_start_folder(const AppPaths& paths, const QString& last_folder) {
    return chooser_start_folder(current_host_system(), paths.app_dir,
                                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                last_folder);
}

// The folder holding the file: "/data/queue.csv" gives "/data"; empty stays empty.
QString chooser_folder_of(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

} // namespace zorodi
