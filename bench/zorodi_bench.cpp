// Timings of the data files at the sizes a big campaign reaches: a queue of 100,000 rows reconciled against
// a journal of 100,000 attempts, its save, a suppression list of 50,000 lines, and for comparison a plain
// parse of the same queue and the reconciliation with one journal connection per row.
// Usage: zorodi_bench [--repeat N]
#include "bench/reconcile_per_row.h"
#include "send_journal/send_journal.h"
#include "zizedide_zorodi/store/csv_reader.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <psapi.h>
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zorodi;
using namespace Qt::StringLiterals;

namespace {

constexpr int QUEUE_ROWS = 100'000;
constexpr int SUPPRESSION_LINES = 50'000;

// The number in hexadecimal, padded with zeros to 32 digits: 255 gives thirty zeros and then "ff".
// Different numbers give different identifiers, so the journal can be filled by recomputing them.
QString id_for(int i) {
    return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
}

std::vector<QueueRow> generate_rows() {
    std::vector<QueueRow> rows;
    rows.reserve(QUEUE_ROWS);
    for (int i = 0; i < QUEUE_ROWS; ++i) {
        QueueRow r;
        r.name = QStringLiteral("Firstname%1 Lastname").arg(i);
        r.email = QStringLiteral("firstname%1.lastname@company%2.example").arg(i).arg(i % 500);
        r.subject = QStringLiteral("Quick question about Company %1, {{first_name}}").arg(i % 500);
        // Line breaks, commas and double quotes inside the field make the CSV writer and reader
        // handle quoting and records that span several lines.
        r.body = QStringLiteral("Hi {{first_name}},\r\n\r\nI noticed that Company %1 has been growing its "
                                "outreach team, and I wondered whether you would be open to a short call "
                                "about how we help teams like yours book more meetings without more work.\r\n"
                                "\r\nMost of our customers see results within the \"first two weeks\", and "
                                "the set-up takes under an hour.\r\n\r\nBest regards,\r\nSam")
                     .arg(i % 500);
        // Every tenth row is already sent; the rest are approved and have never been attempted.
        r.status = i % 10 == 0 ? QStringLiteral("sent") : QStringLiteral("approved");
        // The same time as completed_at in the inserted journal attempts, so the sent rows already
        // agree with them.
        if (i % 10 == 0)
            r.date_sent = QStringLiteral("2024-05-01T10:00:00");
        r.message_id = id_for(i);
        rows.push_back(std::move(r));
    }
    return rows;
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// 100,000 attempts in one transaction: the sent rows' own accepted attempts, and attempts under other
// identifiers (other queues' rows, earlier campaigns) that every lookup has to look past.
bool generate_journal(const QString& journal, const QString& queue) {
    // The journal's own code creates the file and its schema.
    const auto first = send_journal::begin_attempt(journal, id_for(0), queue, u"me@x.example"_s,
                                                   u"a@x.example"_s, u"S"_s, u"B"_s);
    // Row 0's attempt is finished here, which is why the loop below starts at 1.
    if (!first || !send_journal::complete_attempt(journal, *first, u"accepted"_s, u"250 ok"_s))
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(journal.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // One transaction spares a commit per insert. From here on ok carries the first failure
    // forward: the later steps are skipped, but the clean-up still runs.
    bool ok = exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    ok =
        ok && sqlite3_prepare_v2(db,
                                 "INSERT INTO send_attempts (message_id, queue_path, account_email, to_addr, "
                                 "subject_snapshot, body_snapshot, state, result_message, dispatched_at, "
                                 "completed_at) VALUES (?1, ?2, 'me@x.example', 'to@x.example', 'S', 'B', "
                                 "'accepted', '250 ok', '2024-05-01T09:59:59', '2024-05-01T10:00:00')",
                                 -1, &insert, nullptr) == SQLITE_OK;
    const QByteArray queue_utf8 = queue.toUtf8();
    const QByteArray other_queue = (queue + u".other"_s).toUtf8();
    for (int i = 1; ok && i < QUEUE_ROWS; ++i) {
        // Attempt 10 goes in under row 10's own identifier and queue. Attempt 11 gets the
        // identifier of 100,011 and the other queue's path, and since row identifiers stop at
        // 99,999 it matches no row. With row 0 that makes 10,000 attempts of the queue's own and
        // 90,000 foreign ones.
        const bool own = i % 10 == 0;
        const QByteArray id = (own ? id_for(i) : id_for(QUEUE_ROWS + i)).toUtf8();
        const QByteArray& path = own ? queue_utf8 : other_queue;
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as id is gone at the end of each turn of
        // the loop.
        sqlite3_bind_text(insert, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, path.constData(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        // The statement has to be reset before the next turn can bind new values to it.
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    // Also reached after a failure: finalizing a null statement does nothing, and sqlite3_close
    // refuses to close a connection that still has statements open.
    sqlite3_finalize(insert);
    // After a failed insert there is no commit, and closing the connection rolls the transaction
    // back.
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// Replaces the file's content; a short write counts as a failure.
bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray generate_suppression() {
    QByteArray out;
    for (int i = 0; i < SUPPRESSION_LINES; ++i) {
        if (i % 1000 == 999)
            out += "Lastname, Firstname <x" + QByteArray::number(i) + "@company.example>\n";
        else
            out += "person" + QByteArray::number(i) + "@company" + QByteArray::number(i % 700) + ".example\n";
    }
    return out;
}

// The high-water mark of this process's resident memory. getrusage's ru_maxrss would do, but Linux
// carries it over from the parent across fork and exec, so the fresh process would inherit our peak.
long max_rss_kib() {
    QFile status(u"/proc/self/status"_s);
    // Read in one go, because files under /proc report a size of zero. Taking the tag off the
    // VmHWM line leaves the number and its unit, and the first word is the value in KiB.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return static_cast<long>(counters.PeakWorkingSetSize / 1024);
    return 0;
#else
    // Reached only when no VmHWM line could be read.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

struct Timing {
    double best_ms = 0;
    double median_ms = 0;
};

// Needs a repeat of at least 1, since front() on an empty list is undefined. The median is the
// element at size / 2: the third of five sorted times, or the upper of the middle two when the
// count is even.
Timing measure(int repeat, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void report(const char* name, const Timing& t) {
    std::printf("%-46s best %9.1f ms   median %9.1f ms\n", name, t.best_ms, t.median_ms);
}

// Run in a fresh process so the high-water mark shows the load alone.
int measure_load_memory(const QString& csv, const QString& journal) {
    // The mark never falls, so the difference is what the load added above the start-up peak.
    const long before = max_rss_kib();
    const LoadedRows loaded = load_rows(csv, journal);
    const long after = max_rss_kib();
    // Bytes first, then the row count, separated by one space: the parent splits the line there
    // and takes the first number.
    std::printf("%ld %zu\n", (after - before) * 1024L, loaded.rows.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Checked before any data is generated: the child only loads the files its parent has already
    // written.
    if (args.size() == 4 && args[1] == u"--measure-load")
        return measure_load_memory(args[2], args[3]);
    int repeat = 5;
    if (args.size() == 3 && args[1] == u"--repeat")
        repeat = std::max(1, args[2].toInt());

    // Removed with its contents when main returns, so the child process has to finish before then.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString csv = dir.filePath(u"contacts.csv"_s);
    const QString journal = dir.filePath(u"send_journal.sqlite3"_s);
    const QString suppression = dir.filePath(u"suppression_list.csv"_s);
    const QString saved = dir.filePath(u"saved.csv"_s);

    std::printf("generating %d rows, %d journal attempts, %d suppression lines in %s\n", QUEUE_ROWS,
                QUEUE_ROWS, SUPPRESSION_LINES, qPrintable(dir.path()));
    const std::vector<QueueRow> rows = generate_rows();
    save_rows(csv, rows, NO_EXTRA_COLUMNS);
    // The journal gets the queue file's own path, the same one the reconciliations below look up.
    if (!generate_journal(journal, csv) || !write_bytes(suppression, generate_suppression())) {
        std::fprintf(stderr, "could not generate the data\n");
        return 1;
    }
    const qint64 csv_size = QFileInfo(csv).size();
    std::printf("queue file %.1f MB, suppression file %.1f MB\n\n", csv_size / 1e6,
                QFileInfo(suppression).size() / 1e6);

    // The file agrees with the journal, so no load writes it back.
    size_t loaded_rows = 0;
    const Timing load = measure(repeat, [&] { loaded_rows = load_rows(csv, journal).rows.size(); });
    report("load_rows + reconcile (100,000 rows)", load);

    size_t parsed = 0;
    // Each run fills a list of its own and moves the fields into it, so the time includes keeping
    // the records but no copy of their text.
    const Timing parse = measure(repeat, [&] {
        std::vector<std::vector<QString>> records;
        read_csv_file(csv,
                      [&records](std::vector<QString>& fields) { records.push_back(std::move(fields)); });
        parsed = records.size();
    });
    report("plain CSV parse of the same file", parse);

    // Goes to a separate file, leaving the queue file as the later steps and the child expect it.
    const Timing save = measure(repeat, [&] { save_rows(saved, rows, NO_EXTRA_COLUMNS); });
    report("save_rows (100,000 rows, atomic)", save);

    size_t suppressed = 0;
    SuppressionList list(suppression);
    const Timing sup = measure(repeat, [&] { suppressed = list.load_suppression().size(); });
    report("load_suppression (50,000 lines)", sup);

    const Timing batch = measure(repeat, [&] {
        // Reconciling may change the rows, so every run starts from a fresh copy; making it is
        // part of the time.
        std::vector<QueueRow> copy = rows;
        reconcile_rows(journal, csv, copy);
    });
    report("reconcile_rows alone (one connection)", batch);
    // With a single run, the best and the median are the same number.
    const Timing per_row = measure(1, [&] {
        std::vector<QueueRow> copy = rows;
        reconcile_rows_per_row(journal, csv, copy);
    });
    report("reconcile, one connection per row (once)", per_row);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {u"--measure-load"_s, csv, journal});
    // Waits without a time limit, as the load may take longer than the default 30 seconds.
    child.waitForFinished(-1);
    const QByteArray child_output = child.readAllStandardOutput().trimmed();
    std::printf("load in a fresh process: %s\n", child_output.constData());
    const QList<QByteArray> memory = child_output.split(' ');
    // If the child printed nothing, this is 0 and the memory line below shows zero.
    const double peak = memory.value(0).toDouble();

    std::printf("\nrows loaded %zu, parsed records %zu, suppressed addresses %zu\n", loaded_rows, parsed,
                suppressed);
    // The ratios compare best times: a load of 300 ms against a parse of 120 ms prints 2.50x.
    std::printf("load with reconciliation vs plain parse:  %.2fx   (target <= 3)\n",
                load.best_ms / parse.best_ms);
    // Set against the whole load, file reading included, and not against reconcile_rows alone.
    std::printf("per-row reconciliation vs load:           %.1fx   (target >= 10)\n",
                per_row.best_ms / load.best_ms);
    // Both figures are in bytes: a growth of 150,000,000 on a file of 50,000,000 prints 150.0 MB
    // and 3.00x.
    std::printf("peak memory of the load:                  %.1f MB = %.2fx the file size   (target < 4)\n",
                peak / 1e6, peak / static_cast<double>(csv_size));
    return 0;
}
