#pragma once

#include "send_journal/journal_dashboard.h"
#include "zizedide_zorodi/scheduler/view/dashboard_view.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace zorodi {

// One sending account as the per-account chart shows it, taken from the settings on the GUI thread.
struct DashboardAccount {
    QString email;
    int daily_cap = 0;
    QString status; // "Enabled", "Disabled", "Outside window", "Cap reached", "Needs test"
};

// The tab from the journal's figures: the bars, their figures in words and as tables. accounts: the
// listed accounts in list order; domains: their sending domains, so that a domain without sends this week
// still shows.
DashboardTab dashboard_tab(const send_journal::DashboardFigures& figures,
                           const std::vector<DashboardAccount>& accounts, const QStringList& domains, int days);

// The tab when the journal could not be read.
DashboardTab unreadable_dashboard_tab(const QString& journal_path, int days);

// The daily figures as a CSV file: a heading row, then one row per day, oldest first.
QByteArray dashboard_daily_csv(const DashboardChart& per_day, const DashboardChart& mailbox);

} // namespace zorodi
