/*
 * Turns the journal's figures and the account list into what the Dashboard tab displays: four
 * charts, each with bars, a table and a sentence in words, plus a line of totals. Each chart has a
 * builder of its own that walks its figures once and fills bars, table rows and running sums
 * together, so the three forms agree. dashboard_tab calls the builders; unreadable_dashboard_tab
 * gives the same four charts holding only a problem text. The CSV export works from the finished
 * tables rather than the journal, so it repeats what the charts were given. Nothing here keeps
 * state between calls.
 */
#include "zizedide_zorodi/scheduler/commands/dashboard_texts.h"

#include "zizedide_zorodi/store/csv_writer.h"

#include <QLocale>

#include <algorithm>
#include <map>

namespace zorodi {

namespace {

using send_journal::OutcomeCounts;

// Used both as series names and as table headings, so a bar's name and its column in the table
// read the same.
const QString ACCEPTED = QStringLiteral("Accepted");
const QString REFUSED = QStringLiteral("Recipient refused");
const QString ERRORS = QStringLiteral("Account or server error");
const QString UNKNOWN = QStringLiteral("Unknown");

// Takes long long so that the int-sized and wider counts go through one function, and gives plain
// digits without group separators, which also suits the CSV cells.
QString n(long long value) {
    return QString::number(value);
}

// "1 bounce", "2 bounces".
QString count_of(long long value, const char* one, const char* many) {
    return n(value) + QLatin1Char(' ') + QString::fromLatin1(value == 1 ? one : many);
}

// The C locale keeps month names in English whatever the system language is, to match the English
// sentences around them. The year is left out, so this form is for bars and descriptions; tables
// use iso_day.
QString day_label(const QDate& day) {
    return QLocale::c().toString(day, QStringLiteral("MMM d"));
}

// Year, month, day in digits: unlike day_label it is unambiguous across years and sorts correctly
// as text, which matters once the rows are exported.
QString iso_day(const QDate& day) {
    return day.toString(Qt::ISODate);
}

// Refused and failed attempts among all of them, as "2.5%"; "--" when there were none.
QString error_rate(const OutcomeCounts& counts) {
    // Guards the division below. A domain without attempts shows "--" rather than "0.0%", which
    // would read as a perfect record.
    if (counts.total() == 0)
        return QStringLiteral("--");
    // The conversion to double comes before the division, so fractions survive: 1 refused and 0
    // errors out of 40 attempts gives 100.0 * 1 / 40 = 2.5, shown as "2.5%".
    const double rate = 100.0 * double(counts.refused + counts.errors) / double(counts.total());
    return QString::number(rate, 'f', 1) + QLatin1Char('%');
}

QString outcome_words(const OutcomeCounts& counts) {
    // All four values go into one arg() call, which replaces the markers in a single pass; text
    // put in for one marker is not searched for further markers.
    return QStringLiteral("%1 accepted, %2 recipient refused, %3, %4 unknown")
        .arg(n(counts.accepted), n(counts.refused),
             count_of(counts.errors, "account or server error", "account or server errors"), n(counts.unknown));
}

QString totals_words(const QString& caption, const OutcomeCounts& counts) {
    return QStringLiteral("%1: %2 accepted of %3 attempts").arg(caption, n(counts.accepted), n(counts.total()));
}

DashboardChart per_day_chart(const send_journal::DashboardFigures& figures, int days) {
    DashboardChart chart;
    chart.title = QStringLiteral("Sends per day");
    chart.table_headings = {QStringLiteral("Day"), ACCEPTED, REFUSED, ERRORS, UNKNOWN, QStringLiteral("Total")};
    std::vector<double> accepted, refused, errors, unknown;
    OutcomeCounts sum;
    // Points into figures.days, which outlives this function, so no copy is needed. Stays null as
    // long as no day has an attempt.
    const send_journal::DayFigures* busiest = nullptr;
    for (const send_journal::DayFigures& day : figures.days) {
        chart.categories << day_label(day.day);
        accepted.push_back(double(day.counts.accepted));
        refused.push_back(double(day.counts.refused));
        errors.push_back(double(day.counts.errors));
        unknown.push_back(double(day.counts.unknown));
        sum.accepted += day.counts.accepted;
        sum.refused += day.counts.refused;
        sum.errors += day.counts.errors;
        sum.unknown += day.counts.unknown;
        // The strict comparison lets the earlier day win a tie: totals of 3, 7, 7 name the second
        // day. Days without attempts are passed over, so they never become the busiest.
        if (day.counts.total() > 0 && (!busiest || day.counts.total() > busiest->counts.total()))
            busiest = &day;
        chart.table_rows.push_back({iso_day(day.day), n(day.counts.accepted), n(day.counts.refused),
                                    n(day.counts.errors), n(day.counts.unknown), n(day.counts.total())});
    }
    chart.series = {{ACCEPTED, DashboardSeriesRole::Good, accepted},
                    {REFUSED, DashboardSeriesRole::Refused, refused},
                    {ERRORS, DashboardSeriesRole::Failed, errors},
                    {UNKNOWN, DashboardSeriesRole::Unknown, unknown}};
    // Must come before the description below, which dereferences busiest: with a sum above zero at
    // least one day had attempts and set it. The series and the table rows are already filled
    // here, so an empty range still carries its days with zeros.
    if (sum.total() == 0) {
        chart.empty_text = QStringLiteral("No sends in the last %1 days.").arg(days);
        chart.description = chart.empty_text;
        return chart;
    }
    chart.description = QStringLiteral("Last %1 days: %2 -- %3. Busiest day: %4 with %5.")
                            .arg(QString::number(days), count_of(sum.total(), "send attempt", "send attempts"),
                                 outcome_words(sum),
                                 day_label(busiest->day), n(busiest->counts.total()));
    return chart;
}

// Shows the listed accounts first, in list order, then the addresses that sent today but are no
// longer listed. Each match is taken out of the map, so what remains after the first loop is
// exactly that second group.
DashboardChart per_account_chart(const send_journal::DashboardFigures& figures,
                                 const std::vector<DashboardAccount>& accounts) {
    DashboardChart chart;
    chart.title = QStringLiteral("Per account today");
    chart.table_headings = {QStringLiteral("Account"), QStringLiteral("Accepted today"),
                            QStringLiteral("Daily cap"), QStringLiteral("Status")};
    // Added up rather than assigned, so several entries for one address end up in a single bar.
    // The lookup below is an exact match, upper and lower case included.
    std::map<QString, long long> accepted; // by address, as the attempts stored it
    for (const send_journal::AccountFigures& account : figures.accounts_today)
        accepted[account.account_email] += account.counts.accepted;

    std::vector<double> done, left;
    QStringList words;
    // The one place that appends to categories, both series, the table and the words, so index i
    // means the same account in all of them. cap is text because an unlisted account has no cap to
    // show.
    auto add = [&](const QString& email, long long sent, const QString& cap, long long room, const QString& status) {
        chart.categories << email;
        done.push_back(double(sent));
        // A cap lowered during the day can leave less than nothing: cap 50 with 60 sent gives a
        // room of -10, drawn as 0. With 12 sent the bar is 38.
        left.push_back(double(std::max(0LL, room)));
        chart.table_rows.push_back({email, n(sent), cap, status});
        words << QStringLiteral("%1 %2 of %3 accepted (%4)").arg(email, n(sent), cap, status);
    };
    for (const DashboardAccount& account : accounts) {
        const auto it = accepted.find(account.email);
        const long long sent = it == accepted.end() ? 0 : it->second;
        if (it != accepted.end())
            accepted.erase(it);
        add(account.email, sent, QString::number(account.daily_cap), account.daily_cap - sent, account.status);
    }
    // Sends today from an account removed since: they went out all the same.
    for (const auto& [email, sent] : accepted) {
        // An unlisted address appears only if something was accepted; refused or failed attempts
        // alone do not bring it back. Its room of 0 draws no spare bar.
        if (sent > 0)
            add(email, sent, QStringLiteral("--"), 0, QStringLiteral("Not in the list"));
    }
    chart.series = {{QStringLiteral("Accepted today"), DashboardSeriesRole::Good, done},
                    {QStringLiteral("Left of daily cap"), DashboardSeriesRole::Spare, left}};
    if (chart.categories.isEmpty()) {
        chart.empty_text = QStringLiteral("No sending accounts yet.");
        chart.description = chart.empty_text;
    } else {
        chart.description = QStringLiteral("Today: ") + words.join(QStringLiteral("; ")) + QLatin1Char('.');
    }
    return chart;
}

DashboardChart per_domain_chart(const send_journal::DashboardFigures& figures, const QStringList& domains) {
    DashboardChart chart;
    chart.title = QStringLiteral("Per sending domain, last 7 days");
    chart.table_headings = {QStringLiteral("Domain"), ACCEPTED, REFUSED, ERRORS, UNKNOWN,
                            QStringLiteral("Error rate")};
    // The map sorts the domains by name, and bars, rows and words all follow that order.
    std::map<QString, OutcomeCounts> by_domain;
    // Indexing alone creates an entry with zero counts, so a domain without sends gets its row.
    // The journal's counts then replace that entry or add a domain not in the list.
    for (const QString& domain : domains)
        by_domain[domain.toLower()];
    for (const send_journal::DomainFigures& domain : figures.domains_week)
        by_domain[domain.domain] = domain.counts;

    std::vector<double> accepted, failed;
    QStringList words;
    long long attempts = 0;
    for (const auto& [domain, counts] : by_domain) {
        chart.categories << domain;
        accepted.push_back(double(counts.accepted));
        // Refusals and errors share one bar here, while unknown outcomes are in neither bar. The
        // table keeps all of them apart, so the bars of a domain may add up to less than its
        // attempts.
        failed.push_back(double(counts.refused + counts.errors));
        attempts += counts.total();
        chart.table_rows.push_back({domain, n(counts.accepted), n(counts.refused), n(counts.errors),
                                    n(counts.unknown), error_rate(counts)});
        words << QStringLiteral("%1 %2 accepted, error rate %3").arg(domain, n(counts.accepted), error_rate(counts));
    }
    chart.series = {{ACCEPTED, DashboardSeriesRole::Good, accepted},
                    {QStringLiteral("Refused or failed"), DashboardSeriesRole::Failed, failed}};
    // Tests attempts, not whether by_domain is empty: listed domains are present even without
    // sends, and the chart then keeps their zero rows beside the empty text.
    if (attempts == 0) {
        chart.empty_text = QStringLiteral("No sends in the last 7 days.");
        chart.description = chart.empty_text;
    } else {
        chart.description = QStringLiteral("Last 7 days: ") + words.join(QStringLiteral("; ")) + QLatin1Char('.');
    }
    return chart;
}

DashboardChart mailbox_chart(const send_journal::DashboardFigures& figures, int days) {
    DashboardChart chart;
    chart.title = QStringLiteral("Replies and bounces per day");
    chart.table_headings = {QStringLiteral("Day"), QStringLiteral("Replies"), QStringLiteral("Bounces")};
    // No value means that nothing has been recorded, which differs from days that are all zero.
    // This path leaves table_rows empty, and dashboard_daily_csv then omits the two mailbox
    // columns.
    if (!figures.mailbox_days) {
        chart.empty_text = QStringLiteral("No replies or bounces recorded yet. They are counted here once a "
                                          "sending account's mailbox is read: see \"Replies, bounces and "
                                          "unsubscribe mails\" in Troubleshooting.");
        chart.description = chart.empty_text;
        return chart;
    }
    std::vector<double> replies, bounces;
    long long reply_sum = 0, bounce_sum = 0;
    for (const send_journal::MailboxDayFigures& day : *figures.mailbox_days) {
        chart.categories << day_label(day.day);
        replies.push_back(double(day.replies));
        bounces.push_back(double(day.bounces));
        reply_sum += day.replies;
        bounce_sum += day.bounces;
        chart.table_rows.push_back({iso_day(day.day), n(day.replies), n(day.bounces)});
    }
    chart.series = {{QStringLiteral("Replies"), DashboardSeriesRole::Good, replies},
                    {QStringLiteral("Bounces"), DashboardSeriesRole::Failed, bounces}};
    chart.description =
        QStringLiteral("Last %1 days: %2, %3.")
            .arg(QString::number(days), count_of(reply_sum, "reply", "replies"), count_of(bounce_sum, "bounce", "bounces"));
    // Unlike the early return above, the rows and series stay and the description still says "0
    // replies, 0 bounces"; only the empty text is added.
    if (reply_sum + bounce_sum == 0)
        chart.empty_text = QStringLiteral("No replies or bounces in the last %1 days.").arg(days);
    return chart;
}

} // namespace

DashboardTab dashboard_tab(const send_journal::DashboardFigures& figures,
                           const std::vector<DashboardAccount>& accounts, const QStringList& domains, int days) {
    DashboardTab tab;
    tab.days = days;
    tab.per_day = per_day_chart(figures, days);
    tab.per_account = per_account_chart(figures, accounts);
    tab.per_domain = per_domain_chart(figures, domains);
    tab.mailbox = mailbox_chart(figures, days);
    // The three parts form one sentence, hence the capital only on the first: "This list: 3
    // accepted of 4 attempts; all time: ...".
    tab.totals_line = QStringList{totals_words(QStringLiteral("This list"), figures.this_list),
                                  totals_words(QStringLiteral("all time"), figures.all_time),
                                  totals_words(QStringLiteral("last 7 days"), figures.last_7_days)}
                          .join(QStringLiteral("; ")) +
                      QLatin1Char('.');
    return tab;
}

DashboardTab unreadable_dashboard_tab(const QString& journal_path, int days) {
    DashboardTab tab;
    tab.days = days;
    tab.problem = QStringLiteral("The send journal could not be read, so there are no figures to show: %1")
                      .arg(journal_path);
    // Loops over pointers so that the assignments reach the members of tab itself and not copies.
    for (DashboardChart* chart : {&tab.per_day, &tab.per_account, &tab.per_domain, &tab.mailbox}) {
        chart->empty_text = tab.problem;
        chart->description = tab.problem;
    }
    // These titles repeat the ones in the chart builders, so a title changed there has to be
    // changed here too.
    tab.per_day.title = QStringLiteral("Sends per day");
    tab.per_account.title = QStringLiteral("Per account today");
    tab.per_domain.title = QStringLiteral("Per sending domain, last 7 days");
    tab.mailbox.title = QStringLiteral("Replies and bounces per day");
    return tab;
}

QByteArray dashboard_daily_csv(const DashboardChart& per_day, const DashboardChart& mailbox) {
    CsvWriter csv;
    // Replies and bounces join each day's row once the journal has them; the day keys line up.
    const bool with_mailbox = mailbox.table_rows.size() == per_day.table_rows.size() && !mailbox.table_rows.empty();
    // The columns come from the table itself, so a column added to the per-day chart reaches the
    // export without a change here.
    for (const QString& heading : per_day.table_headings)
        csv.add_field(heading);
    if (with_mailbox) {
        csv.add_field(mailbox.table_headings.value(1));
        csv.add_field(mailbox.table_headings.value(2));
    }
    csv.end_record();
    for (std::size_t i = 0; i < per_day.table_rows.size(); ++i) {
        for (const QString& cell : per_day.table_rows[i])
            csv.add_field(cell);
        if (with_mailbox) {
            // Rows are paired by index, not by looking up the day. Column 0 is the mailbox day,
            // already written from per_day; value() gives an empty cell if a row is short.
            csv.add_field(mailbox.table_rows[i].value(1));
            csv.add_field(mailbox.table_rows[i].value(2));
        }
        csv.end_record();
    }
    return csv.take();
}

} // namespace zorodi
