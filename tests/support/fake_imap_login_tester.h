#pragma once

#include "zizedide_zorodi/scheduler/sending/imap_login_tester.h"

#include <QList>
#include <QObject>

#include <exception>
#include <functional>

// An IMAP login tester that keeps every test until the test releases it; the outcome then arrives as a
// queued call on this object's thread, as the real tester's does, so it is never applied inside release().
class FakeImapLoginTester final : public QObject, public zorodi::ImapLoginTester {
    Q_OBJECT
public:
    void test_login(imap_zorodi::ImapAccount account,
                    std::function<void(zorodi::ImapLoginOutcome)> on_outcome) override;

    // Tests not yet released, oldest first.
    int pending() const { return static_cast<int>(pending_.size()); }
    // Every account ever handed over, in order.
    const QList<imap_zorodi::ImapAccount>& requests() const { return requests_; }
    // Released outcomes whose callback has run.
    int delivered() const { return delivered_; }

    void release(int index, zorodi::ImapLoginOutcome outcome);
    void release_ok(int index = 0);
    void release_failure(imap_zorodi::ImapFailure failure, const QString& reason, int index = 0);
    void release_error(std::exception_ptr error, int index = 0);

private:
    QList<std::function<void(zorodi::ImapLoginOutcome)>> pending_;
    QList<imap_zorodi::ImapAccount> requests_;
    int delivered_ = 0;
};
