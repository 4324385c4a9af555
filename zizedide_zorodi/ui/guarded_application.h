#pragma once

#include <QApplication>

namespace zorodi {

// The application object. No exception may cross Qt's event loop, so anything an event handler
// throws is caught here and handed to the process-wide unexpected-error handler; the event counts
// as handled and the application goes on.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace zorodi
