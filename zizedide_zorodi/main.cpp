// Entry point: the desktop application, or with --headless the engine alone.
#include "zizedide_zorodi/headless/headless_runner.h"
#include "zizedide_zorodi/platform/allocator_tuning.h"
#include "zizedide_zorodi/ui/desktop_app.h"
#include "zizedide_zorodi/ui/guarded_application.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>
#include <memory>

namespace {

// Qt prints this description ahead of the option list, and the text of the --headless option
// relies on that order when it says "see above".
const char HELP_DESCRIPTION[] =
    "Corvane Zizedide Zorodi sends pre-approved outreach e-mails on a schedule.\n"
    "\n"
    "Without options the desktop window opens.\n"
    "\n"
    "--headless runs the sending engine without a window, for an always-on machine:\n"
    "  - the usual start-up (data folder, the single-instance lock shared with the desktop application,\n"
    "    settings, the active queue and its reconciliation with the send journal);\n"
    "  - then Start: a pass at once and one every 60 seconds, as the desktop's Start button does;\n"
    "  - every activity-log line is printed on standard output and written to zizedide_log.txt;\n"
    "  - SIGINT (Ctrl+C) or SIGTERM pauses the scheduler, waits up to 60 seconds for sends in flight\n"
    "    and records their results, then exits.\n"
    "Exit codes: 0 after a shutdown by signal; 1 when another copy is already running; 2 when the data\n"
    "folder cannot be created or written, or when Start refuses (credential vault unavailable, no enabled\n"
    "account, no business address), with the reason on standard error.";

// Compares whole arguments, so "--headless" matches and "--headless=1" does not. The scan starts
// at 1 because argv[0] is the program's own name.
bool has_argument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    zorodi::tune_allocator_for_large_queues();
    // Name and version are set before the parser runs, because --version prints both of them.
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Zizedide Zorodi"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORODI_APP_VERSION));
    // Read from the raw arguments because the answer decides which application class to build, and
    // the parser below needs that object to exist already.
    const bool headless = has_argument(argc, argv, "--headless");
    // The engine alone needs no window system, and neither does printing the help or the version: on a
    // machine without a display those must still answer.
    const bool text_only = has_argument(argc, argv, "--help") || has_argument(argc, argv, "-h") ||
                           has_argument(argc, argv, "-?") || has_argument(argc, argv, "--help-all") ||
                           has_argument(argc, argv, "--version") || has_argument(argc, argv, "-v");
    // A process may hold one application object at a time, so a single base-class pointer owns
    // whichever kind is chosen. Qt keeps a reference to argc, which lives as long as main does.
    std::unique_ptr<QCoreApplication> app;
    if (headless || text_only)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<zorodi::GuardedApplication>(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(HELP_DESCRIPTION));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("headless"), QStringLiteral("Run the sending engine without a window (see above).")));
    // Help, version and unknown options end the process inside this call, so "--headless --help"
    // prints the help and never starts the engine.
    parser.process(*app);

    // Tests the same flag that chose the application class, so the engine runs on the plain
    // QCoreApplication. What either function returns becomes the exit code.
    if (headless)
        return zorodi::run_headless();
    return zorodi::run_desktop();
}
