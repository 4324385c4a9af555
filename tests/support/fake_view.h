#pragma once

#include "zizedide_zorodi/scheduler/app_view.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

// Records everything the controller shows and answers its questions from a script. A test can run a
// callback while a question is open, the way the event loop runs timers and results under a modal box.
class FakeView final : public zorodi::AppView {
public:
    struct Box {
        QString kind; // "error", "warning", "info" or "question"
        QString title;
        QString text;
    };

    void append_log_line(const QString& line) override;
    void show_queue_table(const std::vector<zorodi::TableCells>& rows,
                          const QString& attention_line) override;
    void show_accounts_table(const std::vector<zorodi::TableCells>& rows,
                             const QString& capacity_line) override;
    void set_status_line(const QString& text) override;
    void set_dashboard(const zorodi::DashboardTexts& texts) override;
    void set_start_pause_enabled(bool start_enabled, bool pause_enabled) override;
    void set_campaigns(const QStringList& names, const QString& active) override;
    void set_csv_path(const QString& path) override;
    void show_error(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_info(const QString& title, const QString& text) override;
    void ask_yes_no(const QString& title, const QString& text, zorodi::Answer<bool> answer) override;

    // The log lines as shown, and the same without their "[YYYY-MM-DD HH:MM:SS] " prefix.
    QStringList log_lines;
    QStringList messages() const;
    // Messages that start with prefix.
    QStringList messages_starting(const QString& prefix) const;
    int count_starting(const QString& prefix) const { return int(messages_starting(prefix).size()); }

    std::vector<zorodi::TableCells> queue_rows;
    QString attention_line;
    std::vector<zorodi::TableCells> account_rows;
    QString capacity_line;
    int queue_redraws = 0;
    int account_redraws = 0;
    QString status_line;
    QStringList status_history;
    zorodi::DashboardTexts dashboard;
    QStringList campaigns;
    QString active_campaign;
    QString csv_path;
    bool start_enabled = true;
    bool pause_enabled = false;
    std::vector<Box> boxes;

    // Answers for the next questions, oldest first; no answer left means "no".
    std::deque<bool> answers;
    // Runs once while the next question is open.
    std::function<void()> while_question_open;
};
