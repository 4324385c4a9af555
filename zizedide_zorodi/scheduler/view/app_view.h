#pragma once

#include "zizedide_zorodi/scheduler/view/dashboard_view.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/store/queue_row.h"
#include "zizedide_zorodi/store/sending_account.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorodi {

class CredentialVault;
class TestSender;

// The four counters and the detail line of the results panel.
struct DashboardTexts {
    QString sent_today, queued, attention, total_sent, detail;
};

// One table row: the cell texts in column order, keyed by its position in the underlying list.
using TableCells = QStringList;

// A table's cells, read one at a time as the view draws them, so a window keeps no copy of a long list.
// Rows are keyed by position, as for whole lists.
class TableSource {
public:
    virtual ~TableSource() = default;
    virtual int row_count() const = 0;
    virtual int column_count() const = 0;
    virtual QString cell(int row, int column) const = 0;
    // The whole text of a problem that the cell names in short; empty when it names none.
    virtual QString problem(int /*row*/, int /*column*/) const { return {}; }
};

// Which rows differ from what the view showed after its previous update.
struct TableChange {
    enum class Kind { None, Reset, RowsChanged, RowsInserted, RowsRemoved };
    Kind kind = Kind::Reset;
    int first = 0; // the first row concerned
    int count = 0; // how many rows from there
};

// Every row of a source, for views that want whole lists.
inline std::vector<TableCells> all_cells(const TableSource& source) {
    std::vector<TableCells> rows(static_cast<std::size_t>(source.row_count()));
    for (int row = 0; row < source.row_count(); ++row) {
        for (int column = 0; column < source.column_count(); ++column)
            rows[static_cast<std::size_t>(row)].append(source.cell(row, column));
    }
    return rows;
}

// Every request that waits for a person answers through a callback, later, on the GUI thread (a fake view
// may answer at once, inside the call). Nothing spins an event loop of its own while it waits, so passes,
// send results and timers go on; a continuation therefore checks again whatever it relies on. A window
// closed without an answer answers "nothing" (false / nullopt); at process exit an answer may never come.
template <class T> using Answer = std::function<void(T)>;

struct FileChooserRequest {
    enum class Mode { OpenExisting, Save };
    Mode mode = Mode::OpenExisting;
    QString title;
    QString filter; // "CSV files (*.csv)"
    QString start_folder;
    QString proposed_name;  // Save only: "contacts.csv"
    QString default_suffix; // Save only, without the dot: "csv"
};

struct TextPromptRequest {
    QString title;
    QString label;
    QString initial_text;
};

// What the account forms need besides their inputs: the vault they write the password to, and the
// sender that carries their test send off the GUI thread.
struct AccountFormServices {
    CredentialVault& vault;
    TestSender& tester;
};

struct AddAccountRequest {
    int suggested_stagger = 0;
    QSet<QString> existing_addresses; // trimmed, lower case
    QStringList campaign_names;
};

struct EditAccountRequest {
    SendingAccount account;
    QStringList campaign_names;
};

struct EditAccountResult {
    QString host;
    int port = 0;
    int daily_cap = 0;
    double interval_hours = 0.0;
    int stagger_minutes = 0;
    QString campaign;
    SendWindowFields send_window; // as shown when OK was pressed
    // Whether the days, window or zone differ from what the form first showed: a stored window that
    // cannot be read is replaced only then, never by the form's guess at it.
    bool send_window_edited = false;
    int interval_jitter_minutes = 0;
    QString dkim_selector;         // trimmed; empty: the DNS check tries the usual selectors
    bool settings_changed = false; // _settings_changed
    bool retested_ok = false;      // _retested_ok
    // The newly typed password, empty to keep the stored one. The controller writes it to the vault only
    // once it applies the edit, so an edit it drops never leaves an untested password behind.
    QString new_password;
    // The number fields (account_field names) whose stored value cannot be read and that the person left as
    // the form showed them: the record keeps those as they are rather than take the form's stand-in.
    QStringList kept_unreadable_fields;
};

// What the add-message form's button hands over, as typed.
struct NewMessageValues {
    QString name;
    QString email;
    QString subject;
    QString body;
    QString preferred_account;
};
struct AddMessageRequest {
    // True when the message was queued: the form then closes; otherwise it stays open with its contents.
    std::function<bool(const NewMessageValues& values)> on_add;
};

// A non-modal window the controller keeps a handle to. The handle outlives the window: once the person
// has closed it, is_open() is false and every call does nothing.
class ToolWindow {
public:
    virtual ~ToolWindow() = default;
    virtual bool is_open() const = 0;
    virtual void raise() = 0;
    virtual void close() = 0;
    // Boxes and questions shown over this window instead of the main window.
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_info(const QString& title, const QString& text) = 0;
    virtual void ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) = 0;
};

struct MessageEdit {
    QString subject;
    QString body;
    QString preferred_account;
};
struct MessageWindowRequest {
    QString title; // "Message -- {email}"
    QueueRow row;  // shown as it is now
    std::function<void(ToolWindow& window, const MessageEdit& edit)> on_save;
};

class ListWindow : public ToolWindow {
public:
    // The rows shown, keyed by position; an error text shown in place of the list when not empty.
    virtual void set_rows(const std::vector<TableCells>& rows, const QString& error = {}) = 0;
};

struct ResolveWindowRequest {
    enum class Action { Refresh, MarkSent, ResetApproved };
    std::function<void(ListWindow& window, Action action, const QList<int>& keys)> on_action;
};

struct SuppressionWindowRequest {
    enum class Action { Add, Remove };
    std::function<void(ListWindow& window, Action action, const QString& text, const QList<int>& keys)>
        on_action;
};

// A list window with prompts of its own, which stand over it.
class PromptingListWindow : public ListWindow {
public:
    virtual void prompt_text(const TextPromptRequest& request, Answer<std::optional<QString>> answer) = 0;
};

// The campaign manager: a list of the campaigns, keyed by position, with its own prompts and file chooser
// over it.
class CampaignManagerWindow : public PromptingListWindow {
public:
    virtual void choose_file(const FileChooserRequest& request, Answer<std::optional<QString>> answer) = 0;
};

struct CampaignManagerRequest {
    enum class Action { Add, Remove };
    std::function<void(CampaignManagerWindow& window, Action action, const QList<int>& keys)> on_action;
};

// The sending domains with their caps, keyed by position.
struct DomainCapsRequest {
    enum class Action { SetCap, ClearCap };
    // keys: the selected rows, in table order.
    std::function<void(PromptingListWindow& window, Action action, const QList<int>& keys)> on_action;
};

enum class HelpTopic { GettingStarted, Troubleshooting };

// One domain's card on the Health Check tab: its monitor lines in display order.
struct HealthCard {
    QString domain;
    QStringList lines;
};
enum class HealthButton { LinkRefresh, RefreshResults };

// The offer of a newer version, non-modal over the main window. Its boxes stand over it.
class UpdateWindow : public ToolWindow {
public:
    virtual void set_progress_text(const QString& text) = 0;
    virtual void set_buttons_enabled(bool enabled) = 0;
};

struct UpdateDialogRequest {
    enum class Choice { RemindLater, SkipVersion, UpdateNow };
    QString version;         // the version offered
    QString current_version; // this build's
    QString notes;           // left out when empty
    std::function<void(UpdateWindow& window, Choice choice)> on_choice;
};

// A window that shows how far a long piece of background work has come, with a Cancel button. The handle
// outlives the window; after close() every call does nothing.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void set_progress(const QString& text, int done, int total) = 0;
    virtual void close() = 0;
};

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
