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
        QTest::newRow("fraction") << QDateTime(QDate(2024, 1, 2), QTime(23, 59, 59, 7))
                                  << QStringLiteral("2024-01-02T23:59:59.007000");
    }

    void micro_format() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(format_iso_micro(time), text);
        QCOMPARE(parse_iso_datetime(text), std::optional<QDateTime>(time));
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("msec");
        QTest::newRow("six digits") << QStringLiteral("2024-05-06T10:11:12.123456") << true << 123;
        QTest::newRow("three digits") << QStringLiteral("2024-05-06T10:11:12.5") << true << 500;
        QTest::newRow("no fraction") << QStringLiteral("2024-05-06T10:11:12") << true << 0;
        QTest::newRow("empty") << QString() << false << 0;
        QTest::newRow("date only") << QStringLiteral("2024-05-06") << false << 0;
        QTest::newRow("seven digits") << QStringLiteral("2024-05-06T10:11:12.1234567") << false << 0;
        QTest::newRow("no such day") << QStringLiteral("2024-02-30T10:11:12") << false << 0;
    }

    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, msec);
        const std::optional<QDateTime> t = parse_iso_datetime(text);
        QCOMPARE(t.has_value(), valid);
        if (t)
            QCOMPARE(t->time().msec(), msec);
    }

    void dates() {
        QCOMPARE(format_iso_date(QDate(2024, 5, 6)), QStringLiteral("2024-05-06"));
        QCOMPARE(parse_iso_date(QStringLiteral("2024-05-06")), std::optional<QDate>(QDate(2024, 5, 6)));
        QVERIFY(!parse_iso_date(QStringLiteral("2024-5-6")));
        QCOMPARE(format_iso_seconds(QDateTime(QDate(2024, 5, 6), QTime(1, 2, 3, 4))),
                 QStringLiteral("2024-05-06T01:02:03"));
    }
};

QTEST_GUILESS_MAIN(TestTimestamps)
#include "test_timestamps.moc"
