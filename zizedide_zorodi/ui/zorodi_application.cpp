/*
 * Hands exceptions that escape an event handler to report_unexpected_error instead of letting them
 * unwind through Qt's event loop, and counts the event as handled.
 */
#include "zizedide_zorodi/ui/zorodi_application.h"

#include "zizedide_zorodi/platform/error_guard.h"

#include <exception>

namespace zorodi {

ZorodiApplication::ZorodiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ZorodiApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_unexpected_error(std::current_exception());
    }
    return true;
}

} // namespace zorodi
