#pragma once

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/engine/scheduler_pass.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/store/queue_writer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>

namespace zorodi {

class AttemptJournal;
class Clock;
class CorvaneClient;
class CredentialVault;
class DnsResolver;
class ImapLoginTester;
class KeepAwake;
class RandomSource;
class SendDispatcher;
class TestSender;
class TimerService;

class AccountCommands;
class AccountImport;
class ActivityLog;
class CampaignCommands;
class DashboardCommands;
class DnsCommands;
class DomainCapCommands;
class Eligibility;
class HealthCommands;
class HelpCommands;
class MailboxEventsCommands;
class Presenter;
class QueueCommands;
class ResultRecorder;
class ReviewCommands;
class RunCommands;
class SchedulerPass;
class MailboxWatch;
class ErrorReport;
class SettingsSaves;
class UpdateCommands;
class UpdateService;
struct UpdateManifest;
class UpdateWindow;
class SuppressionCommands;

// The operating-system services the controller reaches through interfaces, so tests can fake each one.
struct AppServices {
    CredentialVault& vault;
    Clock& clock;
    TimerService& timers;
    KeepAwake& keep_awake;
    SendDispatcher& dispatcher;
    TestSender& tester; // the account forms' and the import's test sends
    UpdateService* updates = nullptr; // the self-update; none: no update is ever looked for
    CorvaneClient* corvane = nullptr;  // the monitoring service; none: one at the built-in address
    RandomSource* random = nullptr;    // the interval jitter's draws; none: system_random_source()
    DnsResolver* dns = nullptr;        // the DNS pre-flight's lookups; none: domains are never looked up
    QueueWriter::Timing queue_writes{}; // the background writes of the queue file
    // Commits each send's pending attempt; none: the pass commits it itself.
    AttemptJournal* journal = nullptr;
    // The account forms' IMAP login test; none: one on threads of the controller's own.
    ImapLoginTester* imap_tester = nullptr;
};

// The application controller: owns the settings, the rows of the active queue and the scheduler, all on
// the GUI thread. It reaches the window only through AppView and the system only through AppServices.
// Its face is the named operations below; the work behind each lives in one family of its own
// (eligibility, pass, results, presenter, and one per command family), all sharing the private state.
class ZizedideApp final : public QObject, private SchedulerPause {
    Q_OBJECT
public:
    static constexpr int PASS_INTERVAL_MS = SchedulerPass::PASS_INTERVAL_MS;

    // Start-up of the controller: loads the settings and the active queue, applies the day reset, fills the
    // tables and writes the start-up lines. The scheduler is stopped afterwards.
    ZizedideApp(AppView& view, const AppServices& services, const AppPaths& paths, QObject* parent = nullptr);
    ~ZizedideApp() override;

    ZizedideApp(const ZizedideApp&) = delete;
    ZizedideApp& operator=(const ZizedideApp&) = delete;

    // Commands.
    void on_start();
    void on_pause();

    // The self-update: the silent check that start-up sets off after 2,000 ms, "Check for updates...", the
    // decision to offer a version, the offer, a failed download and the wait for sends before installing.
    void _check_for_update_on_startup();
    void on_check_updates();
    void _handle_update_info(const UpdateManifest& manifest, bool silent_if_up_to_date);
    void _show_update_dialog(const UpdateManifest& manifest);
    void _update_download_failed(const std::shared_ptr<UpdateWindow>& dialog, const QString& failure);
    void _update_ready(const QString& path);
    // The main window's close request. While sends are in flight it asks first (default no). may_close is
    // answered once: true when the window may close, the keep-awake request then released. Sends still
    // out are abandoned, not waited for.
    void _on_close(Answer<bool> may_close);

    // The active queue file and its single messages.
    void on_load_csv();
    void on_reload_csv();
    void on_create_sample_csv();
    // Makes the file the active queue; the callers have made sure the scheduler is paused and idle. True
    // when it became the active queue; false after the failure was reported.
    bool _load_csv_from_path(const QString& path);
    void on_open_add_message();
    // The add form's button: true when the message was queued, false when the input was refused.
    bool _add_row_from_values(const QString& name, const QString& email, const QString& subject,
                              const QString& body, const QString& preferred);
    // A double click on the queue row with that key opens its message window; no key, nothing.
    void _on_queue_row_double_click(int key);
    void on_edit_queue_row();
    void on_remove_queue_row();

    // The sending accounts: add, remove, enable or disable, edit, and the bulk import from a CSV file.
    void on_add_account();
    void on_remove_account();
    void on_toggle_account();
    void on_edit_account();
    void on_import_accounts();

    // Draft approval and the resolution of unknown deliveries.
    void on_approve_drafts();
    void on_resolve_unknown();

    // The do-not-contact list and the business address.
    void on_suppress_selected();
    void on_manage_suppression();
    void on_set_mailing_address();
    // The "Domain caps" window: a daily cap per sending domain, set and cleared.
    void on_domain_caps();
    // The "Replies and bounces" window: what mailbox reading stored, newest first.
    void on_replies_and_bounces();

    // Campaigns: the selector's pick (name as shown) and the manager window.
    void on_campaign_selected(const QString& name);
    void on_manage_campaigns();

    // The built-in help windows.
    void on_getting_started();
    void on_troubleshoot();

    // Eligibility and row choice.
    void _reset_daily_count_if_needed(SendingAccount& acct);
    bool _due_to_send(const SendingAccount& acct) const;
    RowPtr _next_approved_row(const QString& account_email);

    // The pass and its steps.
    void _tick();
    smtp_zorodi::SendRequest _prepare_send(const QueueRow& row, const SendingAccount& acct);
    void _dispatch_send(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendRequest send_kwargs,
                        std::int64_t attempt_id);

    // Results. acct is the record picked at dispatch; the result is applied to the listed account with that
    // record's e-mail, or only to the picked record when no listed account has it any more.
    // account_failure: where an account error stopped the conversation (None for the other outcomes).
    void _on_send_result(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendStatus status,
                         const QString& message, std::int64_t attempt_id,
                         smtp_zorodi::AccountFailure account_failure);
    bool _save_rows_or_pause(const QString& context);
    // The settings saved in the background, for the save that comes with every send result; a failure
    // reaches _on_unexpected_error once the write is over.
    void _save_settings_later();
    // Runs then once the queue file's background writes are all done and answered, the window busy
    // meanwhile; at once when none is waiting.
    void _after_queue_written(std::function<void()> then);
    void _maybe_hint_corvane_on_error();

    // The Health Check tab. Both network commands answer later; until then their button is busy.
    void _build_health_tab();
    void _on_tab_changed(const QString& title);
    void _refresh_health_tab();
    void on_health_link_refresh(const QString& entered_key);
    void on_health_refresh_results();
    // results: each domain's domain-status result, in domain order.
    void _apply_health_results(const std::vector<std::pair<QString, nlohmann::ordered_json>>& results);
    QStringList _zorodi_domains() const;
    // The tab's DNS section: checks every sending domain's records in the background.
    void on_check_dns_now();
    void _update_status_bar();
    // The Sending section's line: "Stopped", or the time of the next pass while the scheduler runs.
    void _update_run_state();

    // The Dashboard tab: its range (7, 30 or 90 days) and "Export CSV..." of the daily figures.
    void on_dashboard_range(int days);
    void on_export_dashboard_csv();

    // Tables and the activity log.
    void _refresh_table();
    // After a change to this one row alone: the other rows are not visited.
    void _refresh_queue_row(const QueueRow& row);
    void _refresh_accounts_table();
    // After a change to this one account's record.
    void _refresh_account_row(const SendingAccount& acct);
    QString _next_send_label(const SendingAccount& acct) const;
    void _log(const QString& msg);

    // The application-wide handler of exceptions that escape a callback: the ERROR log line and the
    // "Something went wrong" box. The constructor installs it for the process.
    void _on_unexpected_error(const std::exception_ptr& error);

    // What the start-ups, the window and the tests may read; nothing here changes the state.
    bool is_running() const { return state_.run.running(); }
    int sends_in_flight() const { return state_.run.sends_in_flight(); }
    int mailbox_scans_running() const;
    bool is_account_in_flight(const QString& email) const { return state_.run.account_in_flight(email); }
    bool is_row_in_flight(const QueueRow& row) const { return state_.run.row_in_flight(&row); }
    const Settings& settings() const { return state_.settings; }
    std::size_t row_count() const { return state_.queue.rows().size(); }
    const QueueRow& row(std::size_t index) const { return *state_.queue.rows().at(index); }
    const QString& active_csv_path() const { return state_.queue.active_path(); }
    const QString& queue_load_error() const { return state_.queue.load_error(); }
    // No write of the queue file, the journal's outcome records or the settings is still on its way.
    bool queue_writes_idle() const;
    const AppPaths& paths() const { return paths_; }

private:
    // The families' Pause after a failure is the button's own.
    void pause() override { on_pause(); }

    const AppPaths paths_;
    ControllerState state_;
    SuppressionList suppression_;
    // The parts every family may use, made before the context that names them.
    std::unique_ptr<ActivityLog> log_;
    std::unique_ptr<ErrorReport> errors_;
    std::unique_ptr<Eligibility> eligibility_;
    std::unique_ptr<Presenter> presenter_;
    std::unique_ptr<ImapLoginTester> own_imap_tester_; // when the services bring none
    ControllerContext context_;
    // Joined first of all on the way out, so its failure still finds the controller.
    std::unique_ptr<SettingsSaves> settings_saves_;

    std::unique_ptr<QueueCommands> queue_;
    std::unique_ptr<CampaignCommands> campaigns_;
    std::unique_ptr<HealthCommands> health_;
    std::unique_ptr<DashboardCommands> dashboard_;
    std::unique_ptr<DnsCommands> dns_;
    std::unique_ptr<ResultRecorder> results_;
    std::unique_ptr<SchedulerPass> pass_;
    std::unique_ptr<MailboxEventsCommands> mailbox_events_;
    std::unique_ptr<MailboxWatch> mailbox_;
    std::unique_ptr<RunCommands> run_;
    std::unique_ptr<UpdateCommands> update_;
    std::unique_ptr<SuppressionCommands> suppression_commands_;
    std::unique_ptr<DomainCapCommands> domain_caps_;
    std::unique_ptr<HelpCommands> help_;
    std::unique_ptr<ReviewCommands> review_;
    std::unique_ptr<AccountCommands> accounts_;
    std::unique_ptr<AccountImport> import_;
    TimerService::TimerId startup_box_timer_ = 0;
};

} // namespace zorodi
