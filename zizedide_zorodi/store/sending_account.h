#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace zorodi {

// Field names of one entry of the settings' "accounts" list.
namespace account_field {
inline constexpr const char* EMAIL = "email";
inline constexpr const char* HOST = "host";
inline constexpr const char* PORT = "port";
inline constexpr const char* DAILY_CAP = "daily_cap";
inline constexpr const char* INTERVAL_HOURS = "interval_hours";
inline constexpr const char* STAGGER_MINUTES = "stagger_minutes";
inline constexpr const char* ENABLED = "enabled";
inline constexpr const char* SENT_TODAY = "sent_today";
inline constexpr const char* LAST_RESET_DATE = "last_reset_date";
inline constexpr const char* DAY_RESET_TIME = "day_reset_time";
inline constexpr const char* LAST_SEND_TIME = "last_send_time";
inline constexpr const char* VERIFIED = "verified";
inline constexpr const char* CAMPAIGN = "campaign";
inline constexpr const char* PAUSED_REASON = "paused_reason";
inline constexpr const char* CONSECUTIVE_ACCOUNT_FAILURES = "consecutive_account_failures";
// Optional, never filled in by normalize(): the upper bound of the random minutes added to the interval,
// and the minutes drawn at the last accepted send, kept so a restart does not draw again.
inline constexpr const char* INTERVAL_JITTER_MINUTES = "interval_jitter_minutes";
inline constexpr const char* NEXT_SEND_EXTRA_MINUTES = "next_send_extra_minutes";
// Optional, never filled in by normalize(): when the account may send. Absent means every day, all day, in
// the computer's own time zone.
inline constexpr const char* SEND_DAYS = "send_days";
inline constexpr const char* SEND_WINDOW_START = "send_window_start";
inline constexpr const char* SEND_WINDOW_END = "send_window_end";
inline constexpr const char* TIME_ZONE = "time_zone";
// Optional: the last account-level failure (its kind and the whole reason), until a send or test succeeds.
inline constexpr const char* ACCOUNT_PROBLEM = "account_problem";
inline constexpr const char* ACCOUNT_PROBLEM_REASON = "account_problem_reason";
// Optional, never filled in by normalize(): the IMAP server the account's own mailbox is read from, with the
// same vault password as its SMTP login. Absent: the mailbox is not read.
inline constexpr const char* IMAP_HOST = "imap_host";
inline constexpr const char* IMAP_PORT = "imap_port";
// Optional, never filled in by normalize(): the DKIM selector the account's mail host signs with, for the
// DNS check. Absent: the usual selectors are tried.
inline constexpr const char* DKIM_SELECTOR = "dkim_selector";
} // namespace account_field

// The one home of the account defaults: what a missing field means, and what new accounts start with.
inline constexpr int DEFAULT_SMTP_PORT = 587;
// An IMAP server given without a port: implicit TLS, as most providers offer it.
inline constexpr int DEFAULT_IMAP_PORT = 993;
inline constexpr int DEFAULT_DAILY_CAP = 3;
inline constexpr double DEFAULT_INTERVAL_HOURS = 3.0;
inline constexpr double DEFAULT_STAGGER_MINUTES = 0.0;
// The stagger proposed for a new account is this times the number of enabled accounts.
inline constexpr int DEFAULT_STAGGER_STEP_MINUTES = 15;

// Whether an account record can be used by the scheduler, and why not.
struct AccountUsability {
    bool usable = true;
    QString
        reason; // when !usable: which field is missing or of the wrong type, e.g. "'daily_cap' is missing"
};

// One sending account: a typed view over its JSON record. The record is the stored form, so fields the
// program does not know, and values it cannot use, survive a load and a save unchanged.
//
// Reading: every getter returns the stored value, or the fallback shown when the field is missing or holds
// another type (numbers are converted between integer and decimal, and read from decimal text). Call usability() before relying on
// email, daily_cap and interval_hours: a load never fills those in, and entries without them stay in the
// document untouched.
// Writing: every setter stores the value with its proper JSON type (interval_hours as a decimal number).
class SendingAccount {
public:
    // An empty record; fill it with the setters, then normalize() for the remaining defaults.
    SendingAccount();
    // Takes a record as stored (must be a JSON object).
    explicit SendingAccount(nlohmann::ordered_json record);

    // Identity and server.
    QString email() const; // "" when missing
    void set_email(const QString& email);
    QString host() const; // ""
    void set_host(const QString& host);
    int port() const; // DEFAULT_SMTP_PORT (587)
    void set_port(int port);

    // Limits.
    int daily_cap() const; // 0
    void set_daily_cap(int cap);
    double interval_hours() const; // 0.0
    void set_interval_hours(double hours);
    double stagger_minutes() const; // 0.0; a decimal number of minutes
    void set_stagger_minutes(int minutes);

    // State the user controls.
    bool enabled() const; // true when missing; false when null
    void set_enabled(bool on);
    bool verified() const; // true
    void set_verified(bool on);
    QString campaign() const; // "" (any campaign)
    QString imap_host() const; // "": the mailbox is not read
    int imap_port() const;     // 0 when absent or not a port
    void set_imap(const QString& host, int port); // an empty host removes both fields
    void set_campaign(const QString& campaign);

    // Day counters and times. The text forms are the stored ones; the typed forms parse them (nullopt for
    // an empty or unreadable text) and write them as format_iso_micro / format_iso_date do.
    int sent_today() const; // 0
    void set_sent_today(int count);
    QString last_reset_date() const; // ""
    void set_last_reset_date(const QString& date);
    std::optional<QDate> last_reset_day() const;
    void set_last_reset_date(const QDate& date);
    QString day_reset_time() const; // ""
    void set_day_reset_time(const QString& time);
    std::optional<QDateTime> day_reset_at() const;
    void set_day_reset_time(const QDateTime& time);
    QString last_send_time() const; // ""
    void set_last_send_time(const QString& time);
    std::optional<QDateTime> last_send_at() const;
    void set_last_send_time(const QDateTime& time);

    // Failure streak.
    QString paused_reason() const; // ""
    void set_paused_reason(const QString& reason);
    int consecutive_account_failures() const; // 0
    void set_consecutive_account_failures(int count);

    // Fills in the missing fields that have defaults (everything but email, daily_cap, interval_hours),
    // appending them after the fields already present; present values stay whatever they hold.
    SendingAccount& normalize();

    // Whether email (non-blank text), daily_cap (whole number, 5.0 included), interval_hours (number) are
    // present and every other known field holds its type (texts and enabled may also be null; stagger_minutes
    // is any number). An unusable entry stays in the document;
    // the scheduler skips it with a log line naming the reason.
    AccountUsability usability() const;

    // The stored form, unknown fields included.
    const nlohmann::ordered_json& record() const { return record_; }
    nlohmann::ordered_json& record() { return record_; }

private:
    QString text(const char* field) const;
    void set_text(const char* field, const QString& value);
    long long integer(const char* field, long long fallback) const;
    bool boolean(const char* field, bool fallback) const;

    nlohmann::ordered_json record_;
};

// A stored number of an account record: a finite JSON number, or text holding a plain decimal number
// ("465", " 10 ", "2.5", "-1"), as people write numbers when they edit the file by hand; nullopt for
// anything else.
std::optional<double> stored_number(const nlohmann::ordered_json& value);

// Accounts are shared by pointer so a record keeps its identity while it is listed: the scheduler holds
// the account it picked across a send and updates that same record when the result comes back.
using AccountPtr = std::shared_ptr<SendingAccount>;

// Fills the missing fields of one record in place, as SendingAccount::normalize() does, and returns it.
nlohmann::ordered_json& _normalize_account(nlohmann::ordered_json& acct);

} // namespace zorodi
