/*
 * Holds one sending account as a JSON object and gives typed access to its fields. Nothing is
 * cached: getters read record_ on each call and setters write straight into it, so fields this
 * code does not know stay in the record. Getters are lenient and turn a missing or unfit value
 * into a fallback, while usability() inspects the stored types themselves and names the first
 * field that is unfit. normalize() only adds missing fields that have a default.
 */
#include "zizedide_zorodi/store/sending_account.h"

#include "zizedide_zorodi/store/timestamps.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace zorodi {

using nlohmann::ordered_json;
namespace f = account_field;

namespace {

// Integers pass without a detour through double; floats and numeric text go through stored_number,
// so the text "25" passes, while "25.5", true and null do not.
bool is_whole_number(const ordered_json& v) {
    if (v.is_number_integer())
        return true;
    const std::optional<double> d = stored_number(v);
    return d && std::floor(*d) == *d;
}

// Saturates where a plain cast would change the value: with a 32-bit int, a stored 3000000000
// reads as 2147483647.
int clamp_to_int(long long v) {
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The defaults a load fills in, in the order they are appended to a record.
const ordered_json& field_defaults() {
    // Built once and shared by all calls. The email, the daily cap and the interval are left out
    // on purpose of the check in usability(): a default here would hide that they are missing.
    static const ordered_json defaults{{f::HOST, ""},
                                       {f::PORT, DEFAULT_SMTP_PORT},
                                       // a whole number, as new records have always been written
                                       {f::STAGGER_MINUTES, int(DEFAULT_STAGGER_MINUTES)},
                                       {f::ENABLED, true},
                                       {f::SENT_TODAY, 0},
                                       {f::LAST_RESET_DATE, ""},
                                       {f::DAY_RESET_TIME, ""},
                                       {f::LAST_SEND_TIME, ""},
                                       {f::VERIFIED, true},
                                       {f::CAMPAIGN, ""},
                                       {f::PAUSED_REASON, ""},
                                       {f::CONSECUTIVE_ACCOUNT_FAILURES, 0}};
    return defaults;
}

} // namespace

// Gives the finite number in a JSON number or in decimal text, and nullopt for everything else,
// booleans and null included. The numeric getters and usability() both rely on it, so they agree
// on which text counts as a number.
std::optional<double> stored_number(const ordered_json& value) {
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    // Plain decimal digits only: no exponent, no "inf" or "nan", no thousands separator.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    // Surrounding blanks are dropped before the match: " 2.5 ", ".5" and "5." are numbers, "1e3"
    // and "1,000" are not.
    const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = text.toDouble(&ok);
    // A run of several hundred digits fits the pattern but not a double, so the converted value is
    // checked once more.
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

SendingAccount::SendingAccount() : record_(ordered_json::object()) {}

// Whatever is passed in, record_ ends up an object. The setters depend on this, because operator[]
// with a text key throws on an array or a plain value.
SendingAccount::SendingAccount(ordered_json record) : record_(std::move(record)) {
    if (!record_.is_object())
        record_ = ordered_json::object();
}

// Missing, null and non-text values all read as an empty string; only usability() tells them
// apart.
QString SendingAccount::text(const char* field) const {
    const auto it = record_.find(field);
    if (it == record_.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// An existing key keeps its place in the record and a new one is appended at the end.
void SendingAccount::set_text(const char* field, const QString& value) {
    record_[field] = value.toStdString();
}

// Reads any stored number, or decimal text, as an integer. Values too large or too small stop at
// the limits of long long, and fallback is returned only when there is no number to read.
long long SendingAccount::integer(const char* field, long long fallback) const {
    const auto it = record_.find(field);
    if (it == record_.end())
        return fallback;
    // This test must come before is_number_integer(), which is also true for unsigned values; a
    // value above the signed maximum would otherwise turn negative.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                   ? std::numeric_limits<long long>::max()
                   : static_cast<long long>(u);
    }
    if (it->is_number_integer())
        return it->get<long long>();
    if (it->is_number_float() || it->is_string()) {
        const std::optional<double> number = stored_number(*it);
        if (!number)
            return fallback;
        const double d = *number;
        // The bound lies just below 2^63 (about 9.223e18), so the cast further down stays in
        // range; casting a double that does not fit is undefined behaviour.
        if (d >= 9.2e18)
            return std::numeric_limits<long long>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<long long>::min();
        // The fraction is cut towards zero, so 25.9 reads as 25.
        return static_cast<long long>(d);
    }
    return fallback;
}

// Only a JSON boolean counts; the text "false" or the number 0 gives the fallback.
bool SendingAccount::boolean(const char* field, bool fallback) const {
    const auto it = record_.find(field);
    return it != record_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

QString SendingAccount::email() const {
    return text(f::EMAIL);
}
void SendingAccount::set_email(const QString& email) {
    set_text(f::EMAIL, email);
}
QString SendingAccount::host() const {
    return text(f::HOST);
}
void SendingAccount::set_host(const QString& host) {
    set_text(f::HOST, host);
}
int SendingAccount::port() const {
    return clamp_to_int(integer(f::PORT, DEFAULT_SMTP_PORT));
}
void SendingAccount::set_port(int port) {
    record_[f::PORT] = port;
}

// A missing or unreadable cap reads as 0, the same as a stored 0; usability() is what reports the
// difference.
int SendingAccount::daily_cap() const {
    return clamp_to_int(integer(f::DAILY_CAP, 0));
}
void SendingAccount::set_daily_cap(int cap) {
    record_[f::DAILY_CAP] = cap;
}

// Read as a double, so that fractions of an hour survive: 1.5 and the text "1.5" both give 1.5.
double SendingAccount::interval_hours() const {
    const auto it = record_.find(f::INTERVAL_HOURS);
    return it != record_.end() ? stored_number(*it).value_or(0.0) : 0.0;
}
void SendingAccount::set_interval_hours(double hours) {
    record_[f::INTERVAL_HOURS] = hours;
}

// A missing field reads as 0 here; DEFAULT_STAGGER_MINUTES comes in only through normalize().
double SendingAccount::stagger_minutes() const {
    const auto it = record_.find(f::STAGGER_MINUTES);
    return it != record_.end() ? stored_number(*it).value_or(0.0) : 0.0;
}
void SendingAccount::set_stagger_minutes(int minutes) {
    record_[f::STAGGER_MINUTES] = minutes;
}

bool SendingAccount::enabled() const {
    // A hand-edited null switches the account off, as an empty value always has.
    const auto it = record_.find(f::ENABLED);
    // Must run before boolean(), which would answer a null with the fallback, true.
    if (it != record_.end() && it->is_null())
        return false;
    return boolean(f::ENABLED, true);
}
void SendingAccount::set_enabled(bool on) {
    record_[f::ENABLED] = on;
}
bool SendingAccount::verified() const {
    return boolean(f::VERIFIED, true);
}
void SendingAccount::set_verified(bool on) {
    record_[f::VERIFIED] = on;
}
QString SendingAccount::imap_host() const {
    return text(f::IMAP_HOST).trimmed();
}
// 0 stands for no usable port. The range is tested before narrowing to int, so 70000 gives 0, not
// a clamped number.
int SendingAccount::imap_port() const {
    const long long port = integer(f::IMAP_PORT, 0);
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
}
// A blank host removes both keys and ignores port, so no port is left behind without its host;
// normalize() does not add them back.
void SendingAccount::set_imap(const QString& host, int port) {
    if (host.trimmed().isEmpty()) {
        record_.erase(f::IMAP_HOST);
        record_.erase(f::IMAP_PORT);
        return;
    }
    set_text(f::IMAP_HOST, host.trimmed());
    record_[f::IMAP_PORT] = port;
}

QString SendingAccount::campaign() const {
    return text(f::CAMPAIGN);
}
void SendingAccount::set_campaign(const QString& campaign) {
    set_text(f::CAMPAIGN, campaign);
}

int SendingAccount::sent_today() const {
    return clamp_to_int(integer(f::SENT_TODAY, 0));
}
void SendingAccount::set_sent_today(int count) {
    record_[f::SENT_TODAY] = count;
}

QString SendingAccount::last_reset_date() const {
    return text(f::LAST_RESET_DATE);
}
void SendingAccount::set_last_reset_date(const QString& date) {
    set_text(f::LAST_RESET_DATE, date);
}
std::optional<QDate> SendingAccount::last_reset_day() const {
    return parse_iso_date(last_reset_date());
}
// Writes the same field as the text overload, which stores its argument unformatted;
// last_reset_day() parses that text anew on each call.
void SendingAccount::set_last_reset_date(const QDate& date) {
    set_text(f::LAST_RESET_DATE, format_iso_date(date));
}

QString SendingAccount::day_reset_time() const {
    return text(f::DAY_RESET_TIME);
}
void SendingAccount::set_day_reset_time(const QString& time) {
    set_text(f::DAY_RESET_TIME, time);
}
std::optional<QDateTime> SendingAccount::day_reset_at() const {
    return parse_iso_datetime(day_reset_time());
}
void SendingAccount::set_day_reset_time(const QDateTime& time) {
    set_text(f::DAY_RESET_TIME, format_iso_micro(time));
}

QString SendingAccount::last_send_time() const {
    return text(f::LAST_SEND_TIME);
}
void SendingAccount::set_last_send_time(const QString& time) {
    set_text(f::LAST_SEND_TIME, time);
}
std::optional<QDateTime> SendingAccount::last_send_at() const {
    return parse_iso_datetime(last_send_time());
}
void SendingAccount::set_last_send_time(const QDateTime& time) {
    set_text(f::LAST_SEND_TIME, format_iso_micro(time));
}

QString SendingAccount::paused_reason() const {
    return text(f::PAUSED_REASON);
}
void SendingAccount::set_paused_reason(const QString& reason) {
    set_text(f::PAUSED_REASON, reason);
}
int SendingAccount::consecutive_account_failures() const {
    return clamp_to_int(integer(f::CONSECUTIVE_ACCOUNT_FAILURES, 0));
}
void SendingAccount::set_consecutive_account_failures(int count) {
    record_[f::CONSECUTIVE_ACCOUNT_FAILURES] = count;
}

SendingAccount& SendingAccount::normalize() {
    _normalize_account(record_);
    return *this;
}

// The checks run in order and the first one that fails is reported. They look at types and
// presence, not at ranges, so a negative cap passes.
AccountUsability SendingAccount::usability() const {
    auto unusable = [](const char* field, const char* what) {
        return AccountUsability{false, u'\'' + QString::fromUtf8(field) + QStringLiteral("' ") +
                                           QString::fromUtf8(what)};
    };
    const auto email_it = record_.find(f::EMAIL);
    if (email_it == record_.end())
        return unusable(f::EMAIL, "is missing");
    if (!email_it->is_string())
        return unusable(f::EMAIL, "is not text");
    if (email().trimmed().isEmpty())
        return unusable(f::EMAIL, "is empty");
    // These two have no default, so normalize() cannot supply them and their getters would quietly
    // read 0.
    for (const char* required : {f::DAILY_CAP, f::INTERVAL_HOURS}) {
        if (!record_.contains(required))
            return unusable(required, "is missing");
    }
    // 5.0 is a whole number in JSON terms; 5.5 is not a count of messages or a port.
    for (const char* whole : {f::PORT, f::DAILY_CAP, f::SENT_TODAY, f::CONSECUTIVE_ACCOUNT_FAILURES}) {
        const auto it = record_.find(whole);
        if (it != record_.end() && !is_whole_number(*it))
            return unusable(whole, "is not a whole number");
    }
    // at() throws on a missing key; the loop over the required fields has already returned in that
    // case.
    if (!stored_number(record_.at(f::INTERVAL_HOURS)))
        return unusable(f::INTERVAL_HOURS, "is not a number");
    if (const auto it = record_.find(f::STAGGER_MINUTES); it != record_.end() && !stored_number(*it))
        return unusable(f::STAGGER_MINUTES, "is not a number");
    // enabled: null reads as not enabled (see enabled()), which is a usable state.
    if (const auto it = record_.find(f::ENABLED); it != record_.end() && !it->is_boolean() && !it->is_null())
        return unusable(f::ENABLED, "is not true or false");
    // Unlike enabled, a null is refused here.
    if (const auto it = record_.find(f::VERIFIED); it != record_.end() && !it->is_boolean())
        return unusable(f::VERIFIED, "is not true or false");
    // A null passes because text() reads it as an empty string, which is also what normalize()
    // fills in for these fields.
    for (const char* field :
         {f::HOST, f::LAST_RESET_DATE, f::DAY_RESET_TIME, f::LAST_SEND_TIME, f::CAMPAIGN, f::PAUSED_REASON}) {
        const auto it = record_.find(field);
        if (it != record_.end() && !it->is_string() && !it->is_null())
            return unusable(field, "is not text");
    }
    return {};
}

// Adds only absent keys. A present value stays even when it is null or of the wrong type, so an
// account switched off by a null stays off and usability() can still report a bad type. A second
// call changes nothing.
ordered_json& _normalize_account(ordered_json& acct) {
    if (!acct.is_object())
        return acct;
    for (const auto& [key, value] : field_defaults().items()) {
        if (!acct.contains(key))
            acct[key] = value;
    }
    return acct;
}

} // namespace zorodi
