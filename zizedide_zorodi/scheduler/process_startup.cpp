/*
 * Saves an empty row list as the default queue file when nothing exists at its path; an existing
 * file is left untouched, and a failed save is logged.
 */
#include "zizedide_zorodi/scheduler/process_startup.h"

#include "zizedide_zorodi/scheduler/scheduler_log.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QFileInfo>

#include <exception>

namespace zorodi {

bool ensure_default_queue_file(const AppPaths& paths) {
    if (QFileInfo::exists(paths.default_csv))
        return true;
    try {
        save_rows(paths.default_csv, {});
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcScheduler) << "could not create the default queue file" << paths.default_csv << e.what();
        return false;
    }
}

} // namespace zorodi
