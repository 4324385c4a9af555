#include "zizedide_zorodi/headless/headless_runner.h"

#include "zizedide_zorodi/app/system_services.h"
#include "zizedide_zorodi/headless/headless_view.h"
#include "zizedide_zorodi/headless/termination_signals.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/platform/single_instance.h"
#include "zizedide_zorodi/scheduler/controller/process_startup.h"
#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"
#include "zizedide_zorodi/store/app_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace zorodi {

namespace {

constexpr int SHUTDOWN_POLL_MS = 50;

} // namespace

int run_headless() {
    const AppPaths& paths = init_app_paths();
    // Unattended, a run that can record nothing must not start: no journal means no crash safety.
    if (const QString problem = data_folder_problem_text(paths); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return EXIT_DATA_FOLDER_UNUSABLE;
    }
    if (!acquire_single_instance_lock(paths.data_dir)) {
        std::fprintf(stderr, "%s\n", ALREADY_RUNNING_TEXT);
        return EXIT_ALREADY_RUNNING;
    }
    ensure_default_queue_file(paths);

    // Signals that arrive during start-up wait in the pipe until the event loop runs.
    TerminationSignals signals_;

    HeadlessView view;
    SystemServices system;
    int exit_code = 0;
    {
        AppServices services = system.services();
        // With no window to keep answering, the pass makes its commits itself, so that a first pass that
        // cannot record its attempts has paused by the time Start returns.
        services.journal = nullptr;
        ZizedideApp app(view, services, paths);
        // A command's exception ends in the activity log and on standard error, as in the window.
        guarded([&app] { app.on_start(); });
        if (!app.is_running()) {
            exit_code = EXIT_START_REFUSED;
        } else {
            QElapsedTimer waited;
            QTimer poll;
            poll.setInterval(SHUTDOWN_POLL_MS);
            QObject::connect(&poll, &QTimer::timeout, [&]() {
                if (app.sends_in_flight() != 0 && waited.elapsed() < HEADLESS_SHUTDOWN_WAIT_MS)
                    return;
                poll.stop();
                // The results just recorded reach the queue file before the exit.
                guarded([&app] { app._after_queue_written([] { QCoreApplication::exit(0); }); });
            });
            bool quitting = false;
            QObject::connect(&signals_, &TerminationSignals::received, [&](int) {
                if (quitting)
                    return;
                quitting = true;
                guarded([&app] { app.on_pause(); });
                waited.start();
                poll.start();
            });
            exit_code = QCoreApplication::exec();
        }
    }
    // Sends still out after the wait are abandoned as at a desktop close: their attempts stay pending.
    system.exit_now_if_sends_remain(exit_code);
    return exit_code;
}

} // namespace zorodi
