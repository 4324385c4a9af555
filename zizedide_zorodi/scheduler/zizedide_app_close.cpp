// Closing the main window.
#include "zizedide_zorodi/scheduler/zizedide_app.h"

#include "zizedide_zorodi/platform/keep_awake.h"

namespace zorodi {

bool ZizedideApp::_on_close() {
    if (!_inflight_accounts.isEmpty()) {
        // An account has at most one send out, so the accounts count the messages.
        const bool close_anyway = view_.ask_yes_no(
            QStringLiteral("Sends in progress"),
            QStringLiteral(
                "%1 message(s) are still being sent. Closing now means it won't be confirmed whether "
                "those specific messages went out -- they'll show up next launch as \"unknown "
                "delivery\" for you to check and resolve, rather than being silently resent or "
                "silently dropped. Wait a few seconds and try again, or close anyway?")
                .arg(QString::number(_inflight_accounts.size())));
        if (!close_anyway)
            return false;
    }
    // Nothing is saved here: every change was saved when it happened, and an abandoned send keeps its
    // pending journal entry, which the next load turns into an unknown delivery.
    keep_awake_.set_keep_awake(false);
    return true;
}

} // namespace zorodi
