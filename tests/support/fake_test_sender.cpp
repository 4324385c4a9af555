/*
 * Parks each test send with its callback in a list; a release takes one out by index and posts its
 * outcome to the event loop, so a test must let events run before the callback is called.
 */
#include "tests/support/fake_test_sender.h"

#include <QMetaObject>

void FakeTestSender::send_test(smtp_zorodi::SendRequest request,
                               std::function<void(zorodi::TestSendOutcome)> on_outcome) {
    requests_.append(request);
    pending_.append({std::move(request), std::move(on_outcome)});
}

void FakeTestSender::release(int index, zorodi::TestSendOutcome outcome) {
    // Later sends move down by one: after index 0 of two is released, the other becomes index 0.
    Pending send = pending_.takeAt(index);
    QMetaObject::invokeMethod(
        this,
        [this, on_outcome = std::move(send.on_outcome), outcome = std::move(outcome)]() {
            on_outcome(outcome);
            ++delivered_;
        },
        Qt::QueuedConnection);
}

void FakeTestSender::release_ok(int index) {
    release(index, {true, QStringLiteral("ok"), {}});
}

void FakeTestSender::release_failure(const QString& reason, int index) {
    release(index, {false, reason, {}});
}

void FakeTestSender::release_error(std::exception_ptr error, int index) {
    release(index, {false, {}, std::move(error)});
}
