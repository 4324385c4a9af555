/*
 * Turns the shared controller state into table cells, labels and dashboard texts and hands them to
 * the view. The queue table keeps its cells between refreshes to spare unchanged rows, while the
 * accounts table and the status texts are built afresh on each call. The next-send label in the
 * accounts table follows the verdict of Eligibility, and a waiting time is worked out only for an
 * account that is not due.
 */
#include "zizedide_zorodi/scheduler/presenter.h"

#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/account_values.h"
#include "zizedide_zorodi/scheduler/campaign_commands.h"
#include "zizedide_zorodi/scheduler/eligibility.h"
#include "zizedide_zorodi/store/queue_status.h"

#include <algorithm>
#include <cmath>

namespace zorodi {

namespace {

constexpr int SUBJECT_CELL_CHARS = 60;
constexpr qsizetype QUEUE_COLUMNS = 6;

// A cell that still shares the row's text holds the same characters: the text it shares cannot change
// while it is shared. Anything else takes the row's text.
void keep_or_replace(TableCells& cell, qsizetype column, const QString& text) {
    // Equal text in another buffer counts as changed and is assigned again, which shares the
    // buffer instead of copying characters; the next refresh then finds the same address. isNull
    // tells a null text from an empty one, which the size cannot.
    const QString& held = cell.at(column);
    if (held.constData() != text.constData() || held.size() != text.size() || held.isNull() != text.isNull())
        cell[column] = text;
}

// The first n characters counted as code points, so a cut never splits a surrogate pair.
QString first_characters(const QString& text, int n) {
    // size() counts UTF-16 units, and a text has at least as many units as code points, so n units
    // or fewer need no cut.
    if (text.size() <= n)
        return text;
    // With n = 2, a surrogate pair followed by two letters takes units to 2 and then 3, so the
    // pair and one letter stay. A surrogate without its partner counts as one character.
    qsizetype units = 0;
    for (int chars = 0; chars < n && units < text.size(); ++chars)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                  text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
    return text.left(units);
}

QString number_cell(const SendingAccount& acct, const char* field, const QString& when_missing, bool point) {
    const NumberField value = number_field(acct, field);
    if (value.is_number())
        return decimal_text(value.value, point);
    if (value.missing())
        return when_missing;
    // Neither a number nor missing: the stored JSON is shown as it stands, so a string appears
    // with its quotes.
    return QString::fromStdString(acct.record().at(field).dump());
}

} // namespace

void Presenter::refresh_table() {
    // Every pass shows every row, and most rows have not changed since the last one: a text that is still
    // the very one the cell holds is kept, so an unchanged row costs a few comparisons of addresses.
    queue_cells_.resize(c_.state.rows.size());
    int errors = 0;
    int unknown = 0;
    int drafts = 0;
    // Cells belong to positions, not to rows: once a row is removed, the cells after it differ
    // from their new rows and are replaced.
    for (std::size_t i = 0; i < c_.state.rows.size(); ++i) {
        const QueueRow& row = *c_.state.rows[i];
        TableCells& cell = queue_cells_[i];
        // The columns are read by index from 0 to 5 below, so a row without exactly six cells
        // starts again with six fresh ones.
        if (cell.size() != QUEUE_COLUMNS)
            cell = TableCells(QUEUE_COLUMNS);
        keep_or_replace(cell, 0, row.name);
        keep_or_replace(cell, 1, row.email);
        // A short subject can share the row's buffer. A longer one is cut anew at each refresh, so
        // its characters are compared instead of its address.
        if (row.subject.size() <= SUBJECT_CELL_CHARS) {
            keep_or_replace(cell, 2, row.subject);
        } else {
            QString subject = first_characters(row.subject, SUBJECT_CELL_CHARS);
            if (cell.at(2) != subject)
                cell[2] = std::move(subject);
        }
        keep_or_replace(cell, 3, row.status);
        keep_or_replace(cell, 4, row.date_sent);
        keep_or_replace(cell, 5, row.preferred_account);
        const QStringView status = row.status;
        if (is_status(status, QueueStatus::Error))
            ++errors;
        else if (is_status(status, QueueStatus::Unknown))
            ++unknown;
        else if (is_status(status, QueueStatus::Draft))
            ++drafts;
    }
    QStringList parts;
    if (errors > 0)
        parts << QStringLiteral("%1 need attention (status=error)").arg(errors);
    if (unknown > 0)
        parts << QStringLiteral("%1 unresolved delivery outcome -- see \"Resolve unknown deliveries...\"")
                     .arg(unknown);
    if (drafts > 0)
        parts << QStringLiteral("%1 awaiting review (status=draft) -- see \"Approve draft rows...\"")
                     .arg(drafts);
    // Groups without rows add no part, and with no parts the view gets an empty text, without the
    // warning sign.
    const QString attention =
        parts.isEmpty() ? QString() : QStringLiteral("\u26A0 ") + parts.join(QStringLiteral("; "));
    c_.view.show_queue_table(queue_cells_, attention);
}

void Presenter::refresh_accounts_table() {
    std::vector<TableCells> cells;
    cells.reserve(c_.state.settings.accounts().size());
    int total = 0;
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        const QString campaign = acct->campaign();
        cells.push_back(TableCells{
            acct->email(),
            campaign.isEmpty() ? QStringLiteral("(any)") : campaign,
            number_cell(*acct, account_field::DAILY_CAP, QString(), false),
            number_cell(*acct, account_field::INTERVAL_HOURS, QString(), true),
            number_cell(*acct, account_field::STAGGER_MINUTES, QStringLiteral("0"), false),
            number_cell(*acct, account_field::SENT_TODAY, QStringLiteral("0"), false),
            acct->enabled() ? QStringLiteral("Yes") : QStringLiteral("No"),
            acct->verified() ? QStringLiteral("Verified") : QStringLiteral("Needs test"),
            next_send_label(*acct),
        });
        // Disabled accounts stay in the table but add nothing to the capacity, and a missing cap
        // adds 0.
        if (acct->enabled())
            total += int(number_field(*acct, account_field::DAILY_CAP).or_value(0));
    }
    const QString capacity =
        c_.state.settings.accounts().empty()
            ? QStringLiteral(
                  "No sending accounts yet -- click \"Add account...\" to set up your first one (you'll "
                  "send yourself a quick test email to confirm it works).")
            : QStringLiteral(
                  "Combined daily capacity across enabled accounts: %1/day (grows as you add accounts or "
                  "raise individual caps while each domain warms up)")
                  .arg(total);
    c_.view.show_accounts_table(cells, capacity);
}

// The first obstacle found gives the label, so the order of the checks matters: an account both
// unverified and disabled reads "Needs test".
QString Presenter::next_send_label(const SendingAccount& acct) const {
    if (!acct.verified())
        return QStringLiteral("Needs test");
    if (!acct.enabled())
        return QStringLiteral("Disabled");
    const NumberField cap = number_field(acct, account_field::DAILY_CAP);
    const NumberField sent = number_field(acct, account_field::SENT_TODAY);
    // A value that is neither a number nor missing cannot be compared with the cap, so no verdict
    // is given.
    if (cap.state == NumberField::State::Other || sent.state == NumberField::State::Other)
        return QStringLiteral("Pending");
    // Missing fields stand for 0 sent and the default cap. Because equality counts as reached, a
    // cap of 0 reads "Cap reached" before anything is sent.
    if (sent.or_value(0) >= cap.or_value(DEFAULT_DAILY_CAP))
        return QStringLiteral("Cap reached");
    if (eligibility_.due_to_send(acct))
        return QStringLiteral("Ready now");

    const QDateTime now = c_.clock.now();
    const NumberField interval = number_field(acct, account_field::INTERVAL_HOURS);
    const NumberField stagger = number_field(acct, account_field::STAGGER_MINUTES);
    const std::optional<QDateTime> last_send = time_field(acct, account_field::LAST_SEND_TIME);
    const std::optional<QDateTime> reset_at = time_field(acct, account_field::DAY_RESET_TIME);
    // msecsTo() returns 0 for an invalid time, which would pass for a send made just now. A time
    // that is absent altogether is fine and is handled below.
    if (interval.state == NumberField::State::Other || stagger.state == NumberField::State::Other ||
        (last_send && !last_send->isValid()) || (reset_at && !reset_at->isValid()))
        return QStringLiteral("Pending");

    // Counted in hours. An interval of 2 with the last send 30 minutes ago leaves 2 - 0.5 = 1.5;
    // without a last send the interval asks for no wait.
    double remaining = 0.0;
    if (last_send)
        remaining = interval.or_value(DEFAULT_INTERVAL_HOURS) - double(last_send->msecsTo(now)) / 3600000.0;
    // The stagger applies only while nothing has been sent today, and the longer of the two waits
    // wins. A stagger of 90 minutes, 30 minutes after the reset, leaves 1.5 - 0.5 = 1 hour;
    // without a reset time the whole stagger counts.
    if (sent.or_value(0) == 0) {
        const double elapsed = reset_at ? double(reset_at->msecsTo(now)) / 3600000.0 : 0.0;
        remaining = std::max(remaining, stagger.or_value(DEFAULT_STAGGER_MINUTES) / 60.0 - elapsed);
    }
    // An interval that is already over leaves a negative value, which would print as negative
    // minutes; it becomes "in 0m".
    remaining = std::max(remaining, 0.0);
    // The default rounding mode rounds an exact half to the even minute.
    const long long minutes = std::llround(std::nearbyint(remaining * 60.0));
    // Splitting after the rounding keeps the minutes below 60: a wait of 59.7 minutes rounds to 60
    // and reads "in 1h 0m", not "in 60m".
    const long long h = minutes / 60;
    const long long m = minutes % 60;
    if (h >= 1)
        return QStringLiteral("in %1h %2m").arg(h).arg(m);
    return QStringLiteral("in %1m").arg(m);
}

void Presenter::update_status_bar() {
    int total_sent = 0;
    int total_cap = 0;
    int eligible = 0;
    const QString campaign = c_.state.settings.active_campaign();
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        // Leaves a disabled account out of both totals, so what it sent earlier today is not shown
        // either.
        if (!acct->enabled())
            continue;
        total_sent += int(number_field(*acct, account_field::SENT_TODAY).or_value(0));
        total_cap += int(number_field(*acct, account_field::DAILY_CAP).or_value(0));
        // Membership of the active campaign is all that is asked here; caps and waiting times play
        // no part in this count.
        if (account_in_campaign(*acct, campaign))
            ++eligible;
    }
    int approved_left = 0;
    int attention = 0;
    int sent = 0;
    for (const RowPtr& row : c_.state.rows) {
        const QString& s = row->status;
        // Error and unknown rows share one attention figure. Drafts are not counted here, although
        // refresh_table lists them in its attention line.
        if (is_status(s, QueueStatus::Approved))
            ++approved_left;
        else if (is_status(s, QueueStatus::Error) || is_status(s, QueueStatus::Unknown))
            ++attention;
        else if (is_status(s, QueueStatus::Sent))
            ++sent;
    }
    const int in_flight = int(c_.state.inflight_accounts.size());
    const QString n_sent = QString::number(total_sent);
    const QString n_cap = QString::number(total_cap);
    const QString n_left = QString::number(approved_left);
    const QString n_flight = QString::number(in_flight);

    DashboardTexts dashboard;
    // Tested before the empty queue, so the last message still going out is reported as sending
    // even when no approved row is left.
    if (in_flight > 0) {
        c_.view.set_status_line(
            QStringLiteral("Sending %1 message(s) now... Today: %2/%3 across all accounts. %4 still "
                           "queued.")
                .arg(n_flight, n_sent, n_cap, n_left));
        // Passing both texts in one arg() call keeps a campaign name that contains "%2" from being
        // filled in as a placeholder.
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- sending %2 message(s) right now.").arg(campaign, n_flight);
    } else if (approved_left == 0) {
        c_.view.set_status_line(
            QStringLiteral("Queue empty (no approved rows). Today: %1/%2.").arg(n_sent, n_cap));
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- queue is empty. Load more approved contacts, or add one "
                           "via \"Add message to queue...\".")
                .arg(campaign);
    } else {
        c_.view.set_status_line(
            QStringLiteral("Waiting on interval/caps/stagger. Today: %1/%2 across all accounts. %3 "
                           "still queued.")
                .arg(n_sent, n_cap, n_left));
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- %2 eligible account(s), %3 approved message(s) waiting on "
                           "interval/cap/stagger.")
                .arg(campaign, QString::number(eligible), n_left);
    }
    dashboard.sent_today = n_sent;
    dashboard.queued = n_left;
    dashboard.attention = QString::number(attention);
    // Counts the rows marked sent in the loaded queue, whereas sent_today adds up the daily
    // counters of the enabled accounts.
    dashboard.total_sent = QString::number(sent);
    c_.view.set_dashboard(dashboard);
}

} // namespace zorodi
