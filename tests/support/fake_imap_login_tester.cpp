/*
 * Holds the callback of each login test until the test chooses its outcome, then delivers that
 * outcome through the event loop. Accounts stay recorded for good, while a callback leaves the
 * pending list as soon as it is released.
 */
#include "tests/support/fake_imap_login_tester.h"

#include <QMetaObject>

void FakeImapLoginTester::test_login(imap_zorodi::ImapAccount account,
                                     std::function<void(zorodi::ImapLoginOutcome)> on_outcome) {
    requests_.append(std::move(account));
    pending_.append(std::move(on_outcome));
}

void FakeImapLoginTester::release(int index, zorodi::ImapLoginOutcome outcome) {
    // Later entries move down: with three pending, releasing 0 turns the old 1 into the new 0.
    std::function<void(zorodi::ImapLoginOutcome)> on_outcome = pending_.takeAt(index);
    QMetaObject::invokeMethod(
        this,
        [this, on_outcome = std::move(on_outcome), outcome = std::move(outcome)]() {
            on_outcome(outcome);
            ++delivered_;
        },
        Qt::QueuedConnection);
}

void FakeImapLoginTester::release_ok(int index) {
    release(index, {true, imap_zorodi::ImapFailure::None, {}, {}});
}

void FakeImapLoginTester::release_failure(imap_zorodi::ImapFailure failure, const QString& reason,
                                          int index) {
    release(index, {false, failure, reason, {}});
}

void FakeImapLoginTester::release_error(std::exception_ptr error, int index) {
    release(index, {false, imap_zorodi::ImapFailure::None, {}, std::move(error)});
}
