/*
 * Wraps event delivery in a catch-all: whatever is thrown goes to report_unexpected_error as an
 * exception pointer, and true is returned in place of the handler's result.
 */
#include "zizedide_zorodi/ui/guarded_application.h"

#include "zizedide_zorodi/platform/error_guard.h"

#include <exception>

namespace zorodi {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_unexpected_error(std::current_exception());
    }
    return true;
}

} // namespace zorodi
