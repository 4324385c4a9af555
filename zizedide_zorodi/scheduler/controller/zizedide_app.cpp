/*
 * Builds the application controller, takes it through start-up, and then passes window and
 * scheduler calls on to the command family or engine part that does the work. The parts meet in
 * one context of references to the settings, the queue, the view and the services, so what one
 * changes the others read. The constructor first wires the parts, then loads settings and queue,
 * draws the tables and writes the start-up lines. A send travels from the pass to the dispatcher
 * and comes back through the result recorder. Tear-down begins with the settings writes, while the
 * log and the error report still exist.
 */
#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"

#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/commands/account_commands.h"
#include "zizedide_zorodi/scheduler/commands/account_import.h"
#include "zizedide_zorodi/scheduler/commands/campaign_commands.h"
#include "zizedide_zorodi/scheduler/commands/dashboard_commands.h"
#include "zizedide_zorodi/scheduler/commands/dns_commands.h"
#include "zizedide_zorodi/scheduler/commands/domain_cap_commands.h"
#include "zizedide_zorodi/scheduler/commands/health_commands.h"
#include "zizedide_zorodi/scheduler/commands/help_commands.h"
#include "zizedide_zorodi/scheduler/commands/mailbox_events_commands.h"
#include "zizedide_zorodi/scheduler/commands/mailbox_watch.h"
#include "zizedide_zorodi/scheduler/commands/queue_commands.h"
#include "zizedide_zorodi/scheduler/commands/review_commands.h"
#include "zizedide_zorodi/scheduler/commands/run_commands.h"
#include "zizedide_zorodi/scheduler/commands/suppression_commands.h"
#include "zizedide_zorodi/scheduler/commands/update_commands.h"
#include "zizedide_zorodi/scheduler/controller/presenter.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/eligibility.h"
#include "zizedide_zorodi/scheduler/engine/error_report.h"
#include "zizedide_zorodi/scheduler/engine/queue_saves.h"
#include "zizedide_zorodi/scheduler/engine/random_source.h"
#include "zizedide_zorodi/scheduler/engine/result_recorder.h"
#include "zizedide_zorodi/scheduler/engine/scheduler_log.h"
#include "zizedide_zorodi/scheduler/engine/scheduler_pass.h"
#include "zizedide_zorodi/scheduler/engine/settings_saves.h"
#include "zizedide_zorodi/scheduler/sending/thread_imap_login_tester.h"
#include "zizedide_zorodi/store/save_error.h"

#include <QPointer>

namespace zorodi {

namespace {

// An empty list gives an empty string, so both callers test for that first: one skips its log
// line, the other writes "(none configured for this campaign)" instead.
QString join_emails(const QStringList& emails) {
    return emails.join(QStringLiteral(", "));
}

} // namespace

// Members are initialised in the order the header declares them, whatever the order here, so
// moving a declaration there changes what is ready at each step. The log, error report and
// presenter are dereferenced for the context and must come before it. The context takes paths_,
// the controller's own copy, because it keeps a reference and the argument may not live that long.
// Later families take references to earlier ones: the recorder needs the queue's saves, the pass
// needs the recorder, the run commands need the pass. Destruction runs the other way, so a family
// goes before what it refers to.
ZizedideApp::ZizedideApp(AppView& view, const AppServices& services, const AppPaths& paths, QObject* parent)
    : QObject(parent), paths_(paths), state_(paths.default_csv), suppression_(paths.suppression_file),
      log_(std::make_unique<ActivityLog>(view, services.clock, paths_.log_file)),
      errors_(std::make_unique<ErrorReport>(*log_, view)),
      eligibility_(std::make_unique<Eligibility>(state_, services.clock, suppression_)),
      presenter_(std::make_unique<Presenter>(state_, view, services.clock, *eligibility_)),
      own_imap_tester_(services.imap_tester ? nullptr : std::make_unique<ThreadImapLoginTester>()),
      // The controller itself is the lifetime: its QObject part goes last, after every family.
      context_{state_,
               view,
               services.vault,
               services.clock,
               services.timers,
               services.keep_awake,
               services.dispatcher,
               paths_,
               suppression_,
               services.tester,
               services.imap_tester ? *services.imap_tester : *own_imap_tester_,
               services.random ? *services.random : system_random_source(),
               *log_,
               *presenter_,
               *errors_,
               *this,
               *this},
      settings_saves_(std::make_unique<SettingsSaves>(paths_.settings_file, *errors_, *this)),
      queue_(std::make_unique<QueueCommands>(context_, services.queue_writes)),
      campaigns_(std::make_unique<CampaignCommands>(context_, *queue_, *settings_saves_)),
      health_(std::make_unique<HealthCommands>(context_, services.corvane)),
      dashboard_(std::make_unique<DashboardCommands>(context_, *eligibility_)),
      dns_(std::make_unique<DnsCommands>(context_, services.dns)),
      results_(std::make_unique<ResultRecorder>(context_, queue_->saves(), *settings_saves_, *health_,
                                                [this] { dashboard_->after_send_result(); })),
      pass_(std::make_unique<SchedulerPass>(context_, *eligibility_, *results_, *health_, services.journal)),
      mailbox_events_(std::make_unique<MailboxEventsCommands>(context_)),
      mailbox_(std::make_unique<MailboxWatch>(context_, [this] { mailbox_events_->after_scan(); })),
      run_(std::make_unique<RunCommands>(context_, *pass_, *dns_, queue_->saves(), *mailbox_)),
      update_(std::make_unique<UpdateCommands>(context_, services.updates)),
      suppression_commands_(std::make_unique<SuppressionCommands>(context_)),
      domain_caps_(std::make_unique<DomainCapCommands>(context_)),
      help_(std::make_unique<HelpCommands>(context_)),
      review_(std::make_unique<ReviewCommands>(context_, *queue_)),
      accounts_(std::make_unique<AccountCommands>(context_)), import_(std::make_unique<AccountImport>(context_)) {
    // Every callback from here on reports through the log and a box instead of reaching the event loop.
    QPointer<ZizedideApp> self(this);
    // The handler is process-wide and can be called at a time when the controller is gone. The
    // QPointer turns null with the QObject, so such an error is dropped instead of reaching a dead
    // object.
    set_unexpected_error_handler([self](const std::exception_ptr& error) {
        if (self)
            self->_on_unexpected_error(error);
    });

    // The vault is passed in because loading can move a monitoring key out of the file;
    // key_moved_to_vault reports that, and the save below then rewrites the file.
    SettingsLoadResult loaded =
        load_settings_from(paths_.settings_file, paths_.default_csv, &services.vault, &services.clock);
    // Only the settings member is moved out. The load error, the warnings and the key flag stay in
    // loaded and are read further down. The settings must be in the shared state before the queue
    // load and the day reset, which get no arguments and work from that state.
    state_.settings = std::move(loaded.settings);
    const QueueCommands::StartupLoad queue_load = queue_->load_active_queue();
    const int recovered = queue_load.recovered;
    // Start enabled, Pause disabled: the scheduler is stopped after start-up.
    view.set_start_pause_enabled(true, false);

    // The returned names serve twice: a non-empty list makes the save below necessary, and the
    // same list is written to the log once the tables are drawn.
    const QStringList reset_names = eligibility_->reset_every_account();
    // A monitoring key just moved into the vault must not stay readable in the file until some later save.
    if (!reset_names.isEmpty() || loaded.key_moved_to_vault) {
        // An exception leaving a constructor would leave no controller at all, so a failed save is
        // reported here and start-up goes on. The write is made directly, not through
        // settings_saves_, so its failure is caught on the spot.
        try {
            save_settings_to(state_.settings, paths_.settings_file);
        } catch (...) {
            // The change stays in memory and reaches the file with the next successful save.
            _on_unexpected_error(std::current_exception());
        }
    }

    // Drawing comes after the queue load and the day reset, so the first picture already shows the
    // recovered rows and the reset counts.
    campaigns_->show_campaigns();
    mailbox_events_->read_today();
    _refresh_table();
    _refresh_accounts_table();
    _update_status_bar();
    _update_run_state();

    QStringList startup_boxes; // title, text pairs shown once the event loop runs
    if (!loaded.load_error.isEmpty()) {
        _log(QStringLiteral("WARNING: ") + loaded.load_error);
        startup_boxes << QStringLiteral("Settings file problem") << loaded.load_error;
    }
    // These warnings go to the log alone, unlike the load error above, which also gets a box.
    for (const QString& warning : loaded.warnings)
        _log(QStringLiteral("WARNING: ") + warning);
    if (!reset_names.isEmpty())
        _log(QStringLiteral("New day -- daily send caps reset for: %1.").arg(join_emails(reset_names)));
    _log(QStringLiteral("Loaded %1 rows from %2")
             .arg(QString::number(state_.queue.rows().size()), state_.settings.csv_path()));
    // A queue that cannot be read does not stop start-up. The problem is logged at once and also
    // kept for a box, since a queue that looks empty could be mistaken for a finished one.
    if (!state_.queue.load_error().isEmpty()) {
        const QString text =
            QStringLiteral("Couldn't read the queue file %1 (%2). Starting with an empty queue; the file was "
                           "left untouched.")
                .arg(state_.queue.active_path(), state_.queue.load_error());
        _log(QStringLiteral("WARNING: ") + text);
        startup_boxes << QStringLiteral("Queue file problem") << text;
    }
    if (!queue_load.overflow_lines.empty())
        _log(overflow_note(state_.queue.active_path(), queue_load.overflow_lines));
    if (recovered > 0) {
        _log(QStringLiteral(
                 "NOTE: recovered %1 row(s) that the sent ledger confirms were actually delivered but "
                 "were still marked something other than 'sent' in the CSV (likely an interrupted "
                 "save) -- corrected on load so they won't be sent again.")
                 .arg(QString::number(recovered)));
    }
    const QStringList eligible = campaigns_->eligible_accounts();
    _log(QStringLiteral("Active campaign: %1. Eligible sending accounts: %2")
             .arg(state_.settings.active_campaign(),
                  eligible.isEmpty() ? QStringLiteral("(none configured for this campaign)")
                                     : join_emails(eligible)));
    // Only a warning: the rest of start-up does not depend on the vault being available.
    if (!services.vault.available()) {
        _log(QStringLiteral("WARNING: the system credential vault is not available, so account passwords "
                            "cannot be saved or sent until it is."));
    }

    // With no problems no timer is started and the id stays 0, which the destructor reads as
    // nothing to cancel. The list is captured by value because the local one ends with the
    // constructor. The id is cleared before the first box, as the timer has fired by then. Titles
    // sit at even places with their text after them: with both problems the list has 4 entries,
    // and the loop shows 0 with 1, then 2 with 3.
    if (!startup_boxes.isEmpty()) {
        startup_box_timer_ = services.timers.start(500, [this, startup_boxes]() {
            startup_box_timer_ = 0;
            for (qsizetype i = 0; i + 1 < startup_boxes.size(); i += 2)
                context_.view.show_warning(startup_boxes[i], startup_boxes[i + 1]);
        });
    }
    // By now the state is loaded and the tables are filled, so whatever these two set off finds a
    // complete controller.
    update_->schedule_startup_check();
    dns_->start_up();
}

// The order matters. Settings writes end first, while the log and error report can still take a
// failure; settings_saves_ is null from then on, so nothing after it may call _save_settings_later
// or queue_writes_idle. The next pass, the mailbox watch and the pending box timer are then
// stopped while the families they call still exist, since the members are destroyed only after
// this body.
ZizedideApp::~ZizedideApp() {
    settings_saves_.reset();
    pass_->cancel_next_pass();
    mailbox_->stop();
    if (startup_box_timer_ != 0)
        context_.timers.cancel(startup_box_timer_);
    // Cleared last, so that errors raised by the steps above still have a handler.
    set_unexpected_error_handler({});
}

void ZizedideApp::on_start() {
    run_->on_start();
}

// Also reached through pause(), when a family stops the scheduler after a failure, so both ways
// have the same effect.
void ZizedideApp::on_pause() {
    run_->on_pause();
    // The running flag is read again after the call, so mailbox reading ends only when the
    // scheduler has really stopped.
    if (!state_.run.running())
        mailbox_->stop();
}

int ZizedideApp::mailbox_scans_running() const {
    return int(mailbox_->scanning().size());
}

void ZizedideApp::_check_for_update_on_startup() {
    update_->check_for_update_on_startup();
}

void ZizedideApp::on_check_updates() {
    update_->on_check_updates();
}

void ZizedideApp::_handle_update_info(const UpdateManifest& manifest, bool silent_if_up_to_date) {
    update_->handle_update_info(manifest, silent_if_up_to_date);
}

void ZizedideApp::_show_update_dialog(const UpdateManifest& manifest) {
    update_->show_update_dialog(manifest);
}

void ZizedideApp::_update_download_failed(const std::shared_ptr<UpdateWindow>& dialog, const QString& failure) {
    update_->update_download_failed(dialog, failure);
}

void ZizedideApp::_update_ready(const QString& path) {
    update_->update_ready(path);
}

// The answer is moved on, so the run commands alone hold it and can give it later, after asking
// the user.
void ZizedideApp::_on_close(Answer<bool> may_close) {
    run_->on_close(std::move(may_close));
}

void ZizedideApp::on_load_csv() {
    queue_->on_load_csv();
}

void ZizedideApp::on_reload_csv() {
    queue_->on_reload_csv();
}

void ZizedideApp::on_create_sample_csv() {
    queue_->on_create_sample_csv();
}

bool ZizedideApp::_load_csv_from_path(const QString& path) {
    return queue_->load_csv_from_path(path);
}

void ZizedideApp::on_open_add_message() {
    queue_->on_open_add_message();
}

bool ZizedideApp::_add_row_from_values(const QString& name, const QString& email, const QString& subject,
                                       const QString& body, const QString& preferred) {
    return queue_->add_row_from_values(name, email, subject, body, preferred);
}

void ZizedideApp::_on_queue_row_double_click(int key) {
    queue_->on_queue_row_double_click(key);
}

void ZizedideApp::on_edit_queue_row() {
    queue_->on_edit_queue_row();
}

void ZizedideApp::on_remove_queue_row() {
    queue_->on_remove_queue_row();
}

void ZizedideApp::on_add_account() {
    accounts_->on_add_account();
}

void ZizedideApp::on_remove_account() {
    accounts_->on_remove_account();
}

void ZizedideApp::on_toggle_account() {
    accounts_->on_toggle_account();
}

void ZizedideApp::on_edit_account() {
    accounts_->on_edit_account();
}

void ZizedideApp::on_import_accounts() {
    import_->on_import_accounts();
}

void ZizedideApp::on_suppress_selected() {
    suppression_commands_->on_suppress_selected();
}

void ZizedideApp::on_manage_suppression() {
    suppression_commands_->on_manage_suppression();
}

void ZizedideApp::on_set_mailing_address() {
    suppression_commands_->on_set_mailing_address();
}

void ZizedideApp::on_domain_caps() {
    domain_caps_->on_domain_caps();
}

void ZizedideApp::on_replies_and_bounces() {
    mailbox_events_->on_replies_and_bounces();
}

void ZizedideApp::on_campaign_selected(const QString& name) {
    campaigns_->on_campaign_selected(name);
}

void ZizedideApp::on_manage_campaigns() {
    campaigns_->on_manage_campaigns();
}

void ZizedideApp::on_getting_started() {
    help_->on_getting_started();
}

void ZizedideApp::on_troubleshoot() {
    help_->on_troubleshoot();
}

// Takes the account by non-const reference because the reset changes the record itself. Start-up
// uses reset_every_account for the same purpose across the list.
void ZizedideApp::_reset_daily_count_if_needed(SendingAccount& acct) {
    eligibility_->reset_daily_count_if_needed(acct);
}

bool ZizedideApp::_due_to_send(const SendingAccount& acct) const {
    return eligibility_->due_to_send(acct);
}

RowPtr ZizedideApp::_next_approved_row(const QString& account_email) {
    return eligibility_->next_approved_row(account_email);
}

void ZizedideApp::_tick() {
    pass_->tick();
}

// First of the two steps of a send: the request made here is what _dispatch_send takes over.
smtp_zorodi::SendRequest ZizedideApp::_prepare_send(const QueueRow& row, const SendingAccount& acct) {
    return pass_->prepare_send(row, acct);
}

// The request is moved, so the caller's copy must not be used afterwards. The attempt id goes
// along so that the result can be matched to its attempt.
void ZizedideApp::_dispatch_send(const RowPtr& row, const AccountPtr& acct,
                                 smtp_zorodi::SendRequest send_kwargs, std::int64_t attempt_id) {
    pass_->dispatch_send(row, acct, std::move(send_kwargs), attempt_id);
}

void ZizedideApp::_on_send_result(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendStatus status,
                                  const QString& message, std::int64_t attempt_id,
                                  smtp_zorodi::AccountFailure account_failure) {
    // The recorder was built with a callback to the dashboard's after_send_result, and with the
    // queue and settings saves, so one result can reach the file, the settings and the figures
    // from here.
    results_->on_send_result(row, acct, status, message, attempt_id, account_failure);
}

bool ZizedideApp::_save_rows_or_pause(const QString& context) {
    return results_->save_rows_or_pause(context);
}

// Hands over the whole settings as they stand at this call, not just what changed.
void ZizedideApp::_save_settings_later() {
    settings_saves_->save_later(state_.settings);
}

// The recorder and the run commands were given this same saves object, so the wait covers writes
// they asked for as well. Settings writes are not waited for.
void ZizedideApp::_after_queue_written(std::function<void()> then) {
    queue_->saves().when_idle(std::move(then));
}

// Both must be idle: with the queue file written but a settings write still running, this is
// false.
bool ZizedideApp::queue_writes_idle() const {
    return queue_->saves().idle() && settings_saves_->idle();
}

void ZizedideApp::_maybe_hint_corvane_on_error() {
    health_->maybe_hint_corvane_on_error();
}

// The DNS section is part of this tab, so the tab has to be built before the section is shown.
void ZizedideApp::_build_health_tab() {
    health_->build_tab();
    dns_->show();
}

// The title is not tested here; all three are told of the change and each decides whether it
// concerns it.
void ZizedideApp::_on_tab_changed(const QString& title) {
    health_->on_tab_changed(title);
    dashboard_->on_tab_changed(title);
    dns_->on_tab_changed(title);
}

void ZizedideApp::on_check_dns_now() {
    dns_->on_check_dns_now();
}

void ZizedideApp::on_dashboard_range(int days) {
    dashboard_->on_range_selected(days);
}

void ZizedideApp::on_export_dashboard_csv() {
    dashboard_->on_export_csv();
}

void ZizedideApp::_refresh_health_tab() {
    health_->refresh_tab();
}

void ZizedideApp::on_health_link_refresh(const QString& entered_key) {
    health_->on_link_refresh(entered_key);
}

void ZizedideApp::on_health_refresh_results() {
    health_->on_refresh_results();
}

void ZizedideApp::_apply_health_results(const std::vector<std::pair<QString, nlohmann::ordered_json>>& results) {
    health_->apply_results(results);
}

QStringList ZizedideApp::_zorodi_domains() const {
    return health_->domains();
}

// This presenter is also the context's shown state, so a redraw asked for here and one asked for
// by a family are the same. It draws from the shared state, so change the state first and call
// this afterwards.
void ZizedideApp::_update_status_bar() {
    presenter_->update_status_bar();
}

void ZizedideApp::_update_run_state() {
    presenter_->update_run_state();
}

void ZizedideApp::_refresh_table() {
    presenter_->refresh_table();
}

void ZizedideApp::_refresh_queue_row(const QueueRow& row) {
    presenter_->refresh_queue_row(row);
}

void ZizedideApp::on_approve_drafts() {
    review_->on_approve_drafts();
}

void ZizedideApp::on_resolve_unknown() {
    review_->on_resolve_unknown();
}

void ZizedideApp::_refresh_accounts_table() {
    presenter_->refresh_accounts_table();
}

void ZizedideApp::_refresh_account_row(const SendingAccount& acct) {
    presenter_->refresh_account_row(acct);
}

QString ZizedideApp::_next_send_label(const SendingAccount& acct) const {
    return presenter_->next_send_label(acct);
}

void ZizedideApp::_log(const QString& msg) {
    log_->log(msg);
}

// Errors arrive here from the process-wide handler and from the failed start-up save, and leave
// through the same report that the families use.
void ZizedideApp::_on_unexpected_error(const std::exception_ptr& error) {
    errors_->report(error);
}

} // namespace zorodi
