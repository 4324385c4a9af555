#pragma once

#include "zizedide_zorodi/scheduler/sending/test_sender.h"

#include <QList>
#include <QObject>

#include <exception>
#include <functional>

// A test sender that keeps every test send until the test releases it; the outcome then arrives as a queued
// call on this object's thread, as the real sender's does, so it is never applied inside release().
class FakeTestSender final : public QObject, public zorodi::TestSender {
    Q_OBJECT
public:
    void send_test(smtp_zorodi::SendRequest request,
                   std::function<void(zorodi::TestSendOutcome)> on_outcome) override;

    // Sends not yet released, oldest first.
    int pending() const { return static_cast<int>(pending_.size()); }
    const smtp_zorodi::SendRequest& pending_request(int index = 0) const {
        return pending_.at(index).request;
    }
    // Every request ever handed over, in order.
    const QList<smtp_zorodi::SendRequest>& requests() const { return requests_; }
    // Released outcomes whose callback has run.
    int delivered() const { return delivered_; }

    void release(int index, zorodi::TestSendOutcome outcome);
    void release_ok(int index = 0);
    void release_failure(const QString& reason, int index = 0);
    void release_error(std::exception_ptr error, int index = 0);

private:
    struct Pending {
        smtp_zorodi::SendRequest request;
        std::function<void(zorodi::TestSendOutcome)> on_outcome;
    };
    QList<Pending> pending_;
    QList<smtp_zorodi::SendRequest> requests_;
    int delivered_ = 0;
};
