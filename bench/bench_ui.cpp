// The queue table of the main window on a 100,000-row queue, offscreen: how long the window takes to show a
// full refresh after a reload, one row changed by a send result and one row removed, how long one keystroke
// in the filter box takes until the rows in view are painted (in list order and sorted by a heading), and
// the peak memory of the process with the window open against the peak of the headless runner loading the
// same queue.
// Usage: zorodi_bench_ui [--rows N]   (runs the runner and itself again as child processes)
#include "bench/bench_data.h"
#include "bench/bench_services.h"
#include "send_journal/send_journal.h"
#include "zizedide_zorodi/platform/allocator_tuning.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"
#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zorodi;
using namespace zorodi::bench;
using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// The real window, with the time of each queue-table update taken from its start until the rows in view are
// painted, and with every question answered yes so the commands run through.
class TimedWindow final : public MainWindow {
public:
    void update_queue_table(const std::shared_ptr<const TableSource>& source,
                            const TableChange& change) override {
        auto start = Clock::now();
        MainWindow::update_queue_table(source, change);
        last_ms = ms_since(start);

        start = Clock::now();
        findChild<TextTable*>(u"queueTable"_s)->viewport()->repaint();
        last_paint_ms = ms_since(start);
        last_kind = change.kind;
    }
    void ask_yes_no(const QString&, const QString&, Answer<bool> answer) override { answer(true); }
    void show_error(const QString& title, const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    std::optional<int> selected_queue_key() const override { return selected; }

    double last_ms = 0;
    double last_paint_ms = 0;
    TableChange::Kind last_kind = TableChange::Kind::None;
    std::optional<int> selected;
};

void write_settings(const QString& data_dir, bool with_account) {
    const AppPaths paths = app_paths_for(data_dir, data_dir);
    SystemClock clock;
    const QDateTime now = clock.now();
    nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
    if (with_account) {
        accounts.push_back({{"email", "sender@outreach.example"},
                            {"host", "smtp.example"},
                            {"port", 587},
                            {"daily_cap", 40},
                            {"interval_hours", 0.25},
                            {"stagger_minutes", 0},
                            {"enabled", true},
                            {"sent_today", 0},
                            {"last_reset_date", now.date().toString(Qt::ISODate).toStdString()},
                            {"day_reset_time", now.addSecs(-7200).toString(Qt::ISODate).toStdString()},
                            {"verified", true}});
    }
    write_settings_file(paths, settings_with(paths, std::move(accounts)));
}

void write_queue(const QString& data_dir, int rows) {
    const AppPaths paths = app_paths_for(data_dir, data_dir);
    std::vector<QueueRow> queue;
    queue.reserve(std::size_t(rows));
    for (int i = 0; i < rows; ++i)
        queue.push_back(generated_row(i, i < 10 ? u"approved"_s : (i % 10 == 0 ? u"draft"_s : u"sent"_s)));
    save_rows(paths.default_csv, queue, NO_EXTRA_COLUMNS);
}

// Runs a program to its end; its peak resident memory in KB, and what it printed.
long run_child(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* out) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out->append(buffer, std::size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

int window_mode(int argc, char** argv, const QString& data_dir) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const AppPaths paths = app_paths_for(data_dir, data_dir);
    BenchVault vault;
    SystemClock clock;
    NoTimers timers;
    NoKeepAwake awake;
    HoldingDispatcher dispatcher;
    ThreadTestSender tester;
    TimedWindow window;
    ZizedideApp app(window, AppServices{vault, clock, timers, awake, dispatcher, tester}, paths);
    window.show();
    QCoreApplication::processEvents();
    const int rows = int(app.row_count());
    // The window open on the queue; the reload below holds two queues for a moment and is not counted.
    const long peak_kb = peak_kb_of_self();

    // Full refresh after a reload: every row is a new record, so the presenter starts the table anew.
    auto start = Clock::now();
    app.on_reload_csv();
    const double reload_ms = ms_since(start);
    const double reset_view_ms = window.last_ms;
    const double reset_paint_ms = window.last_paint_ms;
    const bool was_reset = window.last_kind == TableChange::Kind::Reset;
    start = Clock::now();
    app._refresh_table();
    const double compare_all_ms = ms_since(start) - window.last_ms - window.last_paint_ms;

    // A send result for one row.
    app.on_start();
    app.on_pause();
    if (dispatcher.held.empty()) {
        std::fprintf(stderr, "no send was dispatched\n");
        return 1;
    }
    start = Clock::now();
    dispatcher.held.front()({smtp_zorodi::SendStatus::Accepted, u"250 ok"_s});
    const double result_ms = ms_since(start);
    const double row_view_ms = window.last_ms;
    const double row_paint_ms = window.last_paint_ms;
    const bool was_row = window.last_kind == TableChange::Kind::RowsChanged;
    start = Clock::now();
    app._refresh_queue_row(app.row(0));
    const double find_row_ms = ms_since(start) - window.last_ms - window.last_paint_ms;

    // Removing one row from the middle.
    window.selected = rows / 2;
    start = Clock::now();
    app.on_remove_queue_row();
    const double remove_ms = ms_since(start);
    const double remove_view_ms = window.last_ms;
    const double remove_paint_ms = window.last_paint_ms;
    const bool was_removed = window.last_kind == TableChange::Kind::RowsRemoved;
    QCoreApplication::processEvents();

    // Keystrokes in the filter box, each timed from the key to the painted rows: the worst of typing a text
    // letter by letter, one backspace and clearing the box.
    auto* filter = window.findChild<QLineEdit*>(u"queueFilter"_s);
    auto* table = window.findChild<TextTable*>(u"queueTable"_s);
    struct Typing {
        double worst_ms = 0;
        int shown = 0;
    };
    const auto type = [&](const QString& text) {
        Typing typing;
        filter->clear();
        QCoreApplication::processEvents();
        for (qsizetype length = 1; length <= text.size(); ++length) {
            const auto key = Clock::now();
            filter->setText(text.left(length));
            table->viewport()->repaint();
            typing.worst_ms = std::max(typing.worst_ms, ms_since(key));
        }
        typing.shown = table->row_count();
        // A backspace widens the filter again: every row is looked at anew.
        auto key = Clock::now();
        filter->setText(text.chopped(1));
        table->viewport()->repaint();
        typing.worst_ms = std::max(typing.worst_ms, ms_since(key));
        key = Clock::now();
        filter->clear();
        table->viewport()->repaint();
        typing.worst_ms = std::max(typing.worst_ms, ms_since(key));
        return typing;
    };
    const Typing unsorted_many = type(u"company4"_s);
    const Typing unsorted_one = type(u"firstname77777 "_s);
    const Typing unsorted_none = type(u"zzz"_s);
    start = Clock::now();
    table->sortByColumn(1, Qt::AscendingOrder);
    table->viewport()->repaint();
    const double sort_ms = ms_since(start);
    const Typing sorted_many = type(u"company4"_s);
    const Typing sorted_status = type(u"draft"_s);
    start = Clock::now();
    table->header()->setSortIndicator(-1, Qt::AscendingOrder);
    table->viewport()->repaint();
    const double unsort_ms = ms_since(start);

    std::printf(
        "rows %d; each refresh: the presenter's part + the view's update, then the paint of the rows in "
        "view\n",
        rows);
    std::printf("full refresh after a reload:  %.2f + %.2f = %.2f ms (%s)   (target <= 20); paint %.2f ms; "
                "whole reload with the file %.0f ms\n",
                compare_all_ms, reset_view_ms, compare_all_ms + reset_view_ms,
                was_reset ? "reset" : "NOT a reset", reset_paint_ms, reload_ms);
    std::printf("one row changed by a send:    %.3f + %.3f = %.3f ms (%s)   (target <= 1); paint %.2f ms; "
                "whole send result with the queue save %.0f ms\n",
                find_row_ms, row_view_ms, find_row_ms + row_view_ms, was_row ? "one row" : "NOT one row",
                row_paint_ms, result_ms);
    std::printf(
        "one row removed:              view %.2f ms (%s); paint %.2f ms; whole command with the queue "
        "save %.0f ms\n",
        remove_view_ms, was_removed ? "one row removed" : "NOT a removal", remove_paint_ms, remove_ms);
    std::printf("filter keystroke, list order:  worst %.1f ms typing \"company4\" (%d shown), %.1f ms "
                "\"firstname77777\" (%d), %.1f ms \"zzz\" (%d)   (target <= 50)\n",
                unsorted_many.worst_ms, unsorted_many.shown, unsorted_one.worst_ms, unsorted_one.shown,
                unsorted_none.worst_ms, unsorted_none.shown);
    std::printf(
        "filter keystroke, sorted by email: worst %.1f ms \"company4\" (%d), %.1f ms \"draft\" (%d)   "
        "(target <= 50)\n",
        sorted_many.worst_ms, sorted_many.shown, sorted_status.worst_ms, sorted_status.shown);
    std::printf("sort by a heading: %.0f ms; back to list order: %.0f ms\n", sort_ms, unsort_ms);
    std::printf("PEAK_KB %ld\n", peak_kb);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // As the application's own start-up does.
    tune_allocator_for_large_queues();
    int rows = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--window") == 0)
            return window_mode(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
    }
    QCoreApplication core(argc, argv);
    QTemporaryDir home;
    const QString data_dir = QDir(home.path()).filePath(u"Corvane Zizedide Zorodi"_s);
    QDir().mkpath(data_dir);
    write_settings(data_dir, false);
    write_queue(data_dir, rows);
    std::printf("queue file %.1f MB, %d rows\n\n",
                double(QFile(app_paths_for(data_dir, data_dir).default_csv).size()) / 1e6, rows);

    // The runner without accounts loads the queue, refuses to start and ends.
    const std::string bin_dir = QCoreApplication::applicationDirPath().toStdString();
    std::string runner_out;
    const std::vector<std::string> env{"XDG_DATA_HOME=" + home.path().toStdString(),
                                       "HOME=" + home.path().toStdString()};
    const long runner_kb = run_child({bin_dir + "/zizedide_zorodi", "--headless"}, env, &runner_out);

    write_settings(data_dir, true);
    std::string window_out;
    const long window_kb_rusage =
        run_child({bin_dir + "/zorodi_bench_ui", "--window", data_dir.toStdString()}, env, &window_out);
    std::fputs(window_out.c_str(), stdout);
    long window_kb = window_kb_rusage;
    if (const auto at = window_out.find("PEAK_KB "); at != std::string::npos)
        window_kb = std::atol(window_out.c_str() + at + 8);
    std::printf("\npeak memory: window %.0f MB, headless runner %.0f MB: %.2fx   (target <= 1.3)\n",
                double(window_kb) / 1024.0, double(runner_kb) / 1024.0,
                double(window_kb) / double(runner_kb));
    return 0;
}
