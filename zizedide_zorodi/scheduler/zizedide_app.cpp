/*
 * Brings the controller up from disk, starts and pauses the repeating pass, and carries messages
 * to the activity log and error boxes. Settings load first because they name the queue file; the
 * day reset, the tables and the start-up log lines follow in that order. Starting sets running and
 * calls _tick at once, and _tick arms the next pass as long as running stays true. Pausing clears
 * that flag and cancels the timer held in after_id, so these two members decide between them
 * whether another pass comes.
 */
#include "zizedide_zorodi/scheduler/zizedide_app.h"

#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/platform/keep_awake.h"
#include "zizedide_zorodi/scheduler/scheduler_log.h"
#include "zizedide_zorodi/scheduler/send_dispatcher.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QFile>
#include <QPointer>

namespace zorodi {

namespace {

// Line ends of the log file: the platform's own.
#if defined(Q_OS_WIN)
constexpr const char* LOG_EOL = "\r\n";
#else
constexpr const char* LOG_EOL = "\n";
#endif

QString join_emails(const QStringList& emails) {
    return emails.join(QStringLiteral(", "));
}

} // namespace

// The view and the services are kept by reference and must outlive this object, while the paths
// are copied. The settings built here from the default CSV path only stand in until the load below
// replaces them.
ZizedideApp::ZizedideApp(AppView& view, const AppServices& services, const AppPaths& paths, QObject* parent)
    : QObject(parent), settings(paths.default_csv), view_(view), vault_(services.vault),
      clock_(services.clock), timers_(services.timers), keep_awake_(services.keep_awake),
      dispatcher_(services.dispatcher), paths_(paths), suppression_(paths.suppression_file) {
    // Every callback from here on reports through the log and a box instead of reaching the event loop.
    QPointer<ZizedideApp> self(this);
    // The handler is installed for the whole process, so it holds a QPointer, which turns null
    // when the controller is destroyed, instead of a bare this.
    set_unexpected_error_handler([self](const std::exception_ptr& error) {
        if (self)
            self->_on_unexpected_error(error);
    });

    // Load problems come back as text and are held until the tables are filled; only then are they
    // logged and queued for a box.
    SettingsLoadResult loaded =
        load_settings_from(paths_.settings_file, paths_.default_csv, &vault_, &clock_);
    settings = std::move(loaded.settings);
    const QString settings_load_error = loaded.load_error;
    const QStringList settings_warnings = loaded.warnings;

    active_csv_path = settings.csv_path();
    int recovered = 0;
    try {
        LoadedRows queue = load_rows(active_csv_path, paths_.send_journal_file);
        recovered = queue.recovered;
        queue_extra_headings = queue.extra_headings;
        rows.reserve(queue.rows.size());
        // Each row gets an object of its own, so its address stays the same when the vector grows.
        // _inflight_row_ids compares those addresses, and a send under way holds its own reference
        // to the row.
        for (QueueRow& row : queue.rows)
            rows.push_back(std::make_shared<QueueRow>(std::move(row)));
    } catch (const std::exception& e) {
        // Start with an empty queue and leave the file as it is; the user sees why below.
        queue_load_error = QString::fromUtf8(e.what());
    }

    running = false;
    after_id = 0;
    _inflight_accounts.clear();
    _inflight_row_ids.clear();
    view_.set_start_pause_enabled(true, false);

    // Every entry gets its new day, also one the scheduler cannot use until it is fixed: its counters are
    // then right the moment it is.
    QStringList reset_emails;
    // The reset reports nothing back, so a changed reset date is the sign that it happened. An
    // entry without an e-mail is named by its place counted from one: index 2 becomes "account 3
    // (no email)".
    for (int index = 0; index < settings.account_count(); ++index) {
        SendingAccount& acct = *settings.account(index);
        const QString before = acct.last_reset_date();
        _reset_daily_count_if_needed(acct);
        if (acct.last_reset_date() != before) {
            const QString email = acct.email().trimmed();
            reset_emails.append(email.isEmpty() ? QStringLiteral("account %1 (no email)").arg(index + 1)
                                                : acct.email());
        }
    }
    // A second start on the same day resets nothing and so does not write the settings file here.
    if (!reset_emails.isEmpty()) {
        try {
            save_settings_to(settings, paths_.settings_file);
        } catch (...) {
            // The reset stays in memory and reaches the file with the next successful save.
            _on_unexpected_error(std::current_exception());
        }
    }

    _refresh_table();
    _refresh_accounts_table();
    _update_status_bar();

    QStringList startup_boxes; // title, text pairs shown once the event loop runs
    if (!settings_load_error.isEmpty()) {
        _log(QStringLiteral("WARNING: ") + settings_load_error);
        startup_boxes << QStringLiteral("Settings file problem") << settings_load_error;
    }
    for (const QString& warning : settings_warnings)
        _log(QStringLiteral("WARNING: ") + warning);
    if (!reset_emails.isEmpty())
        _log(QStringLiteral("New day -- daily send caps reset for: %1.").arg(join_emails(reset_emails)));
    _log(QStringLiteral("Loaded %1 rows from %2").arg(QString::number(rows.size()), settings.csv_path()));
    if (!queue_load_error.isEmpty()) {
        const QString text =
            QStringLiteral("Couldn't read the queue file %1 (%2). Starting with an empty queue; the file was "
                           "left untouched.")
                .arg(active_csv_path, queue_load_error);
        _log(QStringLiteral("WARNING: ") + text);
        startup_boxes << QStringLiteral("Queue file problem") << text;
    }
    if (recovered > 0) {
        _log(QStringLiteral(
                 "NOTE: recovered %1 row(s) that the sent ledger confirms were actually delivered but "
                 "were still marked something other than 'sent' in the CSV (likely an interrupted "
                 "save) -- corrected on load so they won't be sent again.")
                 .arg(QString::number(recovered)));
    }
    const QString campaign = settings.active_campaign();
    // This list is only for the log. It looks at the enabled flag, the campaign and the e-mail,
    // whereas a pass also checks usability, verification, the cap and the timing, so an account
    // named here may still be skipped.
    QStringList eligible;
    for (const AccountPtr& acct : settings.accounts()) {
        if (acct->enabled() && account_in_active_campaign(*acct, campaign) && !acct->email().isEmpty())
            eligible.append(acct->email());
    }
    _log(QStringLiteral("Active campaign: %1. Eligible sending accounts: %2")
             .arg(campaign, eligible.isEmpty() ? QStringLiteral("(none configured for this campaign)")
                                               : join_emails(eligible)));
    if (!vault_.available()) {
        _log(QStringLiteral("WARNING: the system credential vault is not available, so account passwords "
                            "cannot be saved or sent until it is."));
    }

    if (!startup_boxes.isEmpty()) {
        // The callback takes its own copy of the texts, as the local list is gone by then. It
        // clears the id first so that the destructor does not cancel a timer that has already
        // fired. With both problems present the list holds four texts, and the loop shows the
        // pairs at 0 and 2.
        startup_box_timer_ = timers_.start(500, [this, startup_boxes]() {
            startup_box_timer_ = 0;
            for (qsizetype i = 0; i + 1 < startup_boxes.size(); i += 2)
                view_.show_warning(startup_boxes[i], startup_boxes[i + 1]);
        });
    }
}

// The timer callbacks capture a bare this, so a pending one has to be cancelled before the object
// goes away.
ZizedideApp::~ZizedideApp() {
    if (after_id != 0)
        timers_.cancel(after_id);
    if (startup_box_timer_ != 0)
        timers_.cancel(startup_box_timer_);
    set_unexpected_error_handler({});
}

// An account without a campaign takes part in whichever one is active. The names must match
// exactly, including case.
bool ZizedideApp::account_in_active_campaign(const SendingAccount& acct, const QString& campaign) const {
    const QString own = acct.campaign();
    return own.isEmpty() || own == campaign;
}

// Each check returns before any state is changed, so a refused start leaves the buttons, the
// keep-awake request and the timer as they were.
void ZizedideApp::on_start() {
    if (!vault_.available()) {
        view_.show_error(
            QStringLiteral("Credential vault unavailable"),
            QStringLiteral("The system credential vault can't be used, so account passwords can be "
                           "neither stored nor read and nothing can be sent.\n\nRestart the "
                           "application once the credential vault is available."));
        return;
    }
    bool any_enabled = false;
    for (const AccountPtr& acct : settings.accounts())
        any_enabled = any_enabled || acct->enabled();
    if (!any_enabled) {
        view_.show_error(QStringLiteral("No sending accounts"),
                         QStringLiteral("No sending accounts are enabled. Add at least one in the 'Sending "
                                        "accounts' panel first."));
        return;
    }
    if (settings.mailing_address().trimmed().isEmpty()) {
        view_.show_error(
            QStringLiteral("Business address required"),
            QStringLiteral("Set a business mailing address before sending -- click \"Business address...\" "
                           "first. Every commercial email needs a real postal address and an opt-out notice; "
                           "this app can't add either automatically until you set one."));
        return;
    }
    // The flag must be set before the call to _tick below, which returns at once while it is
    // false.
    running = true;
    keep_awake_.set_keep_awake(true);
    view_.set_start_pause_enabled(false, true);
    _log(QStringLiteral("Scheduler started."));
    _log(QStringLiteral("Keeping this computer awake while the scheduler runs."));
    _tick();
}

// Also called from inside a pass, when an attempt cannot be recorded. Clearing running then keeps
// _tick from arming another pass on its way out.
void ZizedideApp::on_pause() {
    running = false;
    if (after_id != 0) {
        timers_.cancel(after_id);
        after_id = 0;
    }
    view_.set_start_pause_enabled(true, false);
    view_.set_status_line(QStringLiteral("Paused."));
    _log(QStringLiteral("Scheduler paused."));
    if (!_inflight_accounts.isEmpty()) {
        _log(QStringLiteral("Note: %1 send(s) already in progress will still finish and log their result.")
                 .arg(QString::number(_inflight_accounts.size())));
    }
    keep_awake_.set_keep_awake(false);
}

void ZizedideApp::arm_next_pass() {
    // Whatever led here, there is only ever one pending pass.
    if (after_id != 0)
        timers_.cancel(after_id);
    // The wait counts from the end of a pass: one that takes 5 seconds is followed by the next
    // about 65 seconds after it began. The id is cleared before _tick runs, because the timer has
    // fired and _tick will store a new one.
    after_id = timers_.start(PASS_INTERVAL_MS, [this]() {
        after_id = 0;
        _tick();
    });
}

// Only the first line of a message carries the time stamp: "a\nb" is logged as "[stamp] a" and
// then "b".
void ZizedideApp::_log(const QString& msg) {
    const QString stamp = clock_.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString normalized = msg;
    // Without this, a message with Windows line ends would leave a stray carriage return at the
    // end of each split line.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(u'\n');
    QByteArray file_text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line =
            i == 0 ? QStringLiteral("[") + stamp + QStringLiteral("] ") + lines[i] : lines[i];
        view_.append_log_line(line);
        file_text += line.toUtf8();
        file_text += LOG_EOL;
    }
    // The file is opened without text translation, so LOG_EOL reaches it byte for byte. If it
    // cannot be opened, the message is still in the view, which received its lines first.
    QFile file(paths_.log_file);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(file_text);
}

void ZizedideApp::_on_unexpected_error(const std::exception_ptr& error) {
    const ExceptionDescription d = describe_exception(error);
    const QString message = d.message.isEmpty() ? d.kind : d.message;
    // Logging may itself throw, and this function is the last stop for exceptions. The box below
    // is therefore shown even when the log line could not be written.
    try {
        _log(QStringLiteral("ERROR: an unexpected problem occurred:\n%1: %2").arg(d.kind, d.message));
    } catch (...) {
        qCWarning(lcScheduler) << "could not log an unexpected error";
    }
    view_.show_error(
        QStringLiteral("Something went wrong"),
        QStringLiteral("An unexpected error occurred and the action didn't complete:\n\n%1\n\n"
                       "Details have been written to the activity log/zizedide_log.txt so this can "
                       "be reported and fixed.")
            .arg(message));
}

// Copies the rows themselves and not the pointers, so later edits to a row do not reach the
// returned list.
std::vector<QueueRow> ZizedideApp::row_values() const {
    std::vector<QueueRow> values;
    values.reserve(rows.size());
    for (const RowPtr& row : rows)
        values.push_back(*row);
    return values;
}

} // namespace zorodi
