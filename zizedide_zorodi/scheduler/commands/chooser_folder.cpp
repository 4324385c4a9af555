#include "zizedide_zorodi/scheduler/commands/chooser_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zorodi {

QString chooser_start_folder(HostSystem system, const QString& app_dir, const QString& documents_dir,
                             const QString& last_folder) {
    if (system == HostSystem::Windows)
        return app_dir;
    if (!last_folder.isEmpty())
        return last_folder;
    return documents_dir.isEmpty() ? app_dir : documents_dir;
}

QString chooser_start_folder(const AppPaths& paths, const QString& last_folder) {
    // A chooser told to start in a folder that does not exist takes its last part for a file name, and
    // proposes "Documents" as the name of a file to open or save: then the home folder stands in for it.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    QString last = last_folder;
    if (!last.isEmpty() && !QFileInfo(last).isDir())
        last.clear();
    return chooser_start_folder(current_host_system(), paths.app_dir, documents, last);
}

QString chooser_folder_of(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

} // namespace zorodi
