#pragma once

#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace zorodi {

// When an account may send: on some weekdays, between two wall-clock times, in one time zone. A window
// whose end is before its start runs over midnight and belongs to the day it opens on.
struct SendWindow {
    std::array<bool, 7> days{true, true, true, true, true, true, true}; // Monday first
    std::optional<QTime> start;                                         // both or neither
    std::optional<QTime> end;
    QTimeZone zone; // the computer's own when none is named; unset when the window limits nothing

    // Whether a day or time rule is set; a window without one is always open and needs no zone.
    bool limits() const;
    bool all_days() const;
};

// The window as typed into a form or an imported file: day names ("mon".."sun"), "HH:MM" times (empty =
// all day) and an IANA zone name (empty = the computer's).
struct SendWindowFields {
    QStringList days; // empty = every day
    QString start;
    QString end;
    QString time_zone;

    bool operator==(const SendWindowFields&) const = default;
};

// A window read from an account's record. When unreadable, window is empty and problem says why, naming
// the field, e.g. "send_window_start \"9.00\" is not a time as HH:MM".
struct SendWindowRead {
    std::optional<SendWindow> window;
    QString problem;
};

inline constexpr const char* SEND_DAY_NAMES[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// The same days as the window shows them.
inline constexpr const char* SEND_DAY_LABELS[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A window time as "H:MM" or "HH:MM", blanks around it allowed; nullopt otherwise (24:00 included).
std::optional<QTime> parse_window_time(const QString& text);

SendWindowRead read_send_window(const nlohmann::ordered_json& record);
SendWindowRead read_send_window(const SendWindowFields& fields);
// The fields as stored in the record, for a form to start from; texts as stored, "" where missing.
SendWindowFields send_window_fields(const nlohmann::ordered_json& record);
// Stores readable fields in the record in their canonical form (lower-case day names in week order,
// "HH:MM"); a rule that is not set (every day, all day, the computer's zone) leaves its key out.
void write_send_window(nlohmann::ordered_json& record, const SendWindowFields& fields);

// Whether the window is open at the instant. The functions below need a window that limits().
bool window_open_at(const SendWindow& window, const QDateTime& at);
// When the window is open: the instant the day's window that holds `at` opened (its start time, or the
// zone's midnight when it runs all day). Invalid when closed.
QDateTime window_opened_at(const SendWindow& window, const QDateTime& at);
// When the window is closed: the next instant it opens. Invalid when open.
QDateTime window_opens_at(const SendWindow& window, const QDateTime& at);
// "Mon 09:00": an instant as the window's own zone shows it, in English day names.
QString window_time_text(const SendWindow& window, const QDateTime& at);

} // namespace zorodi
