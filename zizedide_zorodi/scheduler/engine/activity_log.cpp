/*
 * Sends each message to the window's panel line by line and to the log file as one appended block,
 * with the same text in both.
 */
#include "zizedide_zorodi/scheduler/engine/activity_log.h"

#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QFile>
#include <QStringList>

namespace zorodi {

namespace {

// Line ends of the log file: the platform's own.
#if defined(Q_OS_WIN)
constexpr const char* LOG_EOL = "\r\n";
#else
constexpr const char* LOG_EOL = "\n";
#endif

} // namespace

ActivityLog::ActivityLog(AppView& view, const Clock& clock, QString log_file)
    : view_(view), clock_(clock), log_file_(std::move(log_file)) {}

void ActivityLog::log(const QString& msg) {
    const QString stamp = clock_.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString normalized = msg;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Line ends were unified first, so no carriage return is left behind: "a\r\nb" gives "[stamp]
    // a" and "b". An empty message still gives one line, the stamp alone.
    const QStringList lines = normalized.split(u'\n');
    QByteArray file_text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line =
            i == 0 ? QStringLiteral("[") + stamp + QStringLiteral("] ") + lines[i] : lines[i];
        view_.append_log_line(line);
        file_text += line.toUtf8();
        file_text += LOG_EOL;
    }
    // When the file cannot be opened, the message stays in the panel only.
    QFile file(log_file_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(file_text);
}

} // namespace zorodi
