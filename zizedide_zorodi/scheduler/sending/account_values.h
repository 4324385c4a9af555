#pragma once

#include "zizedide_zorodi/store/sending_account.h"

#include <QDateTime>

#include <optional>

namespace zorodi {

// A numeric account field read the way the scheduler's tests need it: missing or empty is not the same as
// present but unreadable, because the two take different fallbacks.
struct NumberField {
    enum class State { Missing, Number, Other };
    State state = State::Missing;
    double value = 0.0;

    bool missing() const { return state == State::Missing; }
    bool is_number() const { return state == State::Number; }
    double or_value(double fallback) const { return is_number() ? value : fallback; }
};

NumberField number_field(const SendingAccount& acct, const char* field);

// A stored date-time field: nullopt when missing or empty, an invalid QDateTime when unreadable.
std::optional<QDateTime> time_field(const SendingAccount& acct, const char* field);

// The interval before the next send: interval_hours (fallback when not a number) plus the jitter minutes
// drawn at the last accepted send (none when missing, unreadable or negative).
double interval_with_extra_hours(const SendingAccount& acct, double fallback);

// The jitter minutes to draw at an accepted send: 0..interval_jitter_minutes, whole minutes, at most a week;
// 0 when missing, unreadable or below one.
int jitter_bound_minutes(const SendingAccount& acct);
// Stores the jitter bound as a whole number of minutes; 0 leaves the key out.
void write_interval_jitter(SendingAccount& acct, int minutes);
// The largest jitter bound the forms and the import take: a week.
inline constexpr int MAX_INTERVAL_JITTER_MINUTES = 7 * 24 * 60;

// The DKIM selector the account names, trimmed; "" when absent or not text.
QString dkim_selector(const SendingAccount& acct);
// Stores the selector trimmed; an empty one leaves the key out.
void write_dkim_selector(SendingAccount& acct, const QString& selector);
// Whether a selector can be part of a DNS name: labels of letters, digits, '-' and '_', split by dots.
bool is_valid_dkim_selector(const QString& selector);

// The part after the last "@" of an address, trimmed and in lower case; "" without one.
QString sending_domain(const QString& email);

// interval_hours and stagger_minutes in their shortest exact decimal form; interval always with a point.
QString decimal_text(double value, bool always_point);

} // namespace zorodi
