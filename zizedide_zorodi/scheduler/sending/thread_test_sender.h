#pragma once

#include "zizedide_zorodi/scheduler/sending/detached_worker.h"
#include "zizedide_zorodi/scheduler/sending/test_sender.h"

#include <QObject>

namespace zorodi {

// One detached thread per test send, each with its own copy of the request; the outcome comes back as a
// queued call on the thread this object lives on. Nothing waits for the threads: an outcome that arrives
// after this object is gone is dropped.
class ThreadTestSender final : public QObject, public TestSender {
    Q_OBJECT
public:
    explicit ThreadTestSender(QObject* parent = nullptr);
    ~ThreadTestSender() override;

    void send_test(smtp_zorodi::SendRequest request,
                   std::function<void(TestSendOutcome)> on_outcome) override;

    // Test sends whose thread has not finished yet (posted outcomes not necessarily applied).
    int running_threads() const;

private:
    DetachedWorker worker_;
};

} // namespace zorodi
