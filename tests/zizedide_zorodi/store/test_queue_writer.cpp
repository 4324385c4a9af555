/*
 * Exercises a writer that saves a mail queue to its file from a thread of its own. The tests hand
 * it a whole queue, or one changed row of the queue it holds, and get a number back; wait_for
 * blocks until that number is dealt with, and outcomes also go to a report callback. Results are
 * judged by reading the file again. The braced timing values are the gathering delay, the pause
 * between tries and the number of tries, with times in milliseconds. The callback points into
 * Reports, so Reports is declared before the writer and outlives it.
 */
#include "zizedide_zorodi/store/queue_writer.h"

#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using zorodi::QueueWriteOutcome;
using zorodi::QueueWriter;
using namespace Qt::StringLiterals;

namespace {

// The tag goes into date_sent of every row, so a file that mixes two states shows differing tags.
// The body holds a comma, a line break and quotes, which CSV must quote to read back unchanged.
// The id is the index padded to 32 digits: 7 becomes 31 zeros and a 7.
std::vector<QueueRow> rows_tagged(int count, const QString& tag) {
    std::vector<QueueRow> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        QueueRow& r = rows[static_cast<std::size_t>(i)];
        r.name = u"Person %1"_s.arg(i);
        r.email = u"p%1@x.org"_s.arg(i);
        r.subject = u"Hello"_s;
        r.body = u"Line one,\nline \"two\""_s;
        r.status = u"approved"_s;
        r.date_sent = tag;
        r.message_id = u"%1"_s.arg(i, 32, 10, QLatin1Char('0'));
    }
    return rows;
}

// The second path points to a journal in a folder no test here creates, so there are no recorded
// attempts to alter the rows that were read.
std::vector<QueueRow> read_back(const QString& path, const QTemporaryDir& dir) {
    return zorodi::load_rows(path, dir.filePath(u"no-journal/none.sqlite3"_s)).rows;
}

// Every outcome the writer reports, in order, from its thread.
struct Reports {
    // Guards outcomes, which the writer's thread appends to while the test reads. taken() returns
    // a copy, so a caller can walk the list without holding the lock.
    std::mutex mutex;
    std::vector<QueueWriteOutcome> outcomes;
    QueueWriter::Report sink() {
        return [this](const QueueWriteOutcome& o) {
            std::lock_guard lock(mutex);
            outcomes.push_back(o);
        };
    }
    std::vector<QueueWriteOutcome> taken() {
        std::lock_guard lock(mutex);
        return outcomes;
    }
    std::size_t count() { return taken().size(); }
};

} // namespace

class TestQueueWriter : public QObject {
    Q_OBJECT

private slots:
    // Whole queues handed one after another while a reader watches the file: every read is one of the
    // handed states, never a mix, the states only move forward, and the last one handed is what stays.
    void the_file_is_always_one_whole_state_and_the_last_wins() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"queue.csv"_s);
        Reports reports;
        constexpr int ROWS = 2000;
        constexpr int STATES = 40;
        zorodi::save_rows(path, rows_tagged(ROWS, u"0"_s), zorodi::NO_EXTRA_COLUMNS);

        std::atomic<bool> done{false};
        std::atomic<int> mixed{0}, backwards{0}, reads{0};
        std::thread reader([&] {
            int seen = 0;
            while (!done.load()) {
                const std::vector<QueueRow> rows = read_back(path, dir);
                ++reads;
                // A read with the wrong row count adds one to mixed and goes no further, so
                // front() is not called on an empty vector.
                if (int(rows.size()) != ROWS) {
                    ++mixed;
                    continue;
                }
                const QString tag = rows.front().date_sent;
                for (const QueueRow& r : rows)
                    mixed += r.date_sent == tag ? 0 : 1;
                backwards += tag.toInt() < seen ? 1 : 0;
                seen = std::max(seen, tag.toInt());
            }
        });
        {
            QueueWriter writer(reports.sink(), {0, 500, 3});
            for (int state = 1; state <= STATES; ++state)
                writer.hand_whole(path, zorodi::NO_EXTRA_COLUMNS, rows_tagged(ROWS, QString::number(state)));
        }
        // By now the block above has destroyed the writer, and with it finished the last write.
        // The reader is joined before the first check because a failed check returns from the
        // function, and destroying a thread that is still joinable terminates the program.
        done = true;
        reader.join();

        QCOMPARE(mixed.load(), 0);
        QCOMPARE(backwards.load(), 0);
        QVERIFY(reads.load() > 0);
        const std::vector<QueueRow> last = read_back(path, dir);
        QCOMPARE(int(last.size()), ROWS);
        QCOMPARE(last.back().date_sent, QString::number(STATES));
        const std::vector<QueueWriteOutcome> outcomes = reports.taken();
        QVERIFY(!outcomes.empty());
        // Each queue handed over for writing takes the next number from 1, so the last outcome
        // reaches 40. Fewer than 40 outcomes are fine, since one write may cover several queues.
        QCOMPARE(outcomes.back().through, std::uint64_t(STATES));
        for (const QueueWriteOutcome& o : outcomes)
            QVERIFY(o.ok);
    }

    // Single-row changes apply to the queue handed whole, in order, and land with a write; a queue loaded
    // from the file is only adopted and causes no write.
    void row_changes_apply_in_order_to_the_adopted_queue() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"queue.csv"_s);
        zorodi::save_rows(path, rows_tagged(5, QString()), zorodi::NO_EXTRA_COLUMNS);
        const QByteArray before = read_file_bytes(path);
        Reports reports;
        QueueWriter writer(reports.sink(), {0, 500, 3});
        // The last argument, false, marks the queue as loaded from the file. It gets number 0,
        // wait_for(0) has nothing to wait for, and the bytes on disk stay as they were.
        QCOMPARE(writer.hand_whole(path, zorodi::NO_EXTRA_COLUMNS, rows_tagged(5, QString()), false),
                 std::uint64_t(0));
        QCOMPARE(writer.wait_for(0).through, std::uint64_t(0));
        QCOMPARE(read_file_bytes(path), before);

        std::vector<QueueRow> expected = rows_tagged(5, QString());
        std::uint64_t last = 0;
        // Twelve steps over five rows change each row at least twice. Row 0 takes steps 0, 5 and
        // 10 and must end as error with date 10, so an older change applied late would show.
        for (int step = 0; step < 12; ++step) {
            const std::size_t at = std::size_t(step % 5);
            expected[at].status = step % 2 ? u"sent"_s : u"error"_s;
            expected[at].date_sent = QString::number(step);
            last = writer.hand_row(at, expected[at]);
        }
        const QueueWriteOutcome outcome = writer.wait_for(last);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.through, last);
        QCOMPARE(read_back(path, dir), expected);
    }

    // Fifty send results a second apart by 20 ms cost at most three writes of the file.
    void a_burst_of_results_costs_few_writes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"queue.csv"_s);
        Reports reports;
        auto writer = std::make_unique<QueueWriter>(reports.sink(), QueueWriter::Timing{});
        writer->hand_whole(path, zorodi::NO_EXTRA_COLUMNS, rows_tagged(50, QString()), false);
        int handed = 0;
        std::uint64_t last = 0;
        QTimer pace;
        pace.setInterval(20);
        // The timer fires only while events are processed, which the QTRY check below does as it
        // waits. Fifty ticks of 20 ms take about a second.
        QObject::connect(&pace, &QTimer::timeout, [&] {
            QueueRow row = rows_tagged(50, QString())[std::size_t(handed)];
            row.status = u"sent"_s;
            last = writer->hand_row(std::size_t(handed), row);
            if (++handed == 50)
                pace.stop();
        });
        pace.start();
        QTRY_COMPARE_WITH_TIMEOUT(handed, 50, 5000);
        QVERIFY(writer->wait_for(last).ok);
        QVERIFY2(reports.count() <= 3, qPrintable(QString::number(reports.count())));
        for (const QueueRow& r : read_back(path, dir))
            QCOMPARE(r.status, u"sent"_s);
    }

    // A file that cannot be replaced: three tries half a second apart, a failure reported, the old bytes
    // left as they were; the change is kept and lands with the next write that succeeds.
    void a_failed_write_keeps_the_old_bytes_and_the_change() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"queue.csv"_s);
        zorodi::save_rows(path, rows_tagged(3, QString()), zorodi::NO_EXTRA_COLUMNS);
        const QByteArray before = read_file_bytes(path);
        Reports reports;
        QueueWriter writer(reports.sink(), {0, 500, 3});
        writer.hand_whole(path, zorodi::NO_EXTRA_COLUMNS, rows_tagged(3, QString()), false);
        // A folder with something in it occupies the path of the temporary file, so each try fails
        // until the folder is removed.
        QVERIFY(QDir().mkpath(path + u".tmp/blocker"_s));

        QueueRow changed = rows_tagged(3, QString())[1];
        changed.status = u"sent"_s;
        QElapsedTimer clock;
        clock.start();
        writer.hand_row(1, changed);
        QTRY_COMPARE_WITH_TIMEOUT(reports.count(), std::size_t(1), 5000);
        // The limit is three pauses of 500 ms less 50 ms of slack for timer inaccuracy.
        QVERIFY2(clock.elapsed() >= 1450, "three tries half a second apart");
        const QueueWriteOutcome failed = reports.taken().front();
        QVERIFY(!failed.ok);
        QVERIFY2(failed.error.contains(path), qPrintable(failed.error));
        QCOMPARE(read_file_bytes(path), before);

        QVERIFY(QDir(path + u".tmp"_s).removeRecursively());
        QueueRow other = rows_tagged(3, QString())[2];
        other.status = u"error"_s;
        // Row 1 is not handed over again. It reaches the file because the writer still holds the
        // change from the failed write.
        QVERIFY(writer.wait_for(writer.hand_row(2, other)).ok);
        const std::vector<QueueRow> now = read_back(path, dir);
        QCOMPARE(now[1].status, u"sent"_s);
        QCOMPARE(now[2].status, u"error"_s);
    }

    // A command waiting for its write hears of a failure after one try, not three.
    void a_waiting_command_hears_of_a_failure_at_once() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"queue.csv"_s);
        QVERIFY(QDir().mkpath(path + u".tmp/blocker"_s));
        // A second try would have to wait 5000 ms, so an answer within the 4000 ms checked below
        // can only follow the first.
        QueueWriter writer({}, {0, 5000, 3});
        QElapsedTimer clock;
        clock.start();
        const QueueWriteOutcome outcome =
            writer.wait_for(writer.hand_whole(path, zorodi::NO_EXTRA_COLUMNS, rows_tagged(2, QString())));
        QVERIFY(!outcome.ok);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    }

    // The writer going away (quitting) writes what still waits first, without the gathering moment.
    void a_pending_write_completes_at_the_end() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"queue.csv"_s);
        zorodi::save_rows(path, rows_tagged(2, QString()), zorodi::NO_EXTRA_COLUMNS);
        Reports reports;
        QElapsedTimer clock;
        clock.start();
        {
            // The gathering delay of 60 seconds keeps the change waiting until the block ends and
            // the destructor runs. Finishing within 30 seconds shows that the destructor cut the
            // delay short.
            QueueWriter writer(reports.sink(), {60000, 500, 3});
            writer.hand_whole(path, zorodi::NO_EXTRA_COLUMNS, rows_tagged(2, QString()), false);
            QueueRow row = rows_tagged(2, QString())[0];
            row.status = u"sent"_s;
            writer.hand_row(0, row);
        }
        QVERIFY(clock.elapsed() < 30000);
        QCOMPARE(reports.count(), std::size_t(1));
        QCOMPARE(read_back(path, dir)[0].status, u"sent"_s);
    }

    // Changes for one file are written to it before a queue of another file takes their place.
    void changes_reach_their_own_file_before_a_switch() {
        QTemporaryDir dir;
        const QString first = dir.filePath(u"first.csv"_s);
        const QString second = dir.filePath(u"second.csv"_s);
        Reports reports;
        {
            QueueWriter writer(reports.sink(), {60000, 500, 3});
            writer.hand_whole(first, zorodi::NO_EXTRA_COLUMNS, rows_tagged(2, u"a"_s), false);
            QueueRow row = rows_tagged(2, u"a"_s)[1];
            row.status = u"sent"_s;
            writer.hand_row(1, row);
            // Because of the long delay, the change to the first file is still waiting when this
            // queue arrives. Two reports at the end mean one write for each file, with nothing
            // dropped or written twice.
            writer.hand_whole(second, zorodi::NO_EXTRA_COLUMNS, rows_tagged(3, u"b"_s));
        }
        QCOMPARE(read_back(first, dir)[1].status, u"sent"_s);
        QCOMPARE(read_back(second, dir).size(), std::size_t(3));
        QCOMPARE(reports.count(), std::size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestQueueWriter)
#include "test_queue_writer.moc"
