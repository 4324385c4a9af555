#pragma once

#include "zizedide_zorodi/scheduler/view/dashboard_view.h"

#include <QWidget>

#include <array>

class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace zorodi {

class LiveTextLabel;

// The Dashboard tab below its heading: the range control, "Show as table" and "Export CSV...", four charts
// (or the same figures as four tables) and the totals line. It draws what it is given and reports the
// range chosen and the export asked for.
class DashboardPanel final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardPanel(QWidget* parent = nullptr);

    void show_tab(const DashboardTab& tab);

signals:
    void rangeSelected(int days);
    void exportRequested();

private:
    struct ChartSlot {
        QLabel* caption = nullptr;
        QChartView* view = nullptr;
        LiveTextLabel* empty = nullptr; // stands in for the bars when there are none
        QLabel* table_caption = nullptr;
        QTableWidget* table = nullptr;
    };
    enum class Kind { StackedColumns, HorizontalStacked, Columns };

    QWidget* build_chart_frame(ChartSlot& slot, const QString& object_name);
    QWidget* build_table_section(ChartSlot& slot, const QString& object_name);
    void draw(ChartSlot& slot, const DashboardChart& chart, Kind kind);

    QComboBox* range_;
    QPushButton* as_table_;
    QPushButton* export_;
    QStackedWidget* pages_;
    LiveTextLabel* totals_;
    std::array<ChartSlot, 4> slots_; // per day, per account, per domain, replies and bounces
};

} // namespace zorodi
