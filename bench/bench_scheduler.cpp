// One scheduler pass with the sends stubbed out, from its start until it is over, against its floor: the same
// number of journal commits (begin_attempt) measured alone in the same run. Once with each commit on a thread
// of its own, as the application makes them (with the part of the pass on the GUI thread), and once with
// the pass making them itself. Two sizes: 20 accounts, 10,000 rows and a 5,000-line suppression list; 50
// accounts, 100,000 rows and 20,000 lines. Each size runs twice: with no delivery rule set, and with every
// rule set on every account (send days, a send window in another time zone, interval jitter, a cap on every
// sending domain).
// Usage: zorodi_bench_scheduler [--repeat N]
#include "bench/bench_data.h"
#include "bench/bench_services.h"
#include "send_journal/send_journal.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"
#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/suppression_list.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zorodi;
using namespace zorodi::bench;
using namespace Qt::StringLiterals;

namespace {

// The window's part is measured elsewhere; this view takes the texts and drops them.
class NullView final : public AppView {
public:
    void append_log_line(const QString&) override {}
    void update_queue_table(const std::shared_ptr<const TableSource>&, const TableChange&) override {}
    void show_accounts_table(const std::vector<TableCells>&, const QString&,
                             const std::vector<QString>&) override {}
    void set_status_line(const QString&) override {}
    void set_dashboard(const DashboardTexts&) override {}
    void set_attention_line(const QString&) override {}
    void set_run_state(const QString& text) override {
        passes_armed += text.startsWith(u"Running -- next"_s);
    }
    void set_start_pause_enabled(bool, bool) override {}
    void set_campaigns(const QStringList&, const QString&) override {}
    void set_csv_path(const QString&) override {}
    void show_error(const QString&, const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void show_warning(const QString&, const QString&) override {}
    void show_info(const QString&, const QString&) override {}
    void ask_yes_no(const QString&, const QString&, Answer<bool> answer) override { answer(false); }

    int passes_armed = 0; // each pass arms the next once it is over
};

struct Result {
    double pass_ms = 0;
    double gui_ms = 0; // of pass_ms, on the GUI thread
    double floor_ms = 0;
    int dispatched = 0;
};

// threaded: each commit on a thread of its own, as the application makes them; otherwise in the pass.
Result run_case(int accounts, int rows, int suppression_lines, int repeat, bool every_rule, bool threaded) {
    QTemporaryDir dir;
    const AppPaths paths = app_paths_for(dir.path(), dir.path());
    SystemClock clock;
    const QDateTime now = clock.now();

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < accounts; ++i) {
        list.push_back(generated_account(i, now));
        if (every_rule) {
            // Open now and for the next hours, in a zone that is not the computer's.
            const QTimeZone zone("Asia/Kolkata");
            const QTime there = now.toTimeZone(zone).time();
            list.back()["send_days"] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
            list.back()["send_window_start"] = there.addSecs(-600).toString(u"HH:mm"_s).toStdString();
            list.back()["send_window_end"] = there.addSecs(3 * 3600).toString(u"HH:mm"_s).toStdString();
            list.back()["time_zone"] = "Asia/Kolkata";
            list.back()["interval_jitter_minutes"] = 10;
        }
    }
    nlohmann::ordered_json doc = settings_with(paths, std::move(list));
    if (every_rule) {
        for (int d = 0; d < 7; ++d)
            doc["domain_daily_caps"][QStringLiteral("outreach%1.example").arg(d).toStdString()] = 10'000;
    }
    write_settings_file(paths, doc);

    std::vector<QueueRow> queue;
    queue.reserve(rows);
    for (int i = 0; i < rows; ++i)
        queue.push_back(generated_row(i, u"approved"_s));
    save_rows(paths.default_csv, queue, NO_EXTRA_COLUMNS);
    QByteArray suppression;
    for (int i = 0; i < suppression_lines; ++i)
        suppression += QStringLiteral("blocked%1@somewhere%2.example\n").arg(i).arg(i % 300).toUtf8();
    QFile sup(paths.suppression_file);
    sup.open(QIODevice::WriteOnly);
    sup.write(suppression);
    sup.close();

    BenchVault vault;
    NoTimers timers;
    NoKeepAwake keep_awake;
    HoldingDispatcher dispatcher;
    ThreadTestSender tester; // the pass never tests an account
    NullView view;
    TimedJournal journal;
    AppServices services{vault, clock, timers, keep_awake, dispatcher, tester};
    services.journal = threaded ? &journal : nullptr;
    ZizedideApp app(view, services, paths);
    const auto until_the_pass_is_over = [&view](int armed_before) {
        while (view.passes_armed == armed_before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    // Start runs the first pass; its sends are answered before the measured ones.
    int armed = view.passes_armed;
    app.on_start();
    until_the_pass_is_over(armed);
    dispatcher.release();

    Result result;
    result.pass_ms = 1e300;
    result.floor_ms = 1e300;
    for (int r = 0; r < repeat; ++r) {
        const int before = dispatcher.count;
        const double answers_before = journal.answers_ms;
        armed = view.passes_armed;
        const auto start = std::chrono::steady_clock::now();
        app._tick();
        const double tick_ms = ms_since(start);
        until_the_pass_is_over(armed);
        const double pass_ms = ms_since(start);
        if (pass_ms < result.pass_ms) {
            result.pass_ms = pass_ms;
            result.gui_ms = threaded ? tick_ms + journal.answers_ms - answers_before : pass_ms;
        }
        result.dispatched = dispatcher.count - before;

        // The floor: the same commits to the same journal, nothing else.
        const auto floor_start = std::chrono::steady_clock::now();
        for (int i = 0; i < result.dispatched; ++i) {
            const QueueRow& row = queue[std::size_t(i)];
            send_journal::begin_attempt(paths.send_journal_file, row.message_id, paths.default_csv,
                                        u"sender@outreach.example"_s, row.email, row.subject, row.body);
        }
        result.floor_ms = std::min(result.floor_ms, ms_since(floor_start));
        dispatcher.release();
    }
    app.on_pause();
    if (qEnvironmentVariableIsSet("ZORODI_BENCH_PARTS")) {
        SuppressionList list(paths.suppression_file);
        auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < 2 * accounts; ++i)
            list.read_snapshot();
        std::printf("  %d suppression reads: %.1f ms\n", 2 * accounts, ms_since(t));
        t = std::chrono::steady_clock::now();
        app._refresh_table();
        std::printf("  queue table: %.1f ms\n", ms_since(t));
        t = std::chrono::steady_clock::now();
        app._refresh_accounts_table();
        app._update_status_bar();
        std::printf("  accounts table + status: %.1f ms\n", ms_since(t));
        t = std::chrono::steady_clock::now();
        for (int i = 0; i < accounts; ++i)
            app._next_approved_row(u"x@y.example"_s);
        std::printf("  %d row choices: %.1f ms\n", accounts, ms_since(t));
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    int repeat = 5;
    if (args.size() == 3 && args[1] == u"--repeat")
        repeat = std::max(1, args[2].toInt());

    struct Case {
        int accounts, rows, suppression;
    };
    for (const bool threaded : {true, false}) {
        std::printf("%s\n", threaded ? "each commit on a thread of its own, as the application makes them:"
                                     : "every commit made by the pass itself, on the GUI thread:");
        for (const bool every_rule : {false, true}) {
            for (const Case c : {Case{20, 10'000, 5'000}, Case{50, 100'000, 20'000}}) {
                const Result r = run_case(c.accounts, c.rows, c.suppression, repeat, every_rule, threaded);
                std::printf("pass%s: %d accounts, %d rows, %d suppression lines: %.1f ms (%d sends), %.1f ms "
                            "of it on the GUI thread; floor %d x begin_attempt: %.1f ms; ratio %.2f (target "
                            "<= 2)\n",
                            every_rule ? " with every rule set" : "", c.accounts, c.rows, c.suppression,
                            r.pass_ms, r.dispatched, r.gui_ms, r.dispatched, r.floor_ms,
                            r.pass_ms / r.floor_ms);
            }
        }
    }
    return 0;
}
