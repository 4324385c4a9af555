// The window while a pass of 50 sends answers on a long queue, offscreen: the pass's own time, the GUI
// thread's longest gap between 10 ms ticks from the end of the pass until the last result is on disk
// (results arriving one every 20 ms), the GUI-thread time of each send result, how many times the queue file was written for 50 results arriving within a second, the time
// the window takes to open, and the cost of the settings save each result makes.
// Usage: zorodi_bench_writes [--rows N] [--accounts N]   (TMPDIR picks the disk it writes to)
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
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--accounts") == 0)
            accounts = std::atoi(argv[i + 1]);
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
    ZizedideApp app(window, AppServices{vault, clock, timers, awake, dispatcher, tester}, paths);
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
    double longest_gap = 0;
    Steady::time_point last_tick = Steady::now();
    bool measuring = false;
    int writes = 0;
    ino_t inode = inode_of(paths.default_csv);
    QTimer pulse;
    pulse.setInterval(10);
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const Steady::time_point now = Steady::now();
        if (measuring)
            longest_gap = std::max(longest_gap, ms_between(last_tick, now));
        last_tick = now;
        const ino_t seen = inode_of(paths.default_csv);
        if (seen != inode) {
            inode = seen;
            ++writes;
        }
    });
    pulse.start();

    double pass_ms = 0;
    std::vector<double> result_ms;
    std::size_t delivered = 0;
    std::vector<std::function<void(smtp_zorodi::SendResult)>> held;
    Steady::time_point results_start;
    double results_span_ms = 0;
    QTimer answers;
    answers.setInterval(20);
    answers.setTimerType(Qt::PreciseTimer);
    QObject::connect(&answers, &QTimer::timeout, [&] {
        if (delivered == 0)
            results_start = Steady::now();
        const Steady::time_point t = Steady::now();
        held[delivered]({smtp_zorodi::SendStatus::Accepted, u"250 ok"_s});
        result_ms.push_back(ms_between(t, Steady::now()));
        if (++delivered == held.size()) {
            answers.stop();
            results_span_ms = ms_between(results_start, Steady::now());
        }
    });
    bool finished = false;
    QTimer done_check;
    done_check.setInterval(50);
    QObject::connect(&done_check, &QTimer::timeout, [&] {
        if (delivered == held.size() && app.queue_writes_idle()) {
            finished = true;
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(200, [&] {
        const Steady::time_point t = Steady::now();
        app.on_start();
        pass_ms = ms_between(t, Steady::now());
        // The pass itself is one stretch of the GUI thread, its journal records; measured apart.
        measuring = true;
        last_tick = Steady::now();
        held.swap(dispatcher.held);
        if (held.empty()) {
            std::fprintf(stderr, "no send was dispatched\n");
            QCoreApplication::exit(1);
            return;
        }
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
    const double status_ms = part_ms([&] { app._update_status_bar(); });
    const double row_ms = part_ms([&] { app._refresh_queue_row(app.row(0)); });
    const double settings_later_ms = part_ms([&] { app._save_settings_later(); });
    const double log_ms = part_ms([&] { app._log(u"A line of the activity log."_s); });
    int sent_on_disk = 0;
    for (const QueueRow& r : load_rows(paths.default_csv, dir.filePath(u"none/none.sqlite3"_s)).rows)
        sent_on_disk += r.status == u"sent"_s && r.date_sent != u"2026-12-01T10:00:00"_s ? 1 : 0;

    std::printf("window opens in %.2f s (target <= 4 at 1,000,000 rows); peak memory then %.0f MB\n",
                open_ms / 1000.0, double(open_peak_kb) / 1024.0);
    std::printf("scheduler pass of %zu sends: %.1f ms on the GUI thread, %.2f ms a send (its journal record "
                "and the choice of row; see zorodi_bench_scheduler for its floor)\n",
                held.size(), pass_ms, pass_ms / double(held.size()));
    std::printf("send result on the GUI thread: median %.2f ms, longest %.2f ms (target <= 5)\n",
                median(result_ms), *std::max_element(result_ms.begin(), result_ms.end()));
    std::printf("longest gap between 10 ms ticks, from the end of the pass to the last write: %.1f ms (target "
                "<= 30)\n",
                longest_gap);
    std::printf("%zu results within %.0f ms: %d write(s) of the queue file (target <= 3); %d rows sent on "
                "disk\n",
                held.size(), results_span_ms, writes, sent_on_disk);
    std::printf("settings save with %d accounts: median %.2f ms (moved off the GUI thread above 1 ms); "
                "handing it to its writer %.2f ms\n",
                accounts, median(settings_ms), settings_later_ms);
    std::printf("parts of a result: accounts table %.2f ms, status summary %.2f ms, its queue row %.2f ms, "
                "a log line %.2f ms\n",
                accounts_table_ms, status_ms, row_ms, log_ms);
    return 0;
}
