#pragma once

#include "tests/support/fake_domain_caps_window.h"
#include "tests/support/fake_list_window.h"
#include "tests/support/fake_manager_windows.h"
#include "tests/support/fake_progress_window.h"
#include "tests/support/fake_tool_window.h"
#include "tests/support/fake_update_window.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Records everything the controller shows and answers its questions from a script. A test can run a
// callback while a question or dialog is open, the way the event loop runs timers and results while a
// window waits for the person, or hold the answers back and release them later.
class FakeView final : public zorodi::AppView {
public:
    struct Box {
        QString kind; // "error", "warning", "info" or "question"
        QString title;
        QString text;
    };
    // A request that waits for a person, other than a question.
    struct Request {
        QString kind; // "choose_file", "prompt_text", "add_account", "edit_account", "add_message", ...
        QString title;
        QString text; // the prompt's label, the edited account's address
    };

    void append_log_line(const QString& line) override;
    // Keeps every row's cells, read at once, and the change the controller named.
    void update_queue_table(const std::shared_ptr<const zorodi::TableSource>& source,
                            const zorodi::TableChange& change) override;
    void show_accounts_table(const std::vector<zorodi::TableCells>& rows, const QString& capacity_line,
                             const std::vector<QString>& problems) override;
    void set_status_line(const QString& text) override;
    void set_dashboard(const zorodi::DashboardTexts& texts) override;
    void set_attention_line(const QString& text) override { attention_line = text; }
    void set_run_state(const QString& text) override { run_state = text; }
    void set_start_pause_enabled(bool start_enabled, bool pause_enabled) override;
    void set_campaigns(const QStringList& names, const QString& active) override;
    void set_csv_path(const QString& path) override;
    std::optional<int> selected_account_key() const override { return selected_account; }
    std::optional<int> selected_queue_key() const override {
        return selected_queue.isEmpty() ? std::nullopt : std::optional<int>(selected_queue.first());
    }
    QList<int> selected_queue_keys() const override { return selected_queue; }
    void show_error(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_info(const QString& title, const QString& text) override;
    void ask_yes_no(const QString& title, const QString& text, zorodi::Answer<bool> answer) override;
    void choose_file(const zorodi::FileChooserRequest& request,
                     zorodi::Answer<std::optional<QString>> answer) override;
    void prompt_text(const zorodi::TextPromptRequest& request,
                     zorodi::Answer<std::optional<QString>> answer) override;
    void open_add_account_form(const zorodi::AddAccountRequest& request,
                               const zorodi::AccountFormServices& services,
                               zorodi::Answer<std::optional<zorodi::SendingAccount>> answer) override;
    void open_edit_account_form(const zorodi::EditAccountRequest& request,
                                const zorodi::AccountFormServices& services,
                                zorodi::Answer<std::optional<zorodi::EditAccountResult>> answer) override;
    void open_add_message_form(zorodi::AddMessageRequest request) override;
    std::shared_ptr<zorodi::ToolWindow> open_message_window(zorodi::MessageWindowRequest request) override;
    std::shared_ptr<zorodi::UpdateWindow> open_update_dialog(zorodi::UpdateDialogRequest request) override;
    void set_update_check_busy(bool busy) override { update_check_busy.push_back(busy); }
    void set_queue_file_busy(bool busy) override { queue_file_busy.push_back(busy); }
    // Recorded as an "info" box; dismissed as the scripted answers are (hold_answers holds it).
    void show_info_then(const QString& title, const QString& text, std::function<void()> dismissed) override;
    void end_for_update() override { ++ended_for_update; }
    std::shared_ptr<zorodi::ListWindow> open_resolve_window(zorodi::ResolveWindowRequest request) override;
    std::shared_ptr<zorodi::ListWindow> open_suppression_window(zorodi::SuppressionWindowRequest request) override;
    std::shared_ptr<zorodi::CampaignManagerWindow>
    open_campaign_manager(zorodi::CampaignManagerRequest request) override;
    std::shared_ptr<zorodi::PromptingListWindow>
    open_domain_caps_window(zorodi::DomainCapsRequest request) override;
    std::shared_ptr<zorodi::ListWindow>
    open_replies_and_bounces_window(zorodi::RepliesAndBouncesRequest request) override;
    void open_help_window(zorodi::HelpTopic topic, const QString& title, const QString& text) override;
    void set_health_key(const QString& key) override { health_key = key; }
    void show_health_tab(const QString& link_status, const std::vector<zorodi::HealthCard>& cards,
                         const QString& empty_text) override {
        health_link_status = link_status;
        health_cards = cards;
        health_empty_text = cards.empty() ? empty_text : QString();
    }
    void set_health_monitor_lines(const QString& domain, const QStringList& lines) override {
        for (zorodi::HealthCard& card : health_cards)
            card.lines = card.domain == domain ? lines : card.lines;
    }
    void set_health_busy(zorodi::HealthButton button, bool busy) override {
        (button == zorodi::HealthButton::LinkRefresh ? health_link_busy : health_refresh_busy).push_back(busy);
    }
    void set_health_refresh_status(const QString& text) override { health_refresh_status = text; }
    void show_dns_section(const QString& checked_text, const std::vector<zorodi::HealthCard>& domains) override {
        dns_checked_text = checked_text;
        dns_domains = domains;
    }
    void set_dns_busy(bool busy) override { dns_busy.push_back(busy); }
    bool asks_a_person() const override { return person_present; }
    std::shared_ptr<zorodi::ProgressWindow> open_progress_window(const QString& title,
                                                                 std::function<void()> on_cancel) override;
    void show_dashboard_tab(const zorodi::DashboardTab& tab) override { dashboard_tabs.push_back(tab); }

    // Answers held back while hold_answers is set, oldest first; each gives its scripted answer.
    int held_count() const { return int(held_.size()); }
    void release_next();
    void release_all();

    // The log lines as shown, and the same without their "[YYYY-MM-DD HH:MM:SS] " prefix.
    QStringList log_lines;
    QStringList messages() const;
    // Messages that start with prefix.
    QStringList messages_starting(const QString& prefix) const;
    int count_starting(const QString& prefix) const { return int(messages_starting(prefix).size()); }

    std::vector<std::shared_ptr<FakeUpdateWindow>> update_windows; // every offer opened, in order
    QList<bool> update_check_busy;                                 // every busy / not busy, in order
    QList<bool> queue_file_busy;                                   // likewise, while queue writes finish
    int ended_for_update = 0;
    bool offers_update_dialog = true; // false: no offer can be opened, as in the headless runner
    std::vector<zorodi::TableCells> queue_rows;
    std::vector<zorodi::TableChange> queue_changes; // one per update, in order
    std::vector<std::shared_ptr<FakeListWindow>> resolve_windows;
    std::vector<std::shared_ptr<FakeProgressWindow>> progress_windows;
    std::vector<std::shared_ptr<FakeSuppressionWindow>> suppression_windows;
    std::vector<std::shared_ptr<FakeCampaignManager>> campaign_managers;
    std::vector<std::shared_ptr<FakeDomainCapsWindow>> domain_caps_windows;
    std::vector<std::shared_ptr<FakeRepliesWindow>> replies_windows;
    struct HelpWindow {
        zorodi::HelpTopic topic;
        QString title;
        QString text;
    };
    std::vector<HelpWindow> help_windows;
    // The Health Check tab as drawn; the busy lists hold every busy / not busy of each button, in order.
    QString health_key;
    QString health_link_status;
    std::vector<zorodi::HealthCard> health_cards;
    QString health_empty_text;
    QString health_refresh_status;
    QList<bool> health_link_busy;
    QList<bool> health_refresh_busy;
    std::vector<zorodi::DashboardTab> dashboard_tabs; // every Dashboard tab drawn, in order
    // The DNS section as drawn, and every busy / not busy of "Check DNS now", in order.
    QString dns_checked_text;
    std::vector<zorodi::HealthCard> dns_domains;
    QList<bool> dns_busy;
    bool person_present = true; // false: questions are replaced by warnings, as in the headless runner
    QString attention_line;
    std::vector<zorodi::TableCells> account_rows;
    std::vector<QString> account_problems; // one per account row, empty where its Status names none
    QString capacity_line;
    QString run_state;
    int queue_redraws = 0;
    int account_redraws = 0;
    QString status_line;
    QStringList status_history;
    zorodi::DashboardTexts dashboard;
    QStringList campaigns;
    QString active_campaign;
    QString csv_path;
    // What the person has selected in the tables; set by the test.
    std::optional<int> selected_account;
    QList<int> selected_queue;
    bool start_enabled = true;
    bool pause_enabled = false;
    std::vector<Box> boxes;

    // Answers for the next questions, oldest first; no answer left means "no".
    std::deque<bool> answers;
    // Runs once while the next question is open.
    std::function<void()> while_question_open;

    // Every chooser, prompt and form, in order, and the requests as given.
    std::vector<Request> requests;
    std::vector<zorodi::FileChooserRequest> file_requests;
    std::vector<zorodi::TextPromptRequest> prompt_requests;
    std::vector<zorodi::AddAccountRequest> add_account_requests;
    std::vector<zorodi::EditAccountRequest> edit_account_requests;

    // Answers for the next choosers, prompts and forms, oldest first; nullopt, or none left, is a cancel.
    std::deque<std::optional<QString>> file_answers;
    std::deque<std::optional<QString>> prompt_answers;
    std::deque<std::optional<zorodi::SendingAccount>> add_account_answers;
    std::deque<std::optional<zorodi::EditAccountResult>> edit_account_answers;
    // The add-message forms opened, still open until the test calls their on_add; and the message windows,
    // each with its request (the save callback) and the window the controller was handed.
    std::vector<zorodi::AddMessageRequest> add_message_forms;
    std::vector<zorodi::MessageWindowRequest> message_requests;
    std::vector<std::shared_ptr<FakeToolWindow>> message_windows;
    // Runs once while the next chooser, prompt or form is open.
    std::function<void()> while_dialog_open;
    // Questions, choosers, prompts and forms wait for release_next()/release_all() instead of answering.
    bool hold_answers = false;

private:
    void answer_request(std::function<void()> give_answer);
    std::deque<std::function<void()>> held_;
};
