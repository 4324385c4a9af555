/*
 * Checks how local times and dates are written as ISO text and which texts are read back. A
 * function ending in _data fills a table, and the test of the same name runs once for each of its
 * rows. The readers answer with an optional, so text they refuse gives an empty result and no
 * invalid time has to be looked for. The tables for reading go from the program's own format to
 * looser forms with blanks, missing seconds or a zone, and then to forms that must be refused.
 */
#include "zizedide_zorodi/store/timestamps.h"

#include <QtTest>

using namespace zorodi;

class TestTimestamps : public QObject {
    Q_OBJECT

private slots:
    void micro_format_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole second")
            << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)) << QStringLiteral("2024-01-02T03:04:05");
        // Seven milliseconds become .007000: the fraction is written with six digits although the
        // time holds milliseconds, so the last three are zeros. A whole second, as in the row
        // above, gets no fraction at all.
        QTest::newRow("fraction") << QDateTime(QDate(2024, 1, 2), QTime(23, 59, 59, 7))
                                  << QStringLiteral("2024-01-02T23:59:59.007000");
    }

    void micro_format() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(format_iso_micro(time), text);
        // The text must read back to the same time, so nothing is lost between writing and
        // reading.
        QCOMPARE(parse_iso_datetime(text), std::optional<QDateTime>(time));
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("msec");
        // Digits past the milliseconds are dropped: .123456 reads as 123.
        QTest::newRow("six digits") << QStringLiteral("2024-05-06T10:11:12.123456") << true << 123;
        // The fraction counts as a decimal, so .5 is 500 milliseconds and not 5.
        QTest::newRow("three digits") << QStringLiteral("2024-05-06T10:11:12.5") << true << 500;
        QTest::newRow("no fraction") << QStringLiteral("2024-05-06T10:11:12") << true << 0;
        QTest::newRow("empty") << QString() << false << 0;
        QTest::newRow("date only") << QStringLiteral("2024-05-06") << false << 0;
        // Six digits are the limit; a seventh makes the whole text unreadable instead of being cut
        // off.
        QTest::newRow("seven digits") << QStringLiteral("2024-05-06T10:11:12.1234567") << false << 0;
        // 2024 is a leap year, but its February still ends on the 29th.
        QTest::newRow("no such day") << QStringLiteral("2024-02-30T10:11:12") << false << 0;
    }

    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, msec);
        const std::optional<QDateTime> t = parse_iso_datetime(text);
        QCOMPARE(t.has_value(), valid);
        // The milliseconds count only for text that was read; the 0 in the refused rows is a
        // filler.
        if (t)
            QCOMPARE(t->time().msec(), msec);
    }

    // Every form names the same instant, 2024-05-06 10:11 UTC plus the seconds and fraction written; a form
    // without a zone is local time.
    void readable_forms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("instant");
        const QDate day(2024, 5, 6);
        const auto local = [&](int s, int ms) { return QDateTime(day, QTime(10, 11, s, ms)); };
        const auto utc = [&](int h, int m, int s) { return QDateTime(day, QTime(h, m, s), Qt::UTC); };
        QTest::newRow("blank separator") << QStringLiteral("2024-05-06 10:11:12") << local(12, 0);
        QTest::newRow("blank, fraction") << QStringLiteral("2024-05-06 10:11:12.250") << local(12, 250);
        QTest::newRow("T, no seconds") << QStringLiteral("2024-05-06T10:11") << local(0, 0);
        QTest::newRow("blank, no seconds") << QStringLiteral("2024-05-06 10:11") << local(0, 0);
        QTest::newRow("Z") << QStringLiteral("2024-05-06T10:11:12Z") << utc(10, 11, 12);
        QTest::newRow("blank, fraction, Z")
            << QStringLiteral("2024-05-06 10:11:12.5Z") << utc(10, 11, 12).addMSecs(500);
        QTest::newRow("+02:00") << QStringLiteral("2024-05-06T12:11:12+02:00") << utc(10, 11, 12);
        // 04:41 at five and a half hours behind UTC is 10:11 UTC. The offset is written without a
        // colon here.
        QTest::newRow("-0530, no seconds") << QStringLiteral("2024-05-06 04:41-0530") << utc(10, 11, 0);
        QTest::newRow("+00") << QStringLiteral("2024-05-06T10:11:12+00") << utc(10, 11, 12);
        // Taking 14 hours from 00:11:12 on 7 May gives 10:11:12 on 6 May, so the date has to move
        // along with the hour.
        QTest::newRow("offset over midnight")
            << QStringLiteral("2024-05-07T00:11:12+14:00") << utc(10, 11, 12);
    }

    void readable_forms() {
        QFETCH(QString, text);
        QFETCH(QDateTime, instant);
        const std::optional<QDateTime> t = parse_iso_datetime(text);
        QVERIFY(t && t->isValid());
        QCOMPARE(t->toMSecsSinceEpoch(), instant.toMSecsSinceEpoch());
        // The scheduler compares and shows local times.
        QCOMPARE(t->timeSpec(), Qt::LocalTime);
    }

    void unreadable_forms_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("two blanks") << QStringLiteral("2024-05-06  10:11:12");
        QTest::newRow("hour only") << QStringLiteral("2024-05-06 10");
        QTest::newRow("offset hour 24") << QStringLiteral("2024-05-06T10:11:12+24:00");
        // The offset is bounded as well as well-formed: +14:00 is read in the table above, while
        // -15:00 is refused.
        QTest::newRow("offset beyond any zone") << QStringLiteral("2024-05-06T10:11:12-15:00");
        QTest::newRow("offset minutes 60") << QStringLiteral("2024-05-06T10:11:12+01:60");
        QTest::newRow("text after the zone") << QStringLiteral("2024-05-06T10:11:12Z later");
        QTest::newRow("no such hour") << QStringLiteral("2024-05-06 25:11:12");
    }

    void unreadable_forms() {
        QFETCH(QString, text);
        QVERIFY(!parse_iso_datetime(text));
    }

    void dates() {
        QCOMPARE(format_iso_date(QDate(2024, 5, 6)), QStringLiteral("2024-05-06"));
        QCOMPARE(parse_iso_date(QStringLiteral("2024-05-06")), std::optional<QDate>(QDate(2024, 5, 6)));
        QVERIFY(!parse_iso_date(QStringLiteral("2024-5-6")));
        // The four milliseconds are dropped from this format, not rounded.
        QCOMPARE(format_iso_seconds(QDateTime(QDate(2024, 5, 6), QTime(1, 2, 3, 4))),
                 QStringLiteral("2024-05-06T01:02:03"));
    }
};

// Nothing here needs a window, so the tests run with a core application alone.
QTEST_GUILESS_MAIN(TestTimestamps)
#include "test_timestamps.moc"
