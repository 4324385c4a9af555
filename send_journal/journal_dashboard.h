#pragma once
// The figures the Dashboard tab draws, read from the journal in one consistent view.

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace send_journal {

// Attempts grouped as a person reads them. A pending attempt counts as unknown: either it is still out
// (for seconds) or its process died, and then it is an unknown delivery.
struct OutcomeCounts {
    long long accepted = 0;
    long long refused = 0; // the recipient was refused, permanently or for now
    long long errors = 0;  // the account or its server failed
    long long unknown = 0;

    long long total() const { return accepted + refused + errors + unknown; }
    bool operator==(const OutcomeCounts&) const = default;
};

struct DayFigures {
    QDate day;
    OutcomeCounts counts;
    bool operator==(const DayFigures&) const = default;
};

// account_email as the attempt stored it; domain lower case.
struct AccountFigures {
    QString account_email;
    OutcomeCounts counts;
    bool operator==(const AccountFigures&) const = default;
};
struct DomainFigures {
    QString domain;
    OutcomeCounts counts;
    bool operator==(const DomainFigures&) const = default;
};

struct MailboxDayFigures {
    QDate day;
    long long replies = 0;
    long long bounces = 0;
    bool operator==(const MailboxDayFigures&) const = default;
};

struct DashboardRange {
    QDate today;       // the local calendar day the figures end on
    int days = 30;     // how many days the daily figures cover, today included
    QString queue_path; // the list whose totals are asked for
};

struct DashboardFigures {
    std::vector<DayFigures> days;             // every day of the range, oldest first, empty ones included
    std::vector<AccountFigures> accounts_today; // accounts with attempts today, by address
    std::vector<DomainFigures> domains_week;    // the last 7 days, by domain
    // Replies and bounces per day of the range; nullopt when the journal holds no mailbox events at all.
    std::optional<std::vector<MailboxDayFigures>> mailbox_days;
    OutcomeCounts this_list;
    OutcomeCounts all_time;
    OutcomeCounts last_7_days;
};

// Days are the calendar dates of the attempts' local dispatch times, as the journal keeps them. nullopt
// when the journal cannot be read. The first call on an older journal file adds the table of daily
// totals these figures come from; after that no call reads the attempts themselves.
std::optional<DashboardFigures> dashboard_figures(const QString& db_path, const DashboardRange& range);

// The replies and bounces mailbox reading stored on one day, by the local time each was found, counted as
// the daily figures count them; nullopt when the journal cannot be read.
std::optional<MailboxDayFigures> mailbox_day_figures(const QString& db_path, const QDate& day);

} // namespace send_journal
