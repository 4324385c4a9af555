/*
 * Fills the dashboard tab from the send journal and exports its daily figures as CSV. A refresh
 * reads the journal on a background worker, then builds the tab on the GUI thread from the figures
 * and the accounts as they are by then, and keeps it for the export. Only one read is out at a
 * time; a request during it is noted and served when it returns. Opening the tab or changing the
 * range asks for a refresh at once, while send results are gathered by a timer and count only
 * while the tab is in view.
 */
#include "zizedide_zorodi/scheduler/commands/dashboard_commands.h"

#include "send_journal/journal_dashboard.h"
#include "zizedide_zorodi/health/health_texts.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/commands/chooser_folder.h"
#include "zizedide_zorodi/scheduler/commands/dashboard_texts.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/eligibility.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/detached_worker.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/scheduler/view/shared_texts.h"
#include "zizedide_zorodi/store/atomic_file.h"

#include <algorithm>
#include <iterator>

namespace zorodi {

DashboardCommands::DashboardCommands(ControllerContext& context, const Eligibility& eligibility)
    : c_(context), eligibility_(eligibility), worker_(std::make_unique<DetachedWorker>()) {}

// The timer's callback uses this object, so an armed timer must not outlive it. A pending_ of 0
// means that none is armed.
DashboardCommands::~DashboardCommands() {
    if (pending_)
        c_.timers.cancel(pending_);
}

// Runs for the other tabs too: their titles turn in_view_ off, which stops refreshes after send
// results.
void DashboardCommands::on_tab_changed(const QString& title) {
    in_view_ = title == QLatin1StringView(DASHBOARD_TAB_TITLE);
    if (in_view_)
        refresh();
}

// Ignores a number of days that is not among the offered ranges, and the one already chosen, so
// picking the same range again costs no read.
void DashboardCommands::on_range_selected(int days) {
    if (std::find(std::begin(DASHBOARD_RANGES), std::end(DASHBOARD_RANGES), days) == std::end(DASHBOARD_RANGES) ||
        days == days_)
        return;
    days_ = days;
    refresh();
}

// Results that come in while the tab is hidden can be passed over, because on_tab_changed() reads
// the journal afresh when the tab is opened.
void DashboardCommands::after_send_result() {
    // A burst of results costs one read: the first arms the timer, the rest find it armed.
    if (!in_view_ || pending_)
        return;
    pending_ = c_.timers.start(REFRESH_GAP_MS, [this] {
        // Cleared before the refresh, so a result that arrives during the read can arm the next
        // timer.
        pending_ = 0;
        if (in_view_)
            refresh();
    });
}

// Requests made during a read are merged: three of them set the same flag and lead to one further
// read, not three.
void DashboardCommands::refresh() {
    if (reading_) {
        read_again_ = true;
        return;
    }
    reading_ = true;
    read_again_ = false;
    const QString journal = c_.paths.send_journal_file;
    const send_journal::DashboardRange range{c_.clock.now().date(), days_, c_.state.queue.active_path()};
    // The outer function runs in the background and works only on its copies of the path and the
    // range; this is merely handed on to the function it returns.
    worker_->run([this, journal, range]() -> std::function<void()> {
        std::optional<send_journal::DashboardFigures> figures = send_journal::dashboard_figures(journal, range);
        // Runs on the GUI thread, and only while this family (which owns the worker) still exists.
        return [this, journal, range, figures = std::move(figures)] {
            reading_ = false;
            if (!figures) {
                show(unreadable_dashboard_tab(journal, range.days));
            } else {
                std::vector<DashboardAccount> accounts;
                // One moment for the whole list, so two accounts with the same window cannot be
                // judged by different times.
                const QDateTime now = c_.clock.now();
                for (const AccountPtr& acct : c_.state.settings.accounts()) {
                    QString status = QStringLiteral("Enabled");
                    // An account whose send window could not be read is listed as outside it; a
                    // window without limits is not compared with the clock.
                    const SendWindowRead window = read_send_window(acct->record());
                    // The order decides which status wins when several apply: an unverified
                    // account that is also disabled shows "Needs test", and one at its cap outside
                    // its window shows "Cap reached".
                    if (!acct->verified())
                        status = QStringLiteral("Needs test");
                    else if (!acct->enabled())
                        status = QStringLiteral("Disabled");
                    else if (!eligibility_.under_cap(*acct) || eligibility_.domain_cap_reached(*acct))
                        status = QStringLiteral("Cap reached");
                    else if (!window.window || (window.window->limits() && !window_open_at(*window.window, now)))
                        status = QStringLiteral("Outside window");
                    accounts.push_back(DashboardAccount{
                        acct->email(),
                        int(number_field(*acct, account_field::DAILY_CAP).or_value(DEFAULT_DAILY_CAP)), status});
                }
                show(dashboard_tab(*figures, accounts, zorodi_domains(c_.state.settings.accounts()), range.days));
            }
            // The range changed, or results came in, while this read was out.
            if (read_again_ && in_view_)
                refresh();
        };
    });
}

// Keeps the tab as well as displaying it, so the export works from the same figures that are on
// screen.
void DashboardCommands::show(const DashboardTab& tab) {
    shown_ = tab;
    c_.view.show_dashboard_tab(tab);
}

// With no tab built yet, or one that carries a problem, the person gets a message and no file
// chooser opens.
void DashboardCommands::on_export_csv() {
    if (!shown_ || !shown_->problem.isEmpty()) {
        c_.view.show_info(QStringLiteral("Nothing to export yet"),
                          shown_ ? shown_->problem
                                 : QStringLiteral("The figures are still being read from the send journal -- "
                                                  "try again in a moment."));
        return;
    }
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::Save;
    request.title = QStringLiteral("Export daily figures");
    request.filter = QString::fromUtf8(texts::CSV_FILES_FILTER);
    request.start_folder = chooser_start_folder(c_.paths, c_.state.last_chooser_folder);
    request.proposed_name = QStringLiteral("zorodi_daily_figures.csv");
    request.default_suffix = QStringLiteral("csv");
    // What is exported is what the person saw when they asked, whatever a refresh shows meanwhile.
    const DashboardTab exported = *shown_;
    const AliveGuard alive = c_.alive();
    c_.view.choose_file(request, [this, alive, exported](std::optional<QString> path) {
        if (!alive || !path || path->isEmpty())
            return;
        c_.state.last_chooser_folder = chooser_folder_of(*path);
        // A failed write is reported and ends here, so the log line is written only for a
        // completed export.
        try {
            atomic_write_file(*path, dashboard_daily_csv(exported.per_day, exported.mailbox));
        } catch (const SaveError& error) {
            c_.view.show_error(QStringLiteral("Couldn't export"),
                               QStringLiteral("The daily figures could not be written to %1:\n%2")
                                   .arg(*path, QString::fromUtf8(error.what())));
            return;
        }
        c_.log.log(QStringLiteral("Exported the daily figures of the last %1 days to %2.")
                        .arg(QString::number(exported.days), *path));
    });
}

} // namespace zorodi
