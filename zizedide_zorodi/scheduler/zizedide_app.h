#pragma once

#include "send_journal/queue_row.h"
#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/platform/timer_service.h"
#include "zizedide_zorodi/scheduler/app_view.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/settings.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_set>
#include <vector>

namespace zorodi {

class Clock;
class CredentialVault;
class KeepAwake;
class SendDispatcher;

// The operating-system services the controller reaches through interfaces, so tests can fake each one.
struct AppServices {
    CredentialVault& vault;
    Clock& clock;
    TimerService& timers;
    KeepAwake& keep_awake;
    SendDispatcher& dispatcher;
};

using RowPtr = std::shared_ptr<QueueRow>;

// The application controller: owns the settings, the rows of the active queue and the scheduler, all on
// the GUI thread. It reaches the window only through AppView and the system only through AppServices.
class ZizedideApp final : public QObject {
    Q_OBJECT
public:
    static constexpr int PASS_INTERVAL_MS = 60000;

    // Start-up of the controller: loads the settings and the active queue, applies the day reset, fills the
    // tables and writes the start-up lines. The scheduler is stopped afterwards.
    ZizedideApp(AppView& view, const AppServices& services, const AppPaths& paths, QObject* parent = nullptr);
    ~ZizedideApp() override;

    ZizedideApp(const ZizedideApp&) = delete;
    ZizedideApp& operator=(const ZizedideApp&) = delete;

    // Commands.
    void on_start();
    void on_pause();
    // The main window's close request. While sends are in flight it asks first (default no); true when the
    // window may close, the keep-awake request then released. Sends still out are abandoned, not waited for.
    bool _on_close();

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
    void _on_send_result(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendStatus status,
                         const QString& message, std::int64_t attempt_id);
    bool _save_rows_or_pause(const QString& context);
    void _maybe_hint_corvane_on_error();
    void _update_status_bar();

    // Tables and the activity log.
    void _refresh_table();
    void _refresh_accounts_table();
    QString _next_send_label(const SendingAccount& acct) const;
    void _log(const QString& msg);

    // The application-wide handler of exceptions that escape a callback: the ERROR log line and the
    // "Something went wrong" box. The constructor installs it for the process.
    void _on_unexpected_error(const std::exception_ptr& error);

    const AppPaths& paths() const { return paths_; }
    AppView& view() { return view_; }

    // State owned by the GUI thread.
    Settings settings;
    QString active_csv_path;
    std::vector<RowPtr> rows;
    QStringList queue_extra_headings; // the active file's own columns, written back with every save
    bool running = false;
    TimerService::TimerId after_id = 0;                    // 0: no pass pending
    QSet<QString> _inflight_accounts;                      // e-mails exactly as stored
    std::unordered_set<const QueueRow*> _inflight_row_ids; // identities; each is kept alive by its send
    // The reason the active queue file could not be read at start-up; empty when it loaded.
    QString queue_load_error;

private:
    std::vector<QueueRow> row_values() const;
    void arm_next_pass();
    bool account_in_active_campaign(const SendingAccount& acct, const QString& campaign) const;

    AppView& view_;
    CredentialVault& vault_;
    Clock& clock_;
    TimerService& timers_;
    KeepAwake& keep_awake_;
    SendDispatcher& dispatcher_;
    AppPaths paths_;
    SuppressionList suppression_;
    bool hint_shown_ = false;
    TimerService::TimerId startup_box_timer_ = 0;
    // The queue table of the previous refresh; a cell is replaced only when its row's text changed.
    std::vector<TableCells> queue_cells_;
};

} // namespace zorodi
