#pragma once

#include <exception>

namespace zorodi {

class ActivityLog;
class AppView;

// The application-wide answer to an exception that escapes a callback: the ERROR log line and the
// "Something went wrong" box.
class ErrorReport {
public:
    ErrorReport(ActivityLog& log, AppView& view) : log_(log), view_(view) {}

    void report(const std::exception_ptr& error);

private:
    ActivityLog& log_;
    AppView& view_;
};

} // namespace zorodi
