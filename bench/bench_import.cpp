// zorodi_bench_import: the bulk import of 20 accounts against scripted SMTP servers that hold every
// conversation 1 s, once with the test sends one after another and once as the import runs them, and how
// long the event loop went without turning meanwhile. Fails (exit 1) when the import takes more than 0.35
// of the one-by-one time or the event loop stalls for more than 100 ms.
#include "tests/support/fake_keep_awake.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/fake_vault.h"
#include "tests/support/fake_view.h"
#include "tests/support/test_ca.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/qt_timer_service.h"
#include "zizedide_zorodi/scheduler/sending/thread_send_dispatcher.h"
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"
#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

using namespace zorodi;

namespace {

constexpr int ROWS = 20;
constexpr int HOLD_MS = 1000;
// Twenty holds of 1 s one after another take at least 20 s, so 0.35 leaves the import about 7 s;
// it can only pass with about three or more conversations open at once.
constexpr double MAX_RATIO = 0.35;
constexpr qint64 MAX_GAP_MS = 100;

// Hands the import's test sends on one at a time: the one-by-one run, through the same code path.
class OneByOneTestSender final : public TestSender {
public:
    // Only a reference is kept, so the inner sender must outlive this one, and this one must
    // outlive any test still running, as its callback uses this.
    explicit OneByOneTestSender(TestSender& inner) : inner_(inner) {}
    void send_test(smtp_zorodi::SendRequest request,
                   std::function<void(TestSendOutcome)> on_outcome) override {
        waiting_.push_back({std::move(request), std::move(on_outcome)});
        next();
    }

private:
    // Starts the oldest waiting request unless one is running. It is called for each new request
    // and after each outcome. Nothing here is locked, so requests and outcomes must arrive on the
    // same thread.
    void next() {
        if (busy_ || waiting_.empty())
            return;
        busy_ = true;
        // The pair is moved out before the pop, which would otherwise destroy the request and
        // callback still needed below.
        auto [request, on_outcome] = std::move(waiting_.front());
        waiting_.pop_front();
        inner_.send_test(std::move(request),
                         [this, on_outcome = std::move(on_outcome)](TestSendOutcome outcome) {
                             // Cleared before the callback, which may itself call send_test and so
                             // start the next request; the next() after it then finds busy_ set
                             // and returns.
                             busy_ = false;
                             on_outcome(std::move(outcome));
                             next();
                         });
    }

    TestSender& inner_;
    std::deque<std::pair<smtp_zorodi::SendRequest, std::function<void(TestSendOutcome)>>> waiting_;
    bool busy_ = false;
};

struct Run {
    double ms = 0;
    qint64 longest_gap_ms = 0;
    QString summary;
};

// Runs one complete import through the application with the given tester and fills run. Each row
// gets a server and port of its own, so the servers do not queue one row behind another. Returns
// false when a server or the CSV file cannot be set up, or when the summary does not report all
// rows added.
bool import_once(TestSender& tester, Run& run) {
    const TestCa* ca = TestCa::shared();
    FakeSmtpServer::Script script;
    script.certificate = ca->serverCertificate();
    script.key = ca->serverKey();
    script.hold_ms = HOLD_MS;
    std::vector<std::unique_ptr<FakeSmtpServer>> servers;
    QByteArray csv = "email,host,port,password\n";
    for (int i = 0; i < ROWS; ++i) {
        servers.push_back(std::make_unique<FakeSmtpServer>(script));
        if (!servers.back()->listening())
            return false;
        csv += "user" + QByteArray::number(i) + "@bench.example,127.0.0.1," +
               QByteArray::number(servers.back()->port()) + ",app-password\n";
    }
    QTemporaryDir dir;
    const AppPaths paths = app_paths_for(dir.path(), dir.path());
    QFile file(dir.filePath(QStringLiteral("accounts.csv")));
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size())
        return false;
    file.close();

    // The services and the view are declared before the app that refers to them, so they are
    // destroyed after it.
    FakeVault vault;
    SystemClock clock;
    QtTimerService timers;
    FakeKeepAwake keep_awake;
    ThreadSendDispatcher dispatcher;
    FakeView view;
    view.file_answers.push_back(file.fileName());
    ZizedideApp app(view, AppServices{vault, clock, timers, keep_awake, dispatcher, tester}, paths);

    QElapsedTimer since_tick;
    QTimer ticker;
    // restart() returns the time since the previous tick and begins the next interval. An idle
    // loop shows about 10 ms; a handler that blocks for 150 ms shows at least 150. The same tick
    // looks for the closing message box and ends the loop.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longest_gap_ms = std::max(run.longest_gap_ms, since_tick.restart());
        for (const FakeView::Box& box : view.boxes) {
            if (box.title == QStringLiteral("Import finished")) {
                run.summary = box.text;
                QCoreApplication::quit();
            }
        }
    });
    // Ends a run whose closing box never appears; the summary then stays empty and the import
    // counts as failed.
    QTimer::singleShot(120000, [] { QCoreApplication::quit(); });
    QElapsedTimer total;
    total.start();
    // Started before the import is called, so time it spends before the event loop runs counts
    // towards the first gap.
    since_tick.start();
    ticker.start(10);
    app.on_import_accounts();
    QCoreApplication::exec();
    run.ms = double(total.nsecsElapsed()) / 1e6;
    ticker.stop();
    // The servers are wound up after the time is taken, so this does not lengthen the result.
    for (auto& server : servers)
        server->finish(1000);
    // The line break after the number makes the match exact: "Added: 20" would also match the
    // start of "Added: 200".
    return run.summary.startsWith(QStringLiteral("Added: %1\n").arg(ROWS));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    TestCa* ca = TestCa::shared();
    // Exit code 2 means that nothing could be measured, 1 that a limit was missed.
    if (!ca || !ca->isValid()) {
        std::fprintf(stderr, "zorodi_bench_import: no test CA (openssl missing?)\n");
        return 2;
    }
    ca->trust();

    ThreadTestSender threads;
    // Both runs use the same thread sender underneath, so they differ only in how many tests run
    // at once.
    OneByOneTestSender one_by_one(threads);
    Run serial, parallel;
    // When the one-by-one import fails the second is not started, and its summary prints as an
    // empty line.
    if (!import_once(one_by_one, serial) || !import_once(threads, parallel)) {
        std::fprintf(stderr, "zorodi_bench_import: an import did not add every account:\n%s\n%s\n",
                     qPrintable(serial.summary), qPrintable(parallel.summary));
        return 2;
    }
    const double ratio = parallel.ms / serial.ms;
    // The worse gap of the two runs counts, so a stall in either one fails the benchmark.
    const qint64 gap = std::max(serial.longest_gap_ms, parallel.longest_gap_ms);
    std::printf("import of %d rows, each conversation held %d ms\n", ROWS, HOLD_MS);
    std::printf("  one by one:  %8.0f ms  (longest event-loop gap %lld ms)\n", serial.ms,
                static_cast<long long>(serial.longest_gap_ms));
    std::printf("  import:      %8.0f ms  (longest event-loop gap %lld ms)\n", parallel.ms,
                static_cast<long long>(parallel.longest_gap_ms));
    std::printf("  ratio %.3f (limit %.2f), longest gap %lld ms (limit %lld ms)\n", ratio, MAX_RATIO,
                static_cast<long long>(gap), static_cast<long long>(MAX_GAP_MS));
    const bool ok = ratio <= MAX_RATIO && gap <= MAX_GAP_MS;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
