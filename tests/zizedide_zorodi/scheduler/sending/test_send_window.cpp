// Reading an account's send window, and when it is open, against fixed instants in several zones.
#include "zizedide_zorodi/scheduler/sending/send_window.h"

#include <QtTest>

using nlohmann::ordered_json;
using namespace zorodi;

namespace {

// The text has no zone suffix, so Qt first reads it as local time. setTimeZone() then keeps the
// date and clock digits and declares them to be UTC: "2026-12-21T10:00:00" becomes 10:00 UTC, not
// local 10:00 converted.
QDateTime utc(const char* text) {
    QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    at.setTimeZone(QTimeZone::utc());
    return at;
}

// Builds a window through the same reader that is under test, from the short texts of the data
// table. An unreadable text is a mistake in the table, so qFatal() ends the run there instead of
// letting the empty optional be dereferenced.
SendWindow window_of(const QString& days, const QString& start, const QString& end, const QString& zone) {
    SendWindowFields fields;
    // Skipping empty parts turns "" into an empty list, which stands for no rule on days. Without
    // it the list would hold one empty name.
    fields.days = days.split(u',', Qt::SkipEmptyParts);
    fields.start = start;
    fields.end = end;
    fields.time_zone = zone;
    const SendWindowRead read = read_send_window(fields);
    if (!read.window)
        qFatal("unreadable test window: %s", qPrintable(read.problem));
    return *read.window;
}

} // namespace

// QtTest pairs each slot with the slot of the same name ending in _data and runs it once per row.
// QFETCH finds its value by column name and type, so a renamed or retyped column has to change in
// both slots.
class TestSendWindow : public QObject {
    Q_OBJECT

private slots:
    // The rows give the instant in UTC and the window in its own zone, so each one also exercises
    // the conversion between them. The expected opening is stated twice, as clock text in the
    // window's zone and as a UTC instant, and the two must be changed together.
    void open_and_next_opening_data() {
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("at");
        // Open: the day's opening as the zone shows it. Closed: the next opening, also as an instant.
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("opening_text");
        QTest::addColumn<QDateTime>("opening");

        const QString berlin = QStringLiteral("Europe/Berlin");
        // 2026-12-21 is a Monday; Berlin is UTC+1 in winter.
        QTest::newRow("inside") << ""
                                << "09:00"
                                << "17:00" << berlin << utc("2026-12-21T10:00:00") << true << "Mon 09:00"
                                << utc("2026-12-21T08:00:00");
        // 07:59 UTC is 08:59 in Berlin, one minute short of the start. The opening at 09:00 there
        // is 08:00 UTC on the same day.
        QTest::newRow("before the start") << ""
                                          << "09:00"
                                          << "17:00" << berlin << utc("2026-12-21T07:59:00") << false
                                          << "Mon 09:00" << utc("2026-12-21T08:00:00");
        // 16:00 UTC is exactly 17:00 in Berlin. The end does not belong to the window, so it is
        // already closed and the next opening is Tuesday's.
        QTest::newRow("the end itself is outside") << ""
                                                   << "09:00"
                                                   << "17:00" << berlin << utc("2026-12-21T16:00:00") << false
                                                   << "Tue 09:00" << utc("2026-12-22T08:00:00");
        // 23:30 UTC on Monday is 00:30 on Tuesday in Berlin. Tuesday is not listed, yet the window
        // is open, because the day rule applies to the day the window opened: Monday 22:00, which
        // is 21:00 UTC.
        QTest::newRow("over midnight, early hours belong to the day before")
            << "mon"
            << "22:00"
            << "02:00" << berlin << utc("2026-12-21T23:30:00") << true << "Mon 22:00"
            << utc("2026-12-21T21:00:00");
        // 01:00 UTC is 02:00 on Tuesday in Berlin, the excluded end. With Monday as the sole day,
        // the next opening is a full week after the last one, on 2026-12-28.
        QTest::newRow("over midnight, after the end") << "mon"
                                                      << "22:00"
                                                      << "02:00" << berlin << utc("2026-12-22T01:00:00")
                                                      << false << "Mon 22:00" << utc("2026-12-28T21:00:00");
        // 2026-12-26 is a Saturday. 11:00 in Berlin lies within the hours, but the day is not
        // listed, and the search must pass over Sunday as well to reach Monday.
        QTest::newRow("weekday excluded") << "mon,tue,wed,thu,fri"
                                          << "09:00"
                                          << "17:00" << berlin << utc("2026-12-26T10:00:00") << false
                                          << "Mon 09:00" << utc("2026-12-28T08:00:00");
        // Tokyo is UTC+9, so 16:00 UTC on Friday is already 01:00 on Saturday there. Without times
        // a listed day opens at its own midnight, 15:00 UTC on Friday; judging the weekday in UTC
        // would find the window closed.
        QTest::newRow("days only, all day in the zone")
            << "sat,sun"
            << ""
            << "" << QStringLiteral("Asia/Tokyo") << utc("2026-12-25T16:00:00") << true << "Sat 00:00"
            << utc("2026-12-25T15:00:00");
        // 13:00 UTC is 08:00 in New York and 14:00 in Berlin.
        QTest::newRow("another zone, not yet open")
            << ""
            << "09:00"
            << "17:00" << QStringLiteral("America/New_York") << utc("2026-12-21T13:00:00") << false
            << "Mon 09:00" << utc("2026-12-21T14:00:00");
        // 21:30 UTC is 16:30 in New York, half an hour before the end. In Berlin it would be
        // 22:30, so the row fails if the window's zone is not applied.
        QTest::newRow("another zone, open")
            << ""
            << "09:00"
            << "17:00" << QStringLiteral("America/New_York") << utc("2026-12-21T21:30:00") << true
            << "Mon 09:00" << utc("2026-12-21T14:00:00");
        // 2026-03-29: Berlin's clocks go from 02:00 to 03:00, so 02:30 never shows.
        QTest::newRow("spring change, opening skipped by the clocks")
            << ""
            << "02:30"
            << "05:00" << berlin << utc("2026-03-29T00:45:00") << false << "Sun 03:00"
            << utc("2026-03-29T01:00:00");
        // 01:05 UTC is 03:05 in Berlin, as the clocks jumped at 01:00 UTC. The opening reported is
        // the first minute after the gap, 03:00, and not the configured 02:30, which has no
        // instant on that day.
        QTest::newRow("spring change, open after the jump")
            << ""
            << "02:30"
            << "05:00" << berlin << utc("2026-03-29T01:05:00") << true << "Sun 03:00"
            << utc("2026-03-29T01:00:00");
        // 2026-10-25: from 03:00 back to 02:00; 09:00 is then UTC+1 again.
        QTest::newRow("autumn change") << ""
                                       << "09:00"
                                       << "17:00" << berlin << utc("2026-10-25T07:30:00") << false
                                       << "Sun 09:00" << utc("2026-10-25T08:00:00");
    }

    // One body serves open and closed rows: the open column decides which of the two look-ups must
    // give the expected opening, and the other must then give an invalid QDateTime.
    void open_and_next_opening() {
        QFETCH(QString, days);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, zone);
        QFETCH(QDateTime, at);
        QFETCH(bool, open);
        QFETCH(QString, opening_text);
        QFETCH(QDateTime, opening);

        const SendWindow window = window_of(days, start, end, zone);
        // Each row sets days or hours, so the window must count as limiting. Windows that limit
        // nothing are covered by readable_forms().
        QVERIFY(window.limits());
        QCOMPARE(window_open_at(window, at), open);
        const QDateTime found = open ? window_opened_at(window, at) : window_opens_at(window, at);
        QVERIFY(found.isValid());
        QCOMPARE(found.toUTC(), opening);
        // The text is worked out in the window's zone, whatever zone the instant is held in: 08:00
        // UTC reads "Mon 09:00" for Berlin.
        QCOMPARE(window_time_text(window, found), opening_text);
        // The other question has no answer.
        QVERIFY(!(open ? window_opens_at(window, at) : window_opened_at(window, at)).isValid());
    }

    // The problem texts are compared word for word, so rewording a message in the reader means
    // changing its row here. A refused value is shown as it stands in the JSON, with quotes for a
    // text and bare for a number.
    void unreadable_windows_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("problem");

        QTest::newRow("a time with a point") << R"({"send_window_start": "9.00", "send_window_end": "17:00"})"
                                             << R"(send_window_start "9.00" is not a time as HH:MM)";
        // Hours run from 0 to 23, so midnight as an end cannot be written as 24:00.
        QTest::newRow("hour past 23") << R"({"send_window_start": "09:00", "send_window_end": "24:00"})"
                                      << R"(send_window_end "24:00" is not a time as HH:MM)";
        QTest::newRow("a number") << R"({"send_window_start": 9, "send_window_end": "17:00"})"
                                  << "send_window_start 9 is not a time as HH:MM";
        // A start and an end count as a pair; one alone is refused rather than completed with a
        // default.
        QTest::newRow("start only") << R"({"send_window_start": "09:00"})"
                                    << "only one of send_window_start and send_window_end is set";
        // The times are compared after reading, not as texts: "9:00" and "09:00" are the same
        // time, and the message shows the padded form.
        QTest::newRow("start equal to end") << R"({"send_window_start": "9:00", "send_window_end": "09:00"})"
                                            << "send_window_start and send_window_end are both 09:00";
        // Day names must match whole, so "tues" does not pass as "tue", and one bad name refuses
        // the record although "mon" is good.
        QTest::newRow("unknown day")
            << R"({"send_days": ["mon", "tues"]})"
            << R"(send_days has "tues", which is not one of mon, tue, wed, thu, fri, sat, sun)";
        QTest::newRow("days not a list") << R"({"send_days": "mon"})"
                                         << "send_days is not a list of day names";
        // The zone is checked even where no days or times are set for it to apply to.
        QTest::newRow("unknown zone") << R"({"time_zone": "Mars/Olympus_Mons"})"
                                      << R"(time_zone "Mars/Olympus_Mons" is not a known time zone)";
    }

    // These records go through the JSON overload of read_send_window(), so wrong JSON types can be
    // tried too. A refusal means an empty window together with the problem text.
    void unreadable_windows() {
        QFETCH(QString, record);
        QFETCH(QString, problem);
        const SendWindowRead read = read_send_window(ordered_json::parse(record.toStdString()));
        QVERIFY(!read.window);
        QCOMPARE(read.problem, problem);
    }

    // A record can be readable and still limit nothing. Such a record must give a window whose
    // limits() is false, not a problem.
    void readable_forms_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("limits");

        QTest::newRow("nothing set") << "{}" << false;
        QTest::newRow("empty list and blank texts")
            << R"({"send_days": [], "send_window_start": "", "send_window_end": " ", "time_zone": null})"
            << false;
        // A zone merely says how days and hours are to be read, so without them there is nothing
        // to limit.
        QTest::newRow("a zone alone") << R"({"time_zone": "Asia/Tokyo"})" << false;
        QTest::newRow("capitals and blanks in day names") << R"({"send_days": [" Mon", "FRI"]})" << true;
        QTest::newRow("single-digit hour")
            << R"({"send_window_start": "9:05", "send_window_end": "17:30"})" << true;
    }

    void readable_forms() {
        QFETCH(QString, record);
        QFETCH(bool, limits);
        const SendWindowRead read = read_send_window(ordered_json::parse(record.toStdString()));
        QVERIFY2(read.window, qPrintable(read.problem));
        QCOMPARE(read.window->limits(), limits);
    }

    // Written in one canonical form; rules not set leave no key, and other keys are kept.
    void written_in_canonical_form() {
        // ordered_json keeps keys in insertion order, so the dumped text compared below also pins
        // where each key stands.
        ordered_json record = ordered_json::parse(
            R"({"email": "a@example.com", "send_days": ["sun"], "time_zone": "Asia/Tokyo", "x": 1})");
        // The days are passed out of week order and with a capital, and the start without its
        // leading zero, to show that writing normalises them.
        write_send_window(record, {{QStringLiteral("Fri"), QStringLiteral("mon")},
                                   QStringLiteral("9:05"),
                                   QStringLiteral("17:30"),
                                   QStringLiteral("Europe/Berlin")});
        // Keys already present keep their places with new values, while the start and end, which
        // are new, go after "x". The days come out in week order and "9:05" as "09:05".
        QCOMPARE(QString::fromStdString(record.dump()),
                 QStringLiteral(
                     R"({"email":"a@example.com","send_days":["mon","fri"],"time_zone":)"
                     R"("Europe/Berlin","x":1,"send_window_start":"09:05","send_window_end":"17:30"})"));
        QCOMPARE(send_window_fields(record).days,
                 QStringList({QStringLiteral("mon"), QStringLiteral("fri")}));

        // Naming all seven days restricts nothing, so send_days is removed just as the unset times
        // and zone are.
        write_send_window(record, {{QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"),
                                    QStringLiteral("thu"), QStringLiteral("fri"), QStringLiteral("sat"),
                                    QStringLiteral("sun")},
                                   {},
                                   {},
                                   {}});
        QCOMPARE(QString::fromStdString(record.dump()), QStringLiteral(R"({"email":"a@example.com","x":1})"));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include after it
// is required because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestSendWindow)
#include "test_send_window.moc"
