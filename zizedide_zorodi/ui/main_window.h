#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace zorodi {

class CommandColumn;
class DashboardPanel;
class HealthPanel;
class LiveTextLabel;
class TextTable;

// The commands of the main window whose buttons (or selector) are enabled one by one as they are
// wired. Start and Pause follow set_start_pause_enabled instead.
enum class WindowCommand {
    CampaignSelected,
    ManageCampaigns,
    LoadCsv,
    Reload,
    CreateSampleCsv,
    OpenAddMessage,
    SetMailingAddress,
    CheckUpdates,
    GettingStarted,
    Troubleshoot,
    AddAccount,
    ImportAccounts,
    RemoveAccount,
    ToggleAccount,
    EditAccount,
    RemoveQueueRow,
    SuppressSelected,
    ManageSuppression,
    DomainCaps,
    RepliesAndBounces,
    ApproveDrafts,
    ResolveUnknown,
};

// The main window: a view of the controller's state that reports the user's commands as signals.
// It computes no text of its own beyond the fixed labels.
class MainWindow : public QMainWindow, public AppView {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // AppView
    void append_log_line(const QString& line) override;
    void update_queue_table(const std::shared_ptr<const TableSource>& source,
                            const TableChange& change) override;
    // Whole rows at once, kept by the table, for a window that no controller feeds.
    void show_queue_table(const std::vector<TableCells>& rows, const QString& attention_line);
    void show_accounts_table(const std::vector<TableCells>& rows, const QString& capacity_line,
                             const std::vector<QString>& problems) override;
    // The same with no account-level failure on any row.
    void show_accounts_table(const std::vector<TableCells>& rows, const QString& capacity_line) {
        show_accounts_table(rows, capacity_line, {});
    }
    void set_status_line(const QString& text) override;
    void set_dashboard(const DashboardTexts& texts) override;
    void set_attention_line(const QString& text) override;
    void set_run_state(const QString& text) override;
    void set_start_pause_enabled(bool start_enabled, bool pause_enabled) override;
    void show_error(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_info(const QString& title, const QString& text) override;
    void ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) override;
    void choose_file(const FileChooserRequest& request, Answer<std::optional<QString>> answer) override;
    void prompt_text(const TextPromptRequest& request, Answer<std::optional<QString>> answer) override;
    // The update offer, the busy "Check for updates..." button, the box before the restart and the end.
    std::shared_ptr<UpdateWindow> open_update_dialog(UpdateDialogRequest request) override;
    void set_update_check_busy(bool busy) override;
    void show_info_then(const QString& title, const QString& text, std::function<void()> dismissed) override;
    void end_for_update() override;
    void open_add_account_form(const AddAccountRequest& request, const AccountFormServices& services,
                               Answer<std::optional<SendingAccount>> answer) override;
    void open_edit_account_form(const EditAccountRequest& request, const AccountFormServices& services,
                                Answer<std::optional<EditAccountResult>> answer) override;
    std::shared_ptr<ProgressWindow> open_progress_window(const QString& title,
                                                         std::function<void()> on_cancel) override;
    void open_add_message_form(AddMessageRequest request) override;
    std::shared_ptr<ToolWindow> open_message_window(MessageWindowRequest request) override;
    std::shared_ptr<ListWindow> open_resolve_window(ResolveWindowRequest request) override;
    std::shared_ptr<ListWindow> open_suppression_window(SuppressionWindowRequest request) override;
    std::shared_ptr<CampaignManagerWindow> open_campaign_manager(CampaignManagerRequest request) override;
    std::shared_ptr<PromptingListWindow> open_domain_caps_window(DomainCapsRequest request) override;
    std::shared_ptr<ListWindow> open_replies_and_bounces_window(RepliesAndBouncesRequest request) override;
    void open_help_window(HelpTopic topic, const QString& title, const QString& text) override;

    // Asked on every close request of the title bar; it answers, now or later, whether the window may
    // close. Without a handler the window closes.
    void set_close_handler(std::function<void(Answer<bool>)> may_close);

    void set_command_enabled(WindowCommand command, bool enabled);
    // The campaign selector's choices, in order, showing the active one; emits nothing.
    void set_campaigns(const QStringList& names, const QString& active) override;
    // The read-only queue-path entry.
    void set_csv_path(const QString& path) override;
    void set_queue_file_busy(bool busy) override;

    // Keys (list positions) of the selected rows; the commands use the first.
    std::optional<int> selected_account_key() const override;
    std::optional<int> selected_queue_key() const override;
    QList<int> selected_queue_keys() const override;

    QTabWidget* notebook() const { return notebook_; }
    // The "Corvane Health Check" page; its heading and subtitle are in place, its content goes below
    // them into health_tab_layout().
    QWidget* health_tab_page() const { return health_page_; }
    QVBoxLayout* health_tab_layout() const { return health_layout_; }
    // The tab's controls, placed into health_tab_layout().
    void set_health_key(const QString& key) override;
    void show_dashboard_tab(const DashboardTab& tab) override;
    void show_health_tab(const QString& link_status, const std::vector<HealthCard>& cards,
                         const QString& empty_text) override;
    void set_health_monitor_lines(const QString& domain, const QStringList& lines) override;
    void set_health_busy(HealthButton button, bool busy) override;
    void set_health_refresh_status(const QString& text) override;
    void show_dns_section(const QString& checked_text, const std::vector<HealthCard>& domains) override;
    void set_dns_busy(bool busy) override;

    // The maker's web service at "/" with the footer's referral query.
    static QUrl footer_url();
    // Where the window opens: at the size its content needs (natural), never below the default size nor
    // beyond the screen's available area, centred on that area.
    static QRect opening_geometry(const QSize& natural, const QRect& available);

    // The first show places the window at its opening geometry for what it holds by then.
    void setVisible(bool visible) override;

signals:
    void startRequested();
    void pauseRequested();
    void campaignSelected(const QString& name);
    void manageCampaignsRequested();
    void loadCsvRequested();
    void reloadRequested();
    void createSampleCsvRequested();
    void addMessageRequested();
    void repliesAndBouncesRequested();
    void setMailingAddressRequested();
    void domainCapsRequested();
    void checkUpdatesRequested();
    void gettingStartedRequested();
    void troubleshootRequested();
    void addAccountRequested();
    void importAccountsRequested();
    void removeAccountRequested();
    void toggleAccountRequested();
    void editAccountRequested();
    void removeQueueRowRequested();
    void suppressSelectedRequested();
    void manageSuppressionRequested();
    void approveDraftsRequested();
    void resolveUnknownRequested();
    // A double click on a queue row, with the row's key.
    void queueRowActivated(int key);
    // The notebook's selected tab changed; the title of the tab now shown.
    void tabChanged(const QString& title);
    // The Health Check tab's buttons; the key as typed in its entry.
    void healthLinkRefreshRequested(const QString& key);
    void healthRefreshResultsRequested();
    void dashboardRangeSelected(int days);
    void exportDashboardRequested();
    void dnsCheckRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The height at which every panel shows its named rows and lines.
    int natural_height() const;
    // The width at which every heading and fixed text of the accounts panel is whole, with the natural
    // height.
    QSize natural_size() const;
    void place_on_screen();
    int log_height_for_lines(int lines) const;
    void _fit_log_to_height(int available);
    void _apply_icon();
    void _style_notebook_tabs();
    void _build_ui();
    void _build_zorodi_tab(QWidget* parent);
    void _build_health_tab(QWidget* page);
    void _build_dashboard_tab(QWidget* page);
    QWidget* _build_command_column();
    QWidget* _build_accounts_panel();
    QWidget* _build_results_panel();
    QWidget* _build_queue_panel();
    QWidget* _build_log_panel();
    QWidget* _build_footer();
    QPushButton* _command_button(const QString& text, WindowCommand command, void (MainWindow::*signal)());

    QTabWidget* notebook_ = nullptr;
    QWidget* health_page_ = nullptr;
    QVBoxLayout* health_layout_ = nullptr;
    HealthPanel* health_panel_ = nullptr;
    DashboardPanel* dashboard_panel_ = nullptr;
    CommandColumn* command_column_ = nullptr;
    QComboBox* campaign_combo_ = nullptr;
    QLineEdit* csv_path_entry_ = nullptr;
    QPushButton* start_btn_ = nullptr;
    QPushButton* pause_btn_ = nullptr;
    LiveTextLabel* run_state_label_ = nullptr;
    LiveTextLabel* status_label_ = nullptr;
    TextTable* acct_tree_ = nullptr;
    QLabel* total_cap_label_ = nullptr;
    LiveTextLabel* stat_sent_today_ = nullptr;
    LiveTextLabel* stat_queued_ = nullptr;
    LiveTextLabel* stat_attention_ = nullptr;
    LiveTextLabel* stat_total_sent_ = nullptr;
    QLabel* results_detail_ = nullptr;
    LiveTextLabel* results_mailbox_ = nullptr;
    QLabel* attention_label_ = nullptr;
    TextTable* tree_ = nullptr;
    QLineEdit* queue_filter_ = nullptr;
    QPlainTextEdit* log_box_ = nullptr;
    QWidget* content_ = nullptr;
    QScrollArea* content_scroll_ = nullptr;
    QLabel* footer_link_ = nullptr;
    QMap<WindowCommand, QWidget*> command_widgets_;
    QList<QPointer<QWidget>> busy_disabled_; // what set_queue_file_busy turned off, to turn on again
    std::function<void(Answer<bool>)> may_close_;
    bool close_question_open_ = false;
    bool close_allowed_ = false;
    QSize placed_size_;
    bool shown_once_ = false;
};

} // namespace zorodi
