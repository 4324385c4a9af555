// zorodi_screenshot <png>: a picture of the main window filled with sample accounts and messages, run
// through the engine in a temporary data folder; the real data folder is not touched. `make screenshot`
// renders docs/main-window.png with it.
#include "tools/screenshot/main_window_screenshot.h"
#include "zizedide_zorodi/ui/zorodi_application.h"

#include <QCommandLineParser>

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Zizedide Zorodi"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORODI_APP_VERSION));
    zorodi::ZorodiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Saves a picture of the main window with sample data, run through the engine in a "
                       "temporary data folder."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("png"), QStringLiteral("Where the picture is written."));
    const QCommandLineOption dashboard(QStringLiteral("dashboard"),
                                       QStringLiteral("Also a picture of the Dashboard tab, written to <png>."),
                                       QStringLiteral("png"));
    parser.addOption(dashboard);
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);
    return zorodi::render_main_window_screenshot(parser.positionalArguments().constFirst(),
                                                 parser.value(dashboard));
}
