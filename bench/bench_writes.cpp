// The window while a pass of 50 sends runs and its results answer on a long queue, offscreen: the pass's
// GUI-thread time with its commits on threads, the GUI thread's longest gap between 10 ms ticks during the
// pass and from its end until the last result is on disk (results arriving one every 20 ms from the first
// send on), the GUI-thread time of each send result, how many times the queue file was written for 50 results
// arriving within a second, the time the window takes to open, and the cost of the settings save each result
// makes. Usage: zorodi_bench_writes [--rows N] [--accounts N] [--commits threads|turns|pass]
//        (TMPDIR picks the disk it writes to)
#include "bench/bench_data.h"
#include "bench/bench_services.h"
#include "send_journal/send_journal.h"
#include "zizedide_zorodi/platform/allocator_tuning.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"
#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/settings.h"
#include "zizedide_zorodi/store/timestamps.h"
#include "zizedide_zorodi/ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace zorodi;
using namespace zorodi::bench;
using namespace Qt::StringLiterals;

namespace {

using Steady = std::chrono::steady_clock;

double ms_between(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class QuietWindow final : public MainWindow {
public:
    // The pass arms the next one once it is over.
    void set_run_state(const QString& text) override {
        MainWindow::set_run_state(text);
        next_pass_armed = text.startsWith(u"Running -- next pass"_s);
    }
    bool next_pass_armed = false;

    void ask_yes_no(const QString&, const QString&, Answer<bool> answer) override { answer(true); }
    void show_error(const QString& title, const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
};

void write_data(const AppPaths& paths, int rows, int accounts) {
    SystemClock clock;
    const QDateTime now = clock.now();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < accounts; ++i)
        list.push_back(generated_account(i, now));
    write_settings_file(paths, settings_with(paths, std::move(list)));

    std::vector<QueueRow> queue;
    queue.reserve(std::size_t(rows));
    for (int i = 0; i < rows; ++i)
        queue.push_back(
            generated_row(i, i < 2 * accounts ? u"approved"_s : (i % 10 == 0 ? u"draft"_s : u"sent"_s)));
    save_rows(paths.default_csv, queue, NO_EXTRA_COLUMNS);
}

ino_t inode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    tune_allocator_for_large_queues();
    int rows = 100000;
    int accounts = 50;
    // threads: each commit on a thread of its own, as the application makes them; turns: each on the GUI
    // thread with a turn of the event loop after it; pass: all in one stretch of the pass.
    QString commits = u"threads"_s;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--accounts") == 0)
            accounts = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--commits") == 0)
            commits = QString::fromLocal8Bit(argv[i + 1]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir dir;
    const AppPaths paths = app_paths_for(dir.path(), dir.path());
    write_data(paths, rows, accounts);
    std::printf("queue file %.1f MB, %d rows, %d accounts\n", double(QFile(paths.default_csv).size()) / 1e6,
                rows, accounts);

    BenchVault vault;
    SystemClock clock;
    NoTimers timers;
    NoKeepAwake awake;
    HoldingDispatcher dispatcher;
    ThreadTestSender tester;

    const Steady::time_point open_start = Steady::now();
    QuietWindow window;
    TimedJournal journal;
    TurnJournal turns;
    AppServices services{vault, clock, timers, awake, dispatcher, tester};
    services.journal = commits == u"threads"_s ? static_cast<AttemptJournal*>(&journal)
                       : commits == u"turns"_s ? static_cast<AttemptJournal*>(&turns)
                                               : nullptr;
    ZizedideApp app(window, services, paths);
    window.show();
    QCoreApplication::processEvents();
    window.repaint();
    const double open_ms = ms_between(open_start, Steady::now());
    const long open_peak_kb = peak_kb_of_self();

    // The settings save that every result makes, alone.
    std::vector<double> settings_ms;
    for (int i = 0; i < 20; ++i) {
        const Steady::time_point t = Steady::now();
        save_settings_to(app.settings(), paths.settings_file);
        settings_ms.push_back(ms_between(t, Steady::now()));
    }

    // The GUI thread's pulse: a 10 ms timer whose longest gap is the longest the window stood still.
    double gap_in_pass = 0;
    double gap_after_pass = 0;
    Steady::time_point last_tick = Steady::now();
    bool measuring = false;
    bool pass_over = false;
    int writes = 0;
    ino_t inode = inode_of(paths.default_csv);
    QTimer pulse;
    pulse.setInterval(10);
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const Steady::time_point now = Steady::now();
        // A gap belongs to the pass when it began before the pass was over.
        if (measuring) {
            double& longest = pass_over ? gap_after_pass : gap_in_pass;
            longest = std::max(longest, ms_between(last_tick, now));
        }
        pass_over = window.next_pass_armed;
        last_tick = now;
        const ino_t seen = inode_of(paths.default_csv);
        if (seen != inode) {
            inode = seen;
            ++writes;
        }
    });
    pulse.start();

    double start_ms = 0;
    double pass_span_ms = 0;
    Steady::time_point pass_start;
    QTimer pass_check;
    pass_check.setInterval(1);
    QObject::connect(&pass_check, &QTimer::timeout, [&] {
        if (!window.next_pass_armed)
            return;
        pass_span_ms = ms_between(pass_start, Steady::now());
        pass_check.stop();
        if (dispatcher.held.empty()) {
            std::fprintf(stderr, "no send was dispatched\n");
            QCoreApplication::exit(1);
        }
    });
    std::vector<double> result_ms;
    std::size_t delivered = 0;
    std::vector<std::function<void(smtp_zorodi::SendResult)>>& held = dispatcher.held;
    Steady::time_point results_start;
    double results_span_ms = 0;
    QTimer answers;
    answers.setInterval(20);
    answers.setTimerType(Qt::PreciseTimer);
    QObject::connect(&answers, &QTimer::timeout, [&] {
        if (delivered == held.size())
            return;
        if (delivered == 0)
            results_start = Steady::now();
        const Steady::time_point t = Steady::now();
        held[delivered]({smtp_zorodi::SendStatus::Accepted, u"250 ok"_s});
        result_ms.push_back(ms_between(t, Steady::now()));
        ++delivered;
        results_span_ms = ms_between(results_start, Steady::now());
    });
    bool finished = false;
    QTimer done_check;
    done_check.setInterval(50);
    QObject::connect(&done_check, &QTimer::timeout, [&] {
        if (window.next_pass_armed && delivered == held.size() && app.queue_writes_idle()) {
            finished = true;
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(200, [&] {
        measuring = true;
        pass_start = Steady::now();
        last_tick = pass_start;
        app.on_start();
        start_ms = ms_between(pass_start, Steady::now());
        pass_check.start();
        answers.start();
        done_check.start();
    });
    QTimer::singleShot(120000, [] { QCoreApplication::exit(2); });
    const int rc = QCoreApplication::exec();
    if (!finished) {
        std::fprintf(stderr, "did not finish (%d)\n", rc);
        return 1;
    }
    // What a result does on the GUI thread besides recording itself, each part alone.
    const auto part_ms = [](const std::function<void()>& part) {
        std::vector<double> times;
        for (int i = 0; i < 20; ++i) {
            const Steady::time_point t = Steady::now();
            part();
            times.push_back(ms_between(t, Steady::now()));
        }
        return median(times);
    };
    const double accounts_table_ms = part_ms([&] { app._refresh_accounts_table(); });
    const double account_row_ms = part_ms([&] { app._refresh_account_row(*app.settings().accounts()[0]); });
    const double status_ms = part_ms([&] { app._update_status_bar(); });
    const double row_ms = part_ms([&] { app._refresh_queue_row(app.row(0)); });
    const double settings_later_ms = part_ms([&] { app._save_settings_later(); });
    const double log_ms = part_ms([&] { app._log(u"A line of the activity log."_s); });
    int sent_on_disk = 0;
    for (const QueueRow& r : load_rows(paths.default_csv, dir.filePath(u"none/none.sqlite3"_s)).rows)
        sent_on_disk += r.status == u"sent"_s && r.date_sent != u"2026-12-01T10:00:00"_s ? 1 : 0;

    std::printf("window opens in %.2f s (target <= 4 at 1,000,000 rows); peak memory then %.0f MB\n",
                open_ms / 1000.0, double(open_peak_kb) / 1024.0);
    if (commits == u"threads"_s) {
        std::printf("scheduler pass of %zu sends, each committed on a thread of its own: %.1f ms on the GUI "
                    "thread (Start's own %.1f ms, then the %d answers, the longest %.2f ms), %.0f ms from "
                    "Start to the end of the pass\n",
                    held.size(), start_ms + journal.answers_ms, start_ms, journal.answers,
                    journal.longest_answer_ms, pass_span_ms);
    } else {
        std::printf(
            "scheduler pass of %zu sends, committed on the GUI thread (%s): Start's own %.1f ms, %.0f ms "
            "from Start to the end of the pass\n",
            held.size(), qPrintable(commits), start_ms, pass_span_ms);
    }
    std::printf("send result on the GUI thread: median %.2f ms, longest %.2f ms (target <= 5)\n",
                median(result_ms), *std::max_element(result_ms.begin(), result_ms.end()));
    std::printf("longest gap between 10 ms ticks: %.1f ms during the pass, %.1f ms from its end to the last "
                "write (target <= 30)\n",
                gap_in_pass, gap_after_pass);
    std::printf("%zu results within %.0f ms: %d write(s) of the queue file (target <= 3); %d rows sent on "
                "disk\n",
                held.size(), results_span_ms, writes, sent_on_disk);
    std::printf("settings save with %d accounts: median %.2f ms (moved off the GUI thread above 1 ms); "
                "handing it to its writer %.2f ms\n",
                accounts, median(settings_ms), settings_later_ms);
    std::printf("parts of a result: its account's row %.2f ms (the whole accounts table %.2f ms), status "
                "summary %.2f ms, its queue row %.2f ms, a log line %.2f ms\n",
                account_row_ms, accounts_table_ms, status_ms, row_ms, log_ms);
    return 0;
}
