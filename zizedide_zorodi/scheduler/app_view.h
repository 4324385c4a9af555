#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zorodi {

// The four counters and the detail line of the results panel.
struct DashboardTexts {
    QString sent_today;
    QString queued;
    QString attention;
    QString total_sent;
    QString detail;
};

// One table row: the cell texts in column order, keyed by its position in the underlying list.
using TableCells = QStringList;

// What the controller needs of a window. The desktop window implements it with widgets; the headless
// runner prints; tests record. Every call comes from the GUI thread. Questions and message boxes are
// modal and keep the event loop running, so anything may happen while they are open.
class AppView {
public:
    virtual ~AppView() = default;

    // One finished activity-log line (timestamp already applied; continuation lines have none).
    virtual void append_log_line(const QString& line) = 0;

    virtual void show_queue_table(const std::vector<TableCells>& rows, const QString& attention_line) = 0;
    virtual void show_accounts_table(const std::vector<TableCells>& rows, const QString& capacity_line) = 0;

    virtual void set_status_line(const QString& text) = 0;
    virtual void set_dashboard(const DashboardTexts& texts) = 0;
    virtual void set_start_pause_enabled(bool start_enabled, bool pause_enabled) = 0;

    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    virtual void show_info(const QString& title, const QString& text) = 0;
    // Default answer no.
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
};

} // namespace zorodi
