/*
 * Checks that an exception thrown in a Qt event handler is reported and does not end the program.
 * An event is posted to an object that throws on its first one; GuardedApplication's loop delivers
 * it, and the message must reach the function set with set_unexpected_error_handler. A second
 * event must then be handled as usual.
 */
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/guarded_application.h"

#include <QEvent>
#include <QTest>

#include <stdexcept>

using namespace zorodi;

namespace {

// An event handler that fails the first time it runs.
class FailingOnce : public QObject {
public:
    int handled = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) {
            return QObject::event(e);
        }
        ++handled;
        if (handled == 1) {
            throw std::runtime_error("first event fails");
        }
        return true;
    }
};

} // namespace

class TestGuardedApplication : public QObject {
    Q_OBJECT
private slots:
    void exception_in_an_event_handler_reaches_the_handler_and_the_app_goes_on();
};

void TestGuardedApplication::exception_in_an_event_handler_reaches_the_handler_and_the_app_goes_on() {
    QStringList reported;
    set_unexpected_error_handler(
        [&reported](const std::exception_ptr& error) { reported.append(describe_exception(error).message); });

    FailingOnce receiver;
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(reported, QStringList{QStringLiteral("first event fails")});

    // The event loop keeps running and the next event is handled normally.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(receiver.handled, 2);
    QCOMPARE(reported.size(), 1);
    // The handler refers to the local list above, so it is taken out before that list is
    // destroyed.
    set_unexpected_error_handler({});
}

// Written by hand because QTEST_MAIN would create a plain QApplication.
int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    TestGuardedApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_guarded_application.moc"
