/*
 * Answers, for one account at the current moment, whether it may send and which queue row it would
 * take. The caller puts the answers together: the day reset comes first, because the cap and
 * stagger checks read the day's count without looking at its date. Then come the account's own
 * cap, its window and timing, its domain's cap, and last the row. The shared controller state
 * supplies accounts, queue and sends in flight; the code here changes just the accounts' day
 * counters and the noted position of a chosen row.
 */
#include "zizedide_zorodi/scheduler/engine/eligibility.h"

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/store/queue_status.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <algorithm>
#include <map>

namespace zorodi {

namespace {

// Fractions count: a send 2.9 hours ago is not 3 hours ago.
double hours_between(const QDateTime& from, const QDateTime& to) {
    // Milliseconds over 3,600,000: 2 h 54 min is 10,440,000 ms and gives 2.9. The result is
    // negative when the first time is the later one.
    return double(from.msecsTo(to)) / 3600000.0;
}

} // namespace

void Eligibility::reset_daily_count_if_needed(SendingAccount& acct) const {
    // One reading of the clock serves both the date and the reset time, so they cannot fall on
    // different sides of midnight.
    const QDateTime now = clock_.now();
    const QString today = format_iso_date(now.date());
    if (acct.last_reset_date() != today) {
        acct.set_last_reset_date(today);
        acct.set_sent_today(0);
        acct.set_day_reset_time(now);
    }
}

QStringList Eligibility::reset_every_account() const {
    // Every entry gets its new day, also one the scheduler cannot use until it is fixed: its counters are
    // then right the moment it is.
    QStringList reset_names;
    Settings& settings = state_.settings;
    for (int index = 0; index < settings.account_count(); ++index) {
        SendingAccount& acct = *settings.account(index);
        // The reset reports nothing itself, so a changed date is the sign that it happened; an
        // account already reset today is not named.
        const QString before = acct.last_reset_date();
        reset_daily_count_if_needed(acct);
        if (acct.last_reset_date() != before) {
            const QString email = acct.email().trimmed();
            reset_names.append(email.isEmpty() ? QStringLiteral("account %1 (no email)").arg(index + 1)
                                               : acct.email());
        }
    }
    return reset_names;
}

bool Eligibility::under_cap(const SendingAccount& acct) const {
    // Strictly less: with a cap of 50, the account passes at 49 sent and stops at 50.
    return acct.sent_today() < int(number_field(acct, account_field::DAILY_CAP).or_value(DEFAULT_DAILY_CAP));
}

bool Eligibility::due_to_send(const SendingAccount& acct) const {
    const QDateTime now = clock_.now();

    // An unreadable window never opens: a typo must not let an account send at night.
    const SendWindowRead window = read_send_window(acct.record());
    if (!window.window)
        return false;
    // Stays empty for a window that sets no limits, and the stagger then counts from the day reset
    // alone.
    std::optional<QDateTime> opened;
    if (window.window->limits()) {
        opened = window_opened_at(*window.window, now);
        if (!opened->isValid())
            return false;
    }

    // With no valid last send there is nothing to measure from, so this stays true. With 3 hours
    // wanted, 2.9 hours since the last send still waits.
    bool interval_ok = true;
    const std::optional<QDateTime> last_send = time_field(acct, account_field::LAST_SEND_TIME);
    const NumberField interval = number_field(acct, account_field::INTERVAL_HOURS);
    if (last_send && last_send->isValid() && !(interval.state == NumberField::State::Other))
        interval_ok =
            hours_between(*last_send, now) >= interval_with_extra_hours(acct, DEFAULT_INTERVAL_HOURS);

    // The stagger spreads out the first sends of the day; once the account has sent today, the
    // interval alone decides.
    if (acct.sent_today() != 0)
        return interval_ok;

    bool stagger_ok = true;
    const double stagger =
        number_field(acct, account_field::STAGGER_MINUTES).or_value(DEFAULT_STAGGER_MINUTES);
    // With a stagger of 15 minutes and a start of 09:00, 09:10 is too early and 09:15 passes.
    const std::optional<QDateTime> from = stagger_from(acct, opened);
    if (stagger > 0 && from && from->isValid())
        stagger_ok = double(from->msecsTo(now)) / 60000.0 >= stagger;
    return stagger_ok && interval_ok;
}

std::optional<QDateTime> Eligibility::stagger_from(const SendingAccount& acct,
                                                   const std::optional<QDateTime>& window_opened) {
    const std::optional<QDateTime> reset_at = time_field(acct, account_field::DAY_RESET_TIME);
    // The later of the day's reset and the window's opening: accounts that share a window still leave
    // one after another when it opens.
    if (!window_opened)
        return reset_at;
    if (!reset_at || !reset_at->isValid())
        return window_opened;
    // A reset just after midnight and a window opened at 09:00 give 09:00; a reset at 10:30, when
    // the program was first started that day, gives 10:30.
    return std::max(*reset_at, *window_opened);
}

bool Eligibility::domain_cap_reached(const SendingAccount& acct) const {
    const std::map<QString, int> caps = state_.settings.domain_daily_caps();
    if (caps.empty())
        return false;
    // The domain is the key into the caps, and a domain without an entry has no limit.
    const QString domain = sending_domain(acct.email());
    const auto cap = caps.find(domain);
    if (cap == caps.end())
        return false;
    const QString today = format_iso_date(clock_.now().date());
    long long sent = 0;
    // The loop takes in the asking account too. With a cap of 100, counts of 60 and 39 and one
    // send in flight make 100, so the cap is reached.
    for (const AccountPtr& other : state_.settings.accounts()) {
        if (sending_domain(other->email()) != domain)
            continue;
        // The same day rule as the account's own count: a count from another day is not today's.
        if (other->last_reset_date() == today)
            sent += std::max(0, int(number_field(*other, account_field::SENT_TODAY).or_value(0)));
        // Outside the day test on purpose of the total: a send still out is added whatever day the
        // account's count is from.
        if (state_.run.account_in_flight(other->email()))
            ++sent;
    }
    return sent >= cap->second;
}

RowPtr Eligibility::next_approved_row(const QString& account_email) const {
    return next_approved_row(account_email, suppression_.read_snapshot());
}

// Takes the first fitting row in list order and marks nothing as taken: a second call gives the
// same row until it is in flight or its status changes.
RowPtr Eligibility::next_approved_row(const QString& account_email,
                                      const SuppressionSnapshot& suppressed) const {
    const QString account = account_email.trimmed().toLower();
    const std::vector<RowPtr>& rows = state_.queue.rows();
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const RowPtr& row = rows[at];
        if (!is_status(row->status, QueueStatus::Approved))
            continue;
        if (state_.run.row_in_flight(row.get()))
            continue;
        // The suppression check needs the normalized address, so this comes first; a row without
        // one is passed over and keeps its status.
        const std::optional<QString> address = smtp_zorodi::normalize_single_recipient(row->email);
        if (!address)
            continue;
        if (suppressed.contains(*address))
            continue;
        const QString preferred = row->preferred_account.trimmed().toLower();
        if (!preferred.isEmpty() && preferred != account)
            continue;
        // Its result will look for it again.
        state_.queue.note_position(row.get(), at);
        return row;
    }
    return nullptr;
}

} // namespace zorodi
