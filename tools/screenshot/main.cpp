// zorodi_screenshot [--screen WxH] [--dashboard png] [--replies png] [--add-form png] [--edit-form png]
// <png>: a picture of the main window filled with sample accounts and messages, run through the engine
// in a temporary data folder; the real data folder is not touched. On the offscreen platform the window
// opens as it would on a screen of that size (1366x768 unless told), at the platform's own fonts.
// `make screenshot` renders docs/main-window.png with it.
#include "tools/screenshot/main_window_screenshot.h"
#include "zizedide_zorodi/ui/guarded_application.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>

namespace {

constexpr const char* DEFAULT_SCREEN = "1366x768";

// The screen size asked for on the command line, read before the application exists, since the platform
// takes its screens when it starts.
QString screen_argument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--screen") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return QString::fromLatin1(DEFAULT_SCREEN);
}

// Gives the offscreen platform one screen of that size; another platform keeps its real screens.
bool use_offscreen_screen(const QString& size, const QTemporaryDir& folder) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d{3,5})x(\\d{3,5})$")).match(size);
    if (!match.hasMatch())
        return false;
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return true;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("screen.json"));
    QFile config(path);
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(
        QStringLiteral("{\"screens\": [{\"name\": \"screenshot\", \"x\": 0, \"y\": 0, \"width\": %1, "
                       "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
            .arg(match.captured(1), match.captured(2))
            .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const QString screen = screen_argument(argc, argv);
    const QTemporaryDir folder;
    const bool screen_ok = folder.isValid() && use_offscreen_screen(screen, folder);

    QCoreApplication::setApplicationName(QStringLiteral("Corvane Zizedide Zorodi"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORODI_APP_VERSION));
    zorodi::GuardedApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Saves a picture of the main window with sample data, run through the engine in a "
                       "temporary data folder."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("screen"),
         QStringLiteral("On the offscreen platform, the size of the screen the window opens on."),
         QStringLiteral("WxH"), QString::fromLatin1(DEFAULT_SCREEN)});
    parser.addPositionalArgument(QStringLiteral("png"), QStringLiteral("Where the picture is written."));
    const QCommandLineOption dashboard(QStringLiteral("dashboard"),
                                       QStringLiteral("Also a picture of the Dashboard tab, written to <png>."),
                                       QStringLiteral("png"));
    parser.addOption(dashboard);
    const QCommandLineOption replies(
        QStringLiteral("replies"),
        QStringLiteral("Also a picture of the Replies and bounces window, written to <png>."),
        QStringLiteral("png"));
    parser.addOption(replies);
    const QCommandLineOption add_form(
        QStringLiteral("add-form"),
        QStringLiteral("Also a picture of the screen with the add account form open, written to <png>."),
        QStringLiteral("png"));
    const QCommandLineOption edit_form(
        QStringLiteral("edit-form"),
        QStringLiteral("Also a picture of the screen with the edit account form open, written to <png>."),
        QStringLiteral("png"));
    parser.addOption(add_form);
    parser.addOption(edit_form);
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);
    if (!screen_ok) {
        qCritical("Not a screen size such as 1366x768: %s", qPrintable(screen));
        return 1;
    }
    return zorodi::render_main_window_screenshot(parser.positionalArguments().constFirst(),
                                                 parser.value(dashboard), parser.value(replies),
                                                 parser.value(add_form), parser.value(edit_form));
}
