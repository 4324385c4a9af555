#pragma once

#include <QString>

namespace zorodi {

class AppView;
class Clock;

// The activity log: one timestamped line per message in the window's panel and in zizedide_log.txt. A
// message of several lines keeps its line breaks, the timestamp on the first line only.
class ActivityLog {
public:
    ActivityLog(AppView& view, const Clock& clock, QString log_file);

    void log(const QString& msg);

private:
    AppView& view_;
    const Clock& clock_;
    QString log_file_;
};

} // namespace zorodi
