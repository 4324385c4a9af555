#include "tests/support/fake_view.h"

#include <QRegularExpression>

void FakeView::append_log_line(const QString& line) {
    log_lines.append(line);
}

void FakeView::show_queue_table(const std::vector<zorodi::TableCells>& rows, const QString& attention) {
    queue_rows = rows;
    attention_line = attention;
    ++queue_redraws;
}

void FakeView::show_accounts_table(const std::vector<zorodi::TableCells>& rows, const QString& capacity) {
    account_rows = rows;
    capacity_line = capacity;
    ++account_redraws;
}

void FakeView::set_status_line(const QString& text) {
    status_line = text;
    status_history.append(text);
}

void FakeView::set_dashboard(const zorodi::DashboardTexts& texts) {
    dashboard = texts;
}

void FakeView::set_start_pause_enabled(bool start, bool pause) {
    start_enabled = start;
    pause_enabled = pause;
}

void FakeView::show_error(const QString& title, const QString& text) {
    boxes.push_back({QStringLiteral("error"), title, text});
}

void FakeView::show_warning(const QString& title, const QString& text) {
    boxes.push_back({QStringLiteral("warning"), title, text});
}

void FakeView::show_info(const QString& title, const QString& text) {
    boxes.push_back({QStringLiteral("info"), title, text});
}

void FakeView::set_campaigns(const QStringList& names, const QString& active) {
    campaigns = names;
    active_campaign = active;
}

void FakeView::set_csv_path(const QString& path) {
    csv_path = path;
}

void FakeView::ask_yes_no(const QString& title, const QString& text, zorodi::Answer<bool> answer) {
    boxes.push_back({QStringLiteral("question"), title, text});
    if (auto during = std::move(while_question_open)) {
        while_question_open = nullptr;
        during();
    }
    bool yes = false;
    if (!answers.empty()) {
        yes = answers.front();
        answers.pop_front();
    }
    answer(yes);
}

QStringList FakeView::messages() const {
    static const QRegularExpression stamp(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList out;
    for (QString line : log_lines)
        out.append(line.remove(stamp));
    return out;
}

QStringList FakeView::messages_starting(const QString& prefix) const {
    QStringList out;
    for (const QString& m : messages()) {
        if (m.startsWith(prefix))
            out.append(m);
    }
    return out;
}
