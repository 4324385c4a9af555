/*
 * Builds a panel of four slots, each with a chart card and a table of the same figures, and fills
 * them from a DashboardTab. The constructor puts the cards on page 0 and the tables on page 1 of
 * one stacked widget, and the two builders store their widgets in slots_, which draw relies on.
 * show_tab hands each slot to draw, which rebuilds chart and table together, so switching pages
 * needs no new data. The user's choices leave as rangeSelected and exportRequested.
 */
#include "zizedide_zorodi/ui/dashboard/dashboard_panel.h"

#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/widget_helpers.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedBarSeries>
#include <QStackedWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zorodi {

namespace {

constexpr int CHART_MIN_HEIGHT = 240;
constexpr int TABLE_HEIGHT = 220;
constexpr int ROTATE_LABELS_ABOVE = 10;
// Up to this many, the count axis shows every whole number.
constexpr double SMALL_COUNT_TOP = 5;

// Calm for what went out, the window's own attention red for failures, pale for room still left.
QColor role_color(DashboardSeriesRole role) {
    // The return after the switch answers a value outside the listed roles with the accent colour.
    switch (role) {
    case DashboardSeriesRole::Good:
        return QColor(QString::fromLatin1(COLOR_ACCENT));
    case DashboardSeriesRole::Refused:
        return QColor(0xD9, 0xA4, 0x41);
    case DashboardSeriesRole::Failed:
        return QColor(QString::fromLatin1(COLOR_ATTENTION));
    case DashboardSeriesRole::Unknown:
        return QColor(0x8A, 0x94, 0xA6);
    case DashboardSeriesRole::Spare:
        return QColor(0xD7, 0xDC, 0xE8);
    }
    return QColor(QString::fromLatin1(COLOR_ACCENT));
}

QString range_text(int days) {
    return QStringLiteral("Last %1 days").arg(days);
}

} // namespace

DashboardPanel::DashboardPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    QLabel* range_label = plain_label(QStringLiteral("Range:"), "Plain");
    range_ = new QComboBox;
    range_->setObjectName(QStringLiteral("dashboardRange"));
    // The day count travels as item data, so the visible text can change without touching the
    // signal: an entry for 30 reads "Last 30 days" and emits 30.
    for (int days : DASHBOARD_RANGES)
        range_->addItem(range_text(days), days);
    range_->setCurrentIndex(range_->findData(DASHBOARD_DEFAULT_DAYS));
    range_label->setBuddy(range_);
    as_table_ = new QPushButton(QStringLiteral("Show as table"));
    as_table_->setObjectName(QStringLiteral("dashboardAsTable"));
    as_table_->setCheckable(true);
    export_ = new QPushButton(QStringLiteral("Export CSV..."));
    export_->setObjectName(QStringLiteral("dashboardExport"));
    controls->addWidget(range_label);
    controls->addWidget(range_);
    controls->addSpacing(12);
    controls->addWidget(as_table_);
    controls->addWidget(export_);
    controls->addStretch(1);
    column->addLayout(controls);

    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("dashboardPages"));
    auto* charts = new QWidget;
    charts->setObjectName(QStringLiteral("dashboardCharts"));
    auto* grid = new QGridLayout(charts);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    const char* const names[] = {"perDay", "perAccount", "perDomain", "mailbox"};
    // Slots 0 to 3 land at (0,0), (0,1), (1,0) and (1,1). names is indexed alongside slots_, so a
    // further slot needs a further name.
    for (std::size_t i = 0; i < slots_.size(); ++i)
        grid->addWidget(build_chart_frame(slots_[i], QString::fromLatin1(names[i])), int(i / 2), int(i % 2));
    pages_->addWidget(charts);

    auto* tables = new QWidget;
    auto* tables_column = new QVBoxLayout(tables);
    tables_column->setContentsMargins(0, 0, 0, 0);
    tables_column->setSpacing(4);
    for (std::size_t i = 0; i < slots_.size(); ++i)
        tables_column->addWidget(build_table_section(slots_[i], QString::fromLatin1(names[i])));
    tables_column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardTables"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(tables);
    pages_->addWidget(scroll);
    column->addWidget(pages_, 1);

    auto* totals_row = new QHBoxLayout;
    QLabel* totals_caption = plain_label(QStringLiteral("Totals:"), "Plain");
    // This text stands until the first show_tab replaces it with the totals or a problem.
    totals_ = new LiveTextLabel(QStringLiteral("Totals"), QStringLiteral("Reading the send journal..."));
    set_style(totals_, "Plain");
    totals_->setObjectName(QStringLiteral("dashboardTotals"));
    totals_->setWordWrap(true);
    totals_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    totals_row->addWidget(totals_caption, 0, Qt::AlignTop);
    totals_row->addWidget(totals_, 1);
    column->addLayout(totals_row);

    // activated fires only when the user picks an entry, not when show_tab sets the index, so
    // showing a tab cannot ask for another one.
    connect(range_, &QComboBox::activated, this, [this](int index) {
        emit rangeSelected(range_->itemData(index).toInt());
    });
    // The indices follow the order of the addWidget calls above: charts first, tables second.
    connect(as_table_, &QPushButton::toggled, this, [this](bool on) { pages_->setCurrentIndex(on ? 1 : 0); });
    connect(export_, &QPushButton::clicked, this, &DashboardPanel::exportRequested);
}

// Creates the caption, chart view and empty text of a slot. The slot only points at them: adding
// them to the layout makes the frame their parent, and the frame deletes them. It must have run
// for a slot before draw uses it.
QWidget* DashboardPanel::build_chart_frame(ChartSlot& slot, const QString& object_name) {
    auto* frame = new QFrame;
    set_style(frame, "Card");
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    slot.caption = plain_label(QString(), "Card");
    slot.caption->setFont(font_base_bold());
    slot.view = new QChartView;
    slot.view->setObjectName(object_name + QStringLiteral("Chart"));
    slot.view->setRenderHint(QPainter::Antialiasing);
    slot.view->setMinimumHeight(CHART_MIN_HEIGHT);
    // The chart is a picture: its figures reach the keyboard and screen readers through its description
    // and through the tables.
    slot.view->setFocusPolicy(Qt::NoFocus);
    slot.view->setFrameShape(QFrame::NoFrame);
    slot.view->setBackgroundBrush(QColor(QString::fromLatin1(COLOR_CARD)));
    slot.view->chart()->setBackgroundVisible(false);
    slot.view->chart()->legend()->setAlignment(Qt::AlignBottom);
    slot.view->chart()->setBackgroundRoundness(0);
    slot.view->chart()->setMargins(QMargins(4, 4, 4, 4));
    slot.empty = new LiveTextLabel(QString());
    set_style(slot.empty, "CardSub");
    slot.empty->setObjectName(object_name + QStringLiteral("Empty"));
    slot.empty->setWordWrap(true);
    slot.empty->setAlignment(Qt::AlignCenter);
    // The same minimum height as the view, so a card does not shrink when the text takes the place
    // of the chart.
    slot.empty->setMinimumHeight(CHART_MIN_HEIGHT);
    // Hidden explicitly, since both widgets share the layout and would otherwise appear together
    // before the first draw.
    slot.empty->hide();
    layout->addWidget(slot.caption);
    layout->addWidget(slot.view, 1);
    layout->addWidget(slot.empty, 1);
    return frame;
}

QWidget* DashboardPanel::build_table_section(ChartSlot& slot, const QString& object_name) {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(2);
    slot.table_caption = plain_label(QString(), "Plain");
    slot.table_caption->setFont(font_base_bold());
    slot.table = new QTableWidget;
    slot.table->setObjectName(object_name + QStringLiteral("Table"));
    slot.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    slot.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    slot.table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab then moves on to the next widget instead of walking through the cells; the arrow keys
    // still move inside the table.
    slot.table->setTabKeyNavigation(false);
    slot.table->verticalHeader()->hide();
    slot.table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    slot.table->horizontalHeader()->setStretchLastSection(true);
    // A table with more rows than fit scrolls within itself, while the surrounding scroll area
    // moves over the four sections.
    slot.table->setFixedHeight(TABLE_HEIGHT);
    slot.table_caption->setBuddy(slot.table);
    layout->addWidget(slot.table_caption);
    layout->addWidget(slot.table);
    return section;
}

// Replaces everything a slot shows. Series and axes are created anew on each call, so nothing of
// the previous data survives, and the table is filled even when the chart gives way to the empty
// text.
void DashboardPanel::draw(ChartSlot& slot, const DashboardChart& chart, Kind kind) {
    slot.caption->setText(chart.title);
    slot.table_caption->setText(chart.title);
    slot.view->setAccessibleName(chart.title);
    slot.view->setAccessibleDescription(chart.description);
    slot.table->setAccessibleName(chart.title);

    QChart* c = slot.view->chart();
    c->removeAllSeries();
    // A removed axis is handed back to us; the series go with the chart.
    for (QAbstractAxis* axis : c->axes()) {
        // axes() returned a list of its own, so taking an axis out of the chart does not disturb
        // the loop.
        c->removeAxis(axis);
        delete axis;
    }
    // Either an explanation or a lack of categories hides the chart. In the second case the text
    // may itself be empty.
    const bool empty = !chart.empty_text.isEmpty() || chart.categories.isEmpty();
    slot.view->setVisible(!empty);
    slot.empty->setVisible(empty);
    slot.empty->setAccessibleName(chart.title);
    slot.empty->setText(chart.empty_text);

    if (!empty) {
        QAbstractBarSeries* series = nullptr;
        switch (kind) {
        case Kind::StackedColumns:
            series = new QStackedBarSeries;
            break;
        case Kind::HorizontalStacked:
            series = new QHorizontalStackedBarSeries;
            break;
        case Kind::Columns:
            series = new QBarSeries;
            break;
        }
        const bool horizontal = kind == Kind::HorizontalStacked;
        // Horizontal bars are drawn from the bottom up; reversed, they read in list order from the top.
        QStringList labels = chart.categories;
        // The values of each series are reversed in the same way below, so bar and label stay
        // paired. That holds only if a series has one value per category: labels a, b, c with
        // values 1, 2 become c, b, a with 2, 1, and the 2 lands on c.
        if (horizontal)
            std::reverse(labels.begin(), labels.end());
        double highest = 0.0;
        std::vector<double> stacked(std::size_t(labels.size()), 0.0);
        for (const DashboardSeries& data : chart.series) {
            auto* set = new QBarSet(data.name);
            set->setColor(role_color(data.role));
            // An outline in the fill colour keeps lines from showing between the parts of a
            // stacked bar.
            set->setBorderColor(set->color());
            std::vector<double> values = data.values;
            if (horizontal)
                std::reverse(values.begin(), values.end());
            for (std::size_t i = 0; i < values.size(); ++i) {
                set->append(values[i]);
                // Guards the sums against a series that is longer than the category list.
                if (i < stacked.size())
                    stacked[i] += values[i];
                highest = std::max(highest, values[i]);
            }
            series->append(set);
        }
        // Stacked bars reach the sum of their parts, side by side bars only the largest value.
        // With 3 and 4 in one category the axis must reach 7 when stacked and 4 when not.
        if (kind != Kind::Columns)
            highest = stacked.empty() ? 0.0 : *std::max_element(stacked.begin(), stacked.end());
        c->addSeries(series);
        auto* categories = new QBarCategoryAxis;
        categories->append(labels);
        auto* values = new QValueAxis;
        values->setLabelFormat(QStringLiteral("%d"));
        // The figures are counts: a small range gets one tick per whole number, since nice numbers would
        // step by fractions that the whole-number labels show as "0, 0, 0, 1".
        const double top = std::ceil(std::max(1.0, highest));
        if (top <= SMALL_COUNT_TOP) {
            values->setRange(0, top);
            // Both ends carry a tick, hence one more than the top: a top of 3 gives 0, 1, 2, 3.
            values->setTickCount(int(top) + 1);
        } else {
            values->setRange(0, top);
            // Has to follow setRange, because it rounds the range already set and picks the tick
            // count for it.
            values->applyNiceNumbers();
        }
        // Ten columns keep level labels, eleven turn them upright. Without truncation the whole
        // name stays readable.
        if (!horizontal && labels.size() > ROTATE_LABELS_ABOVE) {
            categories->setLabelsAngle(-90);
            categories->setTruncateLabels(false);
        }
        // The category axis lies along the foot of upright columns and on the left of horizontal
        // bars; the value axis takes the other side. Series and axes must be in the chart before
        // attachAxis can join them.
        c->addAxis(categories, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
        c->addAxis(values, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
        series->attachAxis(categories);
        series->attachAxis(values);
    }

    // Drops the old items and headings but keeps the dimensions, which are therefore set again
    // before the new cells go in. The table takes ownership of each item.
    slot.table->clear();
    slot.table->setColumnCount(int(chart.table_headings.size()));
    slot.table->setHorizontalHeaderLabels(chart.table_headings);
    slot.table->setRowCount(int(chart.table_rows.size()));
    for (std::size_t r = 0; r < chart.table_rows.size(); ++r) {
        for (qsizetype col = 0; col < chart.table_rows[r].size(); ++col)
            slot.table->setItem(int(r), int(col), new QTableWidgetItem(chart.table_rows[r][col]));
    }
}

// Shows one complete set of figures. The kinds are fixed by slot: days stack upwards, accounts
// stack sideways, domains and mailbox figures stand side by side.
void DashboardPanel::show_tab(const DashboardTab& tab) {
    {
        // The index follows the data here and is not a choice of the user, so the box emits
        // nothing in this block.
        const QSignalBlocker quiet(range_);
        // findData returns -1 for a day count that is not offered; the maximum turns that into the
        // first entry instead of a blank box.
        range_->setCurrentIndex(std::max(0, range_->findData(tab.days)));
    }
    draw(slots_[0], tab.per_day, Kind::StackedColumns);
    draw(slots_[1], tab.per_account, Kind::HorizontalStacked);
    draw(slots_[2], tab.per_domain, Kind::Columns);
    draw(slots_[3], tab.mailbox, Kind::Columns);
    // A problem takes the place of the totals and blocks the export, but the charts are still
    // drawn from what the tab holds.
    totals_->setText(tab.problem.isEmpty() ? tab.totals_line : tab.problem);
    export_->setEnabled(tab.problem.isEmpty());
}

} // namespace zorodi
