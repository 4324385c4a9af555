#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_state.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zorodi {

class Clock;

// Which accounts may send now and which row each would send: the day reset, the cap, the interval and
// stagger, and the choice of the next approved row.
class Eligibility {
public:
    Eligibility(ControllerState& state, const Clock& clock, SuppressionList& suppression)
        : state_(state), clock_(clock), suppression_(suppression) {}

    // A new calendar day (any difference, so a clock put back resets too) zeroes the day's count.
    void reset_daily_count_if_needed(SendingAccount& acct) const;
    // The start-up reset over every entry, usable or not; the names of the entries it reset, in order.
    QStringList reset_every_account() const;
    bool under_cap(const SendingAccount& acct) const;
    // The cap is checked apart; this is the send window, the interval (with its jitter) and the stagger.
    bool due_to_send(const SendingAccount& acct) const;
    // What the first send's stagger counts from: the day reset, or the opening of the account's window
    // when that is later. An invalid time when the stored reset cannot be read and there is no window.
    static std::optional<QDateTime> stagger_from(const SendingAccount& acct,
                                                 const std::optional<QDateTime>& window_opened);
    // Whether the account's sending domain has a daily cap that today's sends of all its accounts have
    // reached. A send still out counts as made, so one pass cannot overshoot the cap.
    bool domain_cap_reached(const SendingAccount& acct) const;
    // The first approved row not in flight, with one valid recipient, not suppressed and not reserved for
    // another account. Throws ReadError when the suppression list cannot be read.
    RowPtr next_approved_row(const QString& account_email) const;
    // The same against a suppression list already read, so that one pass reads it once for all its
    // choices; the send itself reads it again.
    RowPtr next_approved_row(const QString& account_email, const SuppressionSnapshot& suppressed) const;

private:
    ControllerState& state_;
    const Clock& clock_;
    SuppressionList& suppression_;
};

} // namespace zorodi
