/*
 * Prepares the data paths at start-up: one function words a data folder problem for the user, the
 * other makes sure the default queue file exists.
 */
#include "zizedide_zorodi/scheduler/controller/process_startup.h"

#include "zizedide_zorodi/scheduler/engine/scheduler_log.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QFileInfo>

#include <exception>

namespace zorodi {

QString data_folder_problem_text(const AppPaths& paths) {
    if (paths.data_dir_problem.isEmpty())
        return {};
    return QStringLiteral(
               "The data folder %1 cannot be created or written (%2). Settings, the send journal and the "
               "activity log cannot be saved there until it can. Make sure the folder can be created and "
               "written to, then start Corvane Zizedide Zorodi again.")
        .arg(paths.data_dir, paths.data_dir_problem);
}

// An existing file is left as it is, whatever it holds. A failed write is logged and reported as
// false, so no standard exception from it reaches the caller.
bool ensure_default_queue_file(const AppPaths& paths) {
    if (QFileInfo::exists(paths.default_csv))
        return true;
    try {
        save_rows(paths.default_csv, {}, NO_EXTRA_COLUMNS);
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcScheduler) << "could not create the default queue file" << paths.default_csv << e.what();
        return false;
    }
}

} // namespace zorodi
