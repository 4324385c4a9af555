/*
 * Reads and writes single values of an account's JSON record and turns them into what scheduling
 * and DKIM checks need. The numeric readers go through number_field, which keeps a missing value
 * apart from an unreadable one, and the interval and jitter functions then apply their own
 * fallbacks and limits. The writers drop a key instead of storing a zero or blank, which the
 * readers take as the same thing.
 */
#include "zizedide_zorodi/scheduler/sending/account_values.h"

#include "zizedide_zorodi/store/timestamps.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zorodi {

// Null and the empty string count as missing; other content that stored_number cannot turn into a
// number gives Other, so or_value falls back in both cases while missing() still tells them apart.
NumberField number_field(const SendingAccount& acct, const char* field) {
    const auto& record = acct.record();
    const auto it = record.find(field);
    if (it == record.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty()))
        return {};
    if (const std::optional<double> number = stored_number(*it))
        return {NumberField::State::Number, *number};
    return {NumberField::State::Other, 0.0};
}

std::optional<QDateTime> time_field(const SendingAccount& acct, const char* field) {
    const auto& record = acct.record();
    const auto it = record.find(field);
    if (it == record.end() || it->is_null())
        return std::nullopt;
    // An invalid QDateTime, unlike nullopt, tells the caller that something is stored but cannot
    // be read.
    if (!it->is_string())
        return QDateTime();
    const QString text = QString::fromStdString(it->get<std::string>());
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return parse_iso_datetime(text.trimmed()).value_or(QDateTime());
}

QString decimal_text(double value, bool always_point) {
    // Fixed notation writes out every digit place: the largest double needs 309 digits and the
    // smallest a few hundred decimals, so 400 characters hold any finite value. With always_point,
    // 24 becomes "24.0".
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (always_point && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

double interval_with_extra_hours(const SendingAccount& acct, double fallback) {
    const double extra = number_field(acct, account_field::NEXT_SEND_EXTRA_MINUTES).or_value(0.0);
    const double interval = number_field(acct, account_field::INTERVAL_HOURS).or_value(fallback);
    // An interval of 24 hours with 90 extra minutes gives 25.5; the finite test keeps an infinite
    // extra from putting off the next send for good.
    return std::isfinite(extra) && extra > 0 ? interval + extra / 60.0 : interval;
}

int jitter_bound_minutes(const SendingAccount& acct) {
    constexpr double WEEK_MINUTES = MAX_INTERVAL_JITTER_MINUTES;
    const double bound = number_field(acct, account_field::INTERVAL_JITTER_MINUTES).or_value(0.0);
    // Written as a negation so that NaN, which fails each comparison, also gives 0.
    if (!(bound >= 1))
        return 0;
    // The cap comes before the conversion, since a double too large for int has no defined result:
    // 45.9 gives 45 and 20000 gives 10080.
    return int(std::floor(std::min(bound, WEEK_MINUTES)));
}

void write_interval_jitter(SendingAccount& acct, int minutes) {
    if (minutes > 0)
        acct.record()[account_field::INTERVAL_JITTER_MINUTES] = minutes;
    else
        acct.record().erase(account_field::INTERVAL_JITTER_MINUTES);
}

QString dkim_selector(const SendingAccount& acct) {
    const auto& record = acct.record();
    const auto it = record.find(account_field::DKIM_SELECTOR);
    if (it == record.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

void write_dkim_selector(SendingAccount& acct, const QString& selector) {
    if (selector.trimmed().isEmpty())
        acct.record().erase(account_field::DKIM_SELECTOR);
    else
        acct.record()[account_field::DKIM_SELECTOR] = selector.trimmed().toStdString();
}

bool is_valid_dkim_selector(const QString& selector) {
    // Nothing typed here may reach the lookup as anything but labels of its own.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"));
    const QString trimmed = selector.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 200)
        return false;
    // Splitting keeps empty parts, so "a..b" or a leading or trailing dot fails on an empty label;
    // one label holds at most 63 characters.
    for (const QString& part : trimmed.split(u'.')) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

QString sending_domain(const QString& email) {
    const QString address = email.trimmed();
    const qsizetype at = address.lastIndexOf(u'@');
    return at < 0 ? QString() : address.mid(at + 1).trimmed().toLower();
}

} // namespace zorodi
