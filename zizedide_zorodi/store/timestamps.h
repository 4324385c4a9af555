#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zorodi {

// Local times without zone, as the settings and the journal store them.

// YYYY-MM-DDTHH:MM:SS.ffffff, the fraction left out when it is zero (QDateTime holds milliseconds, so the
// last three digits are always 0). Used for last_send_time and day_reset_time.
QString format_iso_micro(const QDateTime& time);

// YYYY-MM-DDTHH:MM:SS, for the journal's times and a row's date_sent.
QString format_iso_seconds(const QDateTime& time);

// YYYY-MM-DD, for last_reset_date.
QString format_iso_date(const QDate& date);

// Reads YYYY-MM-DD, a T or a blank, HH:MM with optional :SS and a fraction of 1 to 6 digits (kept to the
// millisecond), and an optional Z or UTC offset (+HH:MM, +HHMM, +HH), as local time; nullopt for anything
// else, including an empty text.
std::optional<QDateTime> parse_iso_datetime(const QString& text);

// Reads YYYY-MM-DD; nullopt for anything else.
std::optional<QDate> parse_iso_date(const QString& text);

} // namespace zorodi
