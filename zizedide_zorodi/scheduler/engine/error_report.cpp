/*
 * Turns an exception into a log entry and then a message box; a failed log write does not keep the
 * box from being shown.
 */
#include "zizedide_zorodi/scheduler/engine/error_report.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/scheduler_log.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

namespace zorodi {

void ErrorReport::report(const std::exception_ptr& error) {
    const ExceptionDescription d = describe_exception(error);
    // An exception without a text is shown by its kind, so the box does not leave the reason
    // blank.
    const QString message = d.message.isEmpty() ? d.kind : d.message;
    try {
        log_.log(QStringLiteral("ERROR: an unexpected problem occurred:\n%1: %2").arg(d.kind, d.message));
    } catch (...) {
        // Swallowed after a warning to Qt's own logging, because an exception leaving here would
        // skip the box below.
        qCWarning(lcScheduler) << "could not log an unexpected error";
    }
    view_.show_error(
        QStringLiteral("Something went wrong"),
        QStringLiteral("An unexpected error occurred and the action didn't complete:\n\n%1\n\n"
                       "Details have been written to the activity log/zizedide_log.txt so this can "
                       "be reported and fixed.")
            .arg(message));
}

} // namespace zorodi
