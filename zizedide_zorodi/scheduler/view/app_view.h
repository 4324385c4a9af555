#pragma once
// The window as the controller sees it. Each feature's requests have a header of their own.

#include "zizedide_zorodi/scheduler/view/account_view.h"
#include "zizedide_zorodi/scheduler/view/campaign_view.h"
#include "zizedide_zorodi/scheduler/view/contacts_view.h"
#include "zizedide_zorodi/scheduler/view/dashboard_view.h"
#include "zizedide_zorodi/scheduler/view/health_view.h"
#include "zizedide_zorodi/scheduler/view/mailbox_view.h"
#include "zizedide_zorodi/scheduler/view/queue_view.h"
#include "zizedide_zorodi/scheduler/view/results_view.h"
#include "zizedide_zorodi/scheduler/view/update_view.h"
#include "zizedide_zorodi/scheduler/view/view_basics.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorodi {

// What the controller needs of a window. The desktop window implements it with widgets; the headless
// runner prints; tests record and answer from a script. Every call comes from the GUI thread. A view
// that has no way to ask a person refuses the requests that need one: that is what the defaults do.
class AppView {
public:
    virtual ~AppView() = default;

    // One finished activity-log line (timestamp already applied; continuation lines have none).
    virtual void append_log_line(const QString& line) = 0;
    // Whether a person is there to answer questions; where nobody is, a warning is logged instead of a
    // question that would only be answered no.
    virtual bool asks_a_person() const { return true; }

    // The queue table reads its cells from source for as long as the source lives; change names the rows
    // that differ since the previous update. Every update clears the selection.
    virtual void update_queue_table(const std::shared_ptr<const TableSource>& source,
                                    const TableChange& change) = 0;
    // problems: one per row, the whole text of the account-level failure its Status cell names, empty
    // where the cell names none; such a cell is drawn in the error colour with the text as its tooltip.
    virtual void show_accounts_table(const std::vector<TableCells>& rows, const QString& capacity_line,
                                     const std::vector<QString>& problems) = 0;
    virtual void set_status_line(const QString& text) = 0;
    virtual void set_dashboard(const DashboardTexts& texts) = 0;
    // The queue panel's line about what waits for a person; empty: nothing does.
    virtual void set_attention_line(const QString& text) = 0;
    // The Sending section's line under Start and Pause.
    virtual void set_run_state(const QString& text) = 0;
    virtual void set_start_pause_enabled(bool start_enabled, bool pause_enabled) = 0;
    // The campaign selector's choices in order, showing the active one, and the active queue's path.
    virtual void set_campaigns(const QStringList& names, const QString& active) = 0;
    virtual void set_csv_path(const QString& path) = 0;
    // While a command or the close waits for the queue file's last writes: the window shows it is busy
    // and offers no other switch of the queue file until they are done.
    virtual void set_queue_file_busy(bool /*busy*/) {}

    // The table rows the person has selected, by their keys (positions in the lists); the commands act on
    // the first. A view without tables has no selection.
    virtual std::optional<int> selected_account_key() const { return std::nullopt; }
    virtual std::optional<int> selected_queue_key() const { return std::nullopt; }
    virtual QList<int> selected_queue_keys() const { return {}; }

    // Message boxes over the main window. They do not wait for the person.
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    virtual void show_info(const QString& title, const QString& text) = 0;

    // A yes/no question, default answer no.
    virtual void ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) = 0;

    // Modal requests; each answers exactly once, nullopt when the person cancels.
    virtual void choose_file(const FileChooserRequest&, Answer<std::optional<QString>> answer) {
        answer(std::nullopt);
    }
    virtual void prompt_text(const TextPromptRequest&, Answer<std::optional<QString>> answer) {
        answer(std::nullopt);
    }
    virtual void open_add_account_form(const AddAccountRequest&, const AccountFormServices&,
                                       Answer<std::optional<SendingAccount>> answer) {
        answer(std::nullopt);
    }
    virtual void open_edit_account_form(const EditAccountRequest&, const AccountFormServices&,
                                        Answer<std::optional<EditAccountResult>> answer) {
        answer(std::nullopt);
    }

    // The form that queues one message; the rest of the application waits until it closes.
    virtual void open_add_message_form(AddMessageRequest) {}

    // Non-modal windows; nullptr when this view has none to offer.
    virtual std::shared_ptr<ToolWindow> open_message_window(MessageWindowRequest) { return nullptr; }
    virtual std::shared_ptr<ListWindow> open_resolve_window(ResolveWindowRequest) { return nullptr; }
    virtual std::shared_ptr<ListWindow> open_suppression_window(SuppressionWindowRequest) { return nullptr; }
    // Modal over the main window, but it answers through its callbacks like every other window.
    virtual std::shared_ptr<CampaignManagerWindow> open_campaign_manager(CampaignManagerRequest) {
        return nullptr;
    }
    virtual std::shared_ptr<PromptingListWindow> open_domain_caps_window(DomainCapsRequest) {
        return nullptr;
    }
    virtual std::shared_ptr<ListWindow> open_replies_and_bounces_window(RepliesAndBouncesRequest) {
        return nullptr;
    }
    virtual void open_help_window(HelpTopic, const QString& /*title*/, const QString& /*text*/) {}

    // The Health Check tab; a view without one ignores all of it. The key entry shows key masked.
    virtual void set_health_key(const QString& /*key*/) {}
    // The link-status line and one card per domain; without cards, empty_text stands in their place.
    virtual void show_health_tab(const QString& /*link_status*/, const std::vector<HealthCard>& /*cards*/,
                                 const QString& /*empty_text*/) {}
    virtual void set_health_monitor_lines(const QString& /*domain*/, const QStringList& /*lines*/) {}
    // A busy button is disabled; "Link / Refresh" then reads "Checking..." until its answer.
    virtual void set_health_busy(HealthButton /*button*/, bool /*busy*/) {}
    virtual void set_health_refresh_status(const QString& /*text*/) {}
    // The tab's DNS section: the line beside "Check DNS now" and each sending domain's lines. While a check
    // runs, "Check DNS now" is disabled and reads "Checking...".
    virtual void show_dns_section(const QString& /*checked_text*/, const std::vector<HealthCard>& /*domains*/) {}
    virtual void set_dns_busy(bool /*busy*/) {}
    // Modal over the main window without waiting for it; on_cancel runs once when the person cancels or
    // closes it, never after close(). nullptr: this view shows no progress, and the work cannot be cancelled.
    virtual std::shared_ptr<ProgressWindow> open_progress_window(const QString& /*title*/,
                                                                 std::function<void()> /*on_cancel*/) {
        return nullptr;
    }

    // The Dashboard tab's charts, figures and totals; a view without the tab ignores them.
    virtual void show_dashboard_tab(const DashboardTab& /*tab*/) {}

    // The update offer; nullptr when this view cannot offer one (the headless runner).
    virtual std::shared_ptr<UpdateWindow> open_update_dialog(UpdateDialogRequest) { return nullptr; }
    // While a manual update check runs, "Check for updates..." is disabled and reads "Checking...".
    virtual void set_update_check_busy(bool /*busy*/) {}
    // An information box over the main window that calls dismissed once the person has closed it.
    virtual void show_info_then(const QString& title, const QString& text, std::function<void()> dismissed) {
        show_info(title, text);
        dismissed();
    }
    // Closes the main window without the close question and ends the event loop with exit code 0: the
    // update's hand-off waits for this process to end.
    virtual void end_for_update() {}
};

} // namespace zorodi
