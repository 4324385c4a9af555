// The Dashboard tab on a journal of a busy year: 1,000,000 attempts over 365 days from 20 accounts in 5
// domains and two lists. The first read adds the daily totals to the file once; every read after that is
// what a refresh costs. Then the tab's first paint of a 90-day result. Needs a platform that can draw
// (QT_QPA_PLATFORM=offscreen is enough).
// Usage: zorodi_bench_dashboard [--repeat N]
#include "send_journal/journal_dashboard.h"
#include "send_journal/send_journal.h"
#include "zizedide_zorodi/scheduler/commands/dashboard_texts.h"
#include "zizedide_zorodi/ui/dashboard/dashboard_panel.h"

#include <QApplication>
#include <QPixmap>
#include <QDateTime>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Attempts and days are fixed so that runs stay comparable; --repeat changes only how often each
// read and paint is timed.
constexpr int ATTEMPTS = 1'000'000;
constexpr int DAYS = 365;

// Fills the journal with ATTEMPTS rows through one reused prepared statement. Returns false when
// the schema, the opening, the prepare, a step or the commit fails, so main never times a partly
// filled file.
bool generate(const QString& journal, const QDate& today) {
    // The journal's own code creates the file and its schema.
    if (!send_journal::begin_attempt(journal, u"0"_s, u"/data/contacts.csv"_s, u"a0@d0.example"_s,
                                     u"r@x.example"_s, u"S"_s, u"B"_s))
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(journal.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // One transaction holds all the inserts; without it SQLite would commit each row on its own
    // and generating would take far longer.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // ?6 is bound once and fills both dispatched_at and completed_at, so a generated attempt
    // completes in the second it was dispatched.
    sqlite3_prepare_v2(db,
                       "INSERT INTO send_attempts (message_id, queue_path, account_email, to_addr, "
                       "subject_snapshot, body_snapshot, state, result_message, dispatched_at, completed_at) "
                       "VALUES (?1, ?2, ?3, ?4, 'Quick question', 'Hi there, a body of a few words', ?5, "
                       "'250 ok', ?6, ?6)",
                       -1, &insert, nullptr);
    // Picked by i % 10: seven in ten are accepted and the other three states get one in ten each.
    // As 10 divides the 20 accounts, an account keeps one state throughout; sales6 and sales16,
    // for example, have only account_error.
    static const char* const states[] = {"accepted", "accepted", "accepted",      "accepted",
                                         "accepted", "accepted", "account_error", "recipient_permanent",
                                         "accepted", "unknown"};
    const QDateTime start(today.addDays(1 - DAYS), QTime(0, 0));
    const qint64 step_seconds = qint64(DAYS) * 86'400 / ATTEMPTS;
    // A failed prepare leaves insert null, which skips the loop and the commit; finalizing a null
    // statement does nothing.
    bool ok = insert != nullptr;
    for (int i = 0; ok && i < ATTEMPTS; ++i) {
        // The number in hex, padded with zeros to 32 characters, is unique per row: 255 becomes 30
        // zeros and then ff.
        const QByteArray id = QByteArray::number(i, 16).rightJustified(32, '0');
        // Every third row goes to the spring list, 333,334 in all, leaving 666,666 for
        // contacts.csv, the list main asks about.
        const QByteArray list = i % 3 == 0 ? "/data/spring.csv" : "/data/contacts.csv";
        const QByteArray account = "sales" + QByteArray::number(i % 20) + "@d" + QByteArray::number(i % 5) +
                                   ".example";
        const QByteArray to = "lead" + QByteArray::number(i) + "@company.example";
        const QByteArray at = start.addSecs(qint64(i) * step_seconds).toString(u"yyyy-MM-dd'T'HH:mm:ss"_s).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, as these byte arrays die at the end of the
        // iteration while the binding lives on. The state names are static, so they are bound
        // without a copy.
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, list.constData(), int(list.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, account.constData(), int(account.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, to.constData(), int(to.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, states[i % 10], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, at.constData(), int(at.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A statement must be reset before it takes new bindings and runs again.
        sqlite3_reset(insert);
    }
    // Finalized before the close, since sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(insert);
    // After a failed insert the commit is skipped, and closing the connection rolls the open
    // transaction back.
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int repeat = 9;
    const QStringList args = app.arguments();
    // Without a value after it, --repeat is ignored and 9 stays. Text that is no number reads as 0
    // and is raised to 1, so the lists of timings are never empty when the median is taken.
    if (const qsizetype at = args.indexOf(u"--repeat"_s); at >= 0 && at + 1 < args.size())
        repeat = std::max(1, args[at + 1].toInt());

    QTemporaryDir dir;
    const QString journal = dir.filePath(u"send_journal.sqlite3"_s);
    // Read once, so that the generated data and the later reads agree on the day even when the run
    // passes midnight.
    const QDate today = QDate::currentDate();
    auto started = std::chrono::steady_clock::now();
    if (!generate(journal, today)) {
        std::fprintf(stderr, "could not generate the journal\n");
        return 1;
    }
    std::printf("journal of %d attempts over %d days generated in %.0f ms\n", ATTEMPTS, DAYS, ms_since(started));

    started = std::chrono::steady_clock::now();
    const auto first = send_journal::dashboard_figures(journal, {today, 30, u"/data/contacts.csv"_s});
    if (!first) {
        std::fprintf(stderr, "the figures could not be read\n");
        return 1;
    }
    std::printf("first read, adding the daily totals once: %.0f ms (all time: %lld attempts)\n",
                ms_since(started), first->all_time.total());

    for (int days : {7, 30, 90}) {
        std::vector<double> runs;
        for (int i = 0; i < repeat; ++i) {
            started = std::chrono::steady_clock::now();
            const auto figures = send_journal::dashboard_figures(journal, {today, days, u"/data/contacts.csv"_s});
            // The time is taken before the result is checked, so the comparison is not part of it.
            runs.push_back(ms_since(started));
            // The all-time total does not depend on the number of days asked for, so each read
            // must repeat the first one's.
            if (!figures || figures->all_time.total() != first->all_time.total()) {
                std::fprintf(stderr, "a later read disagrees with the first\n");
                return 1;
            }
        }
        // Sorting puts the median in the middle and the worst last. With 9 runs the median is
        // index 4; with an even number it is the upper of the two middle ones. The targets are
        // only printed and do not change the exit code.
        std::sort(runs.begin(), runs.end());
        std::printf("every dashboard query for %d days: median %.1f ms, worst %.1f ms (target 100 ms)\n", days,
                    runs[runs.size() / 2], runs.back());
    }

    // Read once outside the timed loop, so the paint figures hold no query time.
    const auto figures = send_journal::dashboard_figures(journal, {today, 90, u"/data/contacts.csv"_s});
    if (!figures)
        return 1;
    std::vector<zorodi::DashboardAccount> accounts;
    QStringList domains;
    for (int i = 0; i < 20; ++i) {
        accounts.push_back({u"sales%1@d%2.example"_s.arg(i).arg(i % 5), 400, u"Enabled"_s});
        domains << u"d%1.example"_s.arg(i % 5);
    }
    std::vector<double> paints;
    for (int i = 0; i < repeat; ++i) {
        // A new panel each time keeps every run a first paint. It is shown and its events are
        // processed before the clock starts, so creating the window is not counted.
        zorodi::DashboardPanel panel;
        panel.resize(1366, 720);
        panel.show();
        QApplication::processEvents();
        started = std::chrono::steady_clock::now();
        panel.show_tab(zorodi::dashboard_tab(*figures, accounts, domains, 90));
        // grab() draws the widget into a pixmap before it returns, so the time covers building the
        // texts, the layout and the painting without waiting for a paint event.
        const QPixmap painted = panel.grab();
        paints.push_back(ms_since(started));
        if (painted.isNull())
            return 1;
    }
    std::sort(paints.begin(), paints.end());
    std::printf("the tab's first paint of a 90-day result: median %.1f ms, worst %.1f ms (target 50 ms)\n",
                paints[paints.size() / 2], paints.back());
    return 0;
}
