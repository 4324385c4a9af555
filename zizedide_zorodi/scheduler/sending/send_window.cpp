/*
 * Decides when an account may send: on which weekdays, between which wall-clock times and in which
 * time zone. Stored JSON or form fields pass through read_send_window, which gives either a
 * checked SendWindow or a message saying what is wrong. The time questions all rest on
 * window_opened_at, which returns the instant the current opening began, or an invalid QDateTime
 * while closed. A window may run past midnight, and then belongs to the day on which it opens.
 * Writing goes through the same check, so a refused set of fields changes nothing in the record.
 */
#include "zizedide_zorodi/scheduler/sending/send_window.h"

#include "zizedide_zorodi/store/sending_account.h"

#include <QRegularExpression>

namespace zorodi {

using nlohmann::ordered_json;
namespace f = account_field;

// Blanks around the text and a one-digit hour are accepted, so "9:05" gives 09:05, while "9:5"
// fails the form and "24:00" fails the range test.
std::optional<QTime> parse_window_time(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int h = match.captured(1).toInt();
    const int m = match.captured(2).toInt();
    if (h > 23 || m > 59)
        return std::nullopt;
    return QTime(h, m);
}

namespace {

// Qt counts Monday as 1 to Sunday as 7; the day arrays start at 0 with Monday. The date must be
// valid, since an invalid one would give -1.
int day_index(const QDate& date) {
    return date.dayOfWeek() - 1;
}

// A stored text field: nullopt when it holds something else than text, "" when missing, null or blank.
std::optional<QString> stored_text(const ordered_json& record, const char* field) {
    const auto it = record.find(field);
    if (it == record.end() || it->is_null())
        return QString();
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>()).trimmed();
}

// The value as JSON text, for messages about fields of the wrong type: a stored number 930 is
// quoted as 930.
QString stored_form(const ordered_json& record, const char* field) {
    const auto it = record.find(field);
    return it == record.end() ? QString() : QString::fromStdString(it->dump());
}

// The instant a wall-clock time of a day shows in the zone. A time the clocks skip on a change day is
// taken as the first minute after it that exists.
QDateTime zone_instant(const QDate& date, const QTime& time, const QTimeZone& zone) {
    // Wall-clock arithmetic in UTC, which has no gaps of its own.
    const QDateTime wall(date, time, Qt::UTC);
    // Tries the wanted minute first, then later ones up to a full day on. Date and time are both
    // taken from the shifted value, so the search may cross midnight.
    for (int minutes = 0; minutes <= 24 * 60; ++minutes) {
        const QDateTime later = wall.addSecs(60LL * minutes);
        const QDateTime at(later.date(), later.time(), zone);
        if (at.isValid())
            return at;
    }
    return date.startOfDay(zone);
}

// The opening of the window of one day, which may be open or closed.
QDateTime day_opening(const SendWindow& window, const QDate& day) {
    return window.start ? zone_instant(day, *window.start, window.zone) : day.startOfDay(window.zone);
}

} // namespace

bool SendWindow::limits() const {
    // A zone alone limits nothing: every day, all day, is the same everywhere.
    return start.has_value() || !all_days();
}

bool SendWindow::all_days() const {
    for (bool day : days) {
        if (!day)
            return false;
    }
    return true;
}

// Checks days, then times, then the zone, and stops at the first fault, so the message names one
// problem at a time. The result holds a window or a message, not both.
SendWindowRead read_send_window(const SendWindowFields& fields) {
    SendWindow window;
    if (!fields.days.isEmpty()) {
        // Once a day is named, the others are closed. Repeating a name just sets the same flag
        // again.
        window.days.fill(false);
        for (const QString& given : fields.days) {
            const QString name = given.trimmed().toLower();
            int index = 0;
            // An index of 7 after the loop means that no name matched. Case and outer blanks are
            // ignored, but the message quotes the entry as it was given.
            while (index < 7 && name != QLatin1String(SEND_DAY_NAMES[index]))
                ++index;
            if (index == 7) {
                return {std::nullopt,
                        QStringLiteral("send_days has \"%1\", which is not one of mon, tue, wed, thu, fri, "
                                       "sat, sun")
                            .arg(given)};
            }
            window.days[std::size_t(index)] = true;
        }
    }
    const QString start_text = fields.start.trimmed();
    const QString end_text = fields.end.trimmed();
    if (!start_text.isEmpty() || !end_text.isEmpty()) {
        // Start and end are set together or not at all; later code relies on this when it reads
        // the end after testing just the start.
        if (start_text.isEmpty() || end_text.isEmpty())
            return {std::nullopt, QStringLiteral("only one of send_window_start and send_window_end is set")};
        window.start = parse_window_time(start_text);
        if (!window.start)
            return {std::nullopt,
                    QStringLiteral("send_window_start \"%1\" is not a time as HH:MM").arg(start_text)};
        window.end = parse_window_time(end_text);
        if (!window.end)
            return {std::nullopt,
                    QStringLiteral("send_window_end \"%1\" is not a time as HH:MM").arg(end_text)};
        // Equal times would pass for an overnight window in window_opened_at and be open around
        // the clock. An end before the start is allowed and means the next morning.
        if (*window.start == *window.end) {
            return {std::nullopt, QStringLiteral("send_window_start and send_window_end are both %1")
                                      .arg(window.start->toString(QStringLiteral("HH:mm")))};
        }
    }
    const QString zone_text = fields.time_zone.trimmed();
    if (zone_text.isEmpty()) {
        // A blank zone is resolved at each read, so the account follows the computer's current
        // zone.
        window.zone = QTimeZone::systemTimeZone();
    } else {
        window.zone = QTimeZone(zone_text.toUtf8());
        if (!window.zone.isValid())
            return {std::nullopt, QStringLiteral("time_zone \"%1\" is not a known time zone").arg(zone_text)};
    }
    return {window, QString()};
}

SendWindowRead read_send_window(const ordered_json& record) {
    // The common case, no window at all, costs four lookups.
    if (!record.contains(f::SEND_DAYS) && !record.contains(f::SEND_WINDOW_START) &&
        !record.contains(f::SEND_WINDOW_END) && !record.contains(f::TIME_ZONE))
        return {SendWindow{}, {}};
    SendWindowFields fields;
    // This overload checks the JSON types, then leaves the values to the overload for fields. A
    // null list counts as no list.
    if (const auto it = record.find(f::SEND_DAYS); it != record.end() && !it->is_null()) {
        if (!it->is_array())
            return {std::nullopt, QStringLiteral("send_days is not a list of day names")};
        for (const ordered_json& day : *it) {
            if (!day.is_string()) {
                return {std::nullopt, QStringLiteral("send_days has %1, which is not a day name")
                                          .arg(QString::fromStdString(day.dump()))};
            }
            fields.days.append(QString::fromStdString(day.get_ref<const std::string&>()));
        }
    }
    const std::optional<QString> start = stored_text(record, f::SEND_WINDOW_START);
    if (!start)
        return {std::nullopt, QStringLiteral("send_window_start %1 is not a time as HH:MM")
                                  .arg(stored_form(record, f::SEND_WINDOW_START))};
    const std::optional<QString> end = stored_text(record, f::SEND_WINDOW_END);
    if (!end)
        return {std::nullopt, QStringLiteral("send_window_end %1 is not a time as HH:MM")
                                  .arg(stored_form(record, f::SEND_WINDOW_END))};
    const std::optional<QString> zone = stored_text(record, f::TIME_ZONE);
    if (!zone)
        return {
            std::nullopt,
            QStringLiteral("time_zone %1 is not a time zone name").arg(stored_form(record, f::TIME_ZONE))};
    fields.start = *start;
    fields.end = *end;
    fields.time_zone = *zone;
    return read_send_window(fields);
}

// A lenient read that reports no errors: values of the wrong type turn blank or are skipped, while
// text is passed on unchecked, even an unknown day name or a malformed time.
SendWindowFields send_window_fields(const ordered_json& record) {
    SendWindowFields fields;
    if (const auto it = record.find(f::SEND_DAYS); it != record.end() && it->is_array()) {
        for (const ordered_json& day : *it) {
            if (day.is_string())
                fields.days.append(QString::fromStdString(day.get_ref<const std::string&>()));
        }
    }
    fields.start = stored_text(record, f::SEND_WINDOW_START).value_or(QString());
    fields.end = stored_text(record, f::SEND_WINDOW_END).value_or(QString());
    fields.time_zone = stored_text(record, f::TIME_ZONE).value_or(QString());
    return fields;
}

void write_send_window(ordered_json& record, const SendWindowFields& fields) {
    const SendWindowRead read = read_send_window(fields);
    // This test must come before the first erase, so that invalid fields leave the stored window
    // whole.
    if (!read.window)
        return;
    const SendWindow& window = *read.window;
    // Naming all seven days limits nothing, so the key is left out.
    if (window.all_days()) {
        record.erase(f::SEND_DAYS);
    } else {
        // Rebuilding the list from the flags puts it in week order and drops duplicates: "Fri,
        // mon, fri" is stored as mon, fri.
        ordered_json days = ordered_json::array();
        for (int i = 0; i < 7; ++i) {
            if (window.days[std::size_t(i)])
                days.push_back(SEND_DAY_NAMES[i]);
        }
        record[f::SEND_DAYS] = days;
    }
    if (window.start) {
        // Times are stored with two-digit hours, so "9:05" becomes "09:05".
        record[f::SEND_WINDOW_START] = window.start->toString(QStringLiteral("HH:mm")).toStdString();
        record[f::SEND_WINDOW_END] = window.end->toString(QStringLiteral("HH:mm")).toStdString();
    } else {
        record.erase(f::SEND_WINDOW_START);
        record.erase(f::SEND_WINDOW_END);
    }
    // The zone is taken from the fields and not from the window, where a blank has already become
    // the system zone; storing that would tie the account to it.
    const QString zone = fields.time_zone.trimmed();
    if (zone.isEmpty())
        record.erase(f::TIME_ZONE);
    else
        record[f::TIME_ZONE] = zone.toStdString();
}

// Without limits the opening is the start of the local day that holds the instant. Otherwise the
// day and time are judged in the window's zone, which may be on another date than the local one.
QDateTime window_opened_at(const SendWindow& window, const QDateTime& at) {
    if (!window.limits())
        return at.toLocalTime().date().startOfDay();
    const QDateTime local = at.toTimeZone(window.zone);
    const QDate today = local.date();
    const QTime now = local.time();
    if (!window.start)
        return window.days[std::size_t(day_index(today))] ? today.startOfDay(window.zone) : QDateTime();
    const QTime start = *window.start;
    const QTime end = *window.end;
    // A window within one day includes its start and excludes its end: 09:00 to 17:00 is open at
    // 09:00 and closed at 17:00.
    if (start < end) {
        if (now >= start && now < end && window.days[std::size_t(day_index(today))])
            return day_opening(window, today);
        return {};
    }
    // Over midnight: the evening part belongs to today, the early hours to yesterday's window.
    if (now >= start)
        return window.days[std::size_t(day_index(today))] ? day_opening(window, today) : QDateTime();
    // With 22:00 to 06:00 and just Monday allowed, Tuesday 02:00 is open and gives Monday 22:00,
    // while Monday 02:00 is closed because Sunday is not allowed.
    if (now < end) {
        const QDate yesterday = today.addDays(-1);
        return window.days[std::size_t(day_index(yesterday))] ? day_opening(window, yesterday) : QDateTime();
    }
    return {};
}

bool window_open_at(const SendWindow& window, const QDateTime& at) {
    return window_opened_at(window, at).isValid();
}

// The next opening after the given instant; invalid when the window is already open, so callers
// have to tell that case apart with window_open_at.
QDateTime window_opens_at(const SendWindow& window, const QDateTime& at) {
    if (window_open_at(window, at))
        return {};
    const QDate today = at.toTimeZone(window.zone).date();
    // At least one day is always allowed, so one week ahead holds an opening.
    for (int ahead = 0; ahead <= 8; ++ahead) {
        const QDate day = today.addDays(ahead);
        if (!window.days[std::size_t(day_index(day))])
            continue;
        const QDateTime opening = day_opening(window, day);
        // Today's opening may already be past. With Monday 09:00 to 10:00 alone, asking on Monday
        // at 11:00 skips today and finds the next Monday, seven days ahead.
        if (opening > at)
            return opening;
    }
    return {};
}

// The weekday and time are given in the window's zone, so they match the hours set for the account
// and not necessarily the local clock.
QString window_time_text(const SendWindow& window, const QDateTime& at) {
    const QDateTime local = at.toTimeZone(window.zone);
    return QLatin1String(SEND_DAY_LABELS[day_index(local.date())]) + u' ' +
           local.time().toString(QStringLiteral("HH:mm"));
}

} // namespace zorodi
