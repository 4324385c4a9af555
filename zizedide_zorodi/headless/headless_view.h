#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

namespace zorodi {

// The view of the headless runner: the activity log goes to standard output, message boxes to standard
// error, and every request that needs a person is printed and refused (no, or nothing chosen). Tables, the
// status line and the dashboard have nowhere to go.
class HeadlessView final : public AppView {
public:
    void append_log_line(const QString& line) override;
    bool asks_a_person() const override { return false; }
    void update_queue_table(const std::shared_ptr<const TableSource>&, const TableChange&) override {}
    void show_accounts_table(const std::vector<TableCells>&, const QString&,
                             const std::vector<QString>&) override {}
    void set_status_line(const QString&) override {}
    void set_dashboard(const DashboardTexts&) override {}
    void set_attention_line(const QString&) override {}
    void set_run_state(const QString&) override {}
    void set_start_pause_enabled(bool, bool) override {}
    void set_campaigns(const QStringList&, const QString&) override {}
    void set_csv_path(const QString&) override {}
    void show_error(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_info(const QString& title, const QString& text) override;
    void ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) override;
    void choose_file(const FileChooserRequest& request, Answer<std::optional<QString>> answer) override;
    void prompt_text(const TextPromptRequest& request, Answer<std::optional<QString>> answer) override;
    // The account forms and the tool windows keep the refusals of AppView.
};

} // namespace zorodi
