#pragma once
// What the Dashboard tab shows: four charts drawn from the send journal, each with its figures in words
// and as a table, so that a person who cannot see the bars reads the same numbers.

#include <QString>
#include <QStringList>

#include <vector>

namespace zorodi {

inline constexpr const char* DASHBOARD_TAB_TITLE = "Dashboard";
// The choices of the range control, in days.
inline constexpr int DASHBOARD_RANGES[] = {7, 30, 90};
inline constexpr int DASHBOARD_DEFAULT_DAYS = 30;

// What a set of bars stands for, which decides its colour.
enum class DashboardSeriesRole { Good, Refused, Failed, Unknown, Spare };

struct DashboardSeries {
    QString name;
    DashboardSeriesRole role = DashboardSeriesRole::Good;
    std::vector<double> values; // one per category
};

struct DashboardChart {
    QString title;       // also the chart's accessible name
    QString description; // every figure of the chart in words
    QStringList categories;
    std::vector<DashboardSeries> series;
    QString empty_text; // shown in place of the bars when there is nothing to draw; empty: draw
    QStringList table_headings;
    std::vector<QStringList> table_rows;
};

struct DashboardTab {
    int days = DASHBOARD_DEFAULT_DAYS;
    DashboardChart per_day;     // stacked bars by outcome
    DashboardChart per_account; // horizontal bars: accepted today against the rest of the cap
    DashboardChart per_domain;  // bars of the last 7 days
    DashboardChart mailbox;     // replies and bounces per day
    QString totals_line;
    QString problem; // why no figures could be read; empty when they were
};

} // namespace zorodi
