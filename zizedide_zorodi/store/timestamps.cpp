/*
 * Turns Qt dates and times into fixed ISO texts and reads such texts back, with a looser reader
 * for typed or copied times. Each reader first matches the whole shape with a regular expression,
 * then lets QDate and QTime refuse impossible values such as month 13. A time that carries a zone
 * is converted to local time.
 */
#include "zizedide_zorodi/store/timestamps.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace zorodi {

QString format_iso_micro(const QDateTime& time) {
    const QString whole = format_iso_seconds(time);
    const int ms = time.time().msec();
    if (ms == 0)
        return whole;
    // The milliseconds become microseconds padded to six digits: 7 ms gives 7000 and so ".007000".
    return whole + u'.' + QStringLiteral("%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
}

QString format_iso_seconds(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString format_iso_date(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDateTime> parse_iso_datetime(const QString& text) {
    // People and spreadsheets write a blank for the T and leave out the seconds; a time copied from another
    // system may carry its UTC offset.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,6}))?)?"
                       "(?:([Zz])|([+-])(\\d{2})(?::?(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Padding on the right keeps the decimal place: "5" becomes "500" ms and "123456" is cut to
    // "123". Without a fraction the text is "000".
    const int ms = m.captured(7).leftJustified(3, u'0').left(3).toInt();
    // Seconds left out are captured as an empty text, which toInt() reads as 0.
    const QTime clock(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    if (m.hasCaptured(8))
        return QDateTime(date, clock, Qt::UTC).toLocalTime();
    if (m.hasCaptured(9)) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        // No zone on earth is further than 14 hours from UTC.
        if (minutes > 59 || hours * 60 + minutes > 14 * 60)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" is -(5 * 3600 + 30 * 60) = -19800
        // seconds.
        const int sign = m.captured(9) == u'-' ? -1 : 1;
        return QDateTime(date, clock, QTimeZone(sign * (hours * 3600 + minutes * 60))).toLocalTime();
    }
    return QDateTime(date, clock);
}

std::optional<QDate> parse_iso_date(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace zorodi
