#pragma once

#include "zizedide_zorodi/scheduler/sending/detached_worker.h"
#include "zizedide_zorodi/scheduler/sending/send_dispatcher.h"

#include <QObject>

namespace zorodi {

// One detached thread per send running only the SMTP conversation; the result comes back as a
// queued call on the thread this object lives on. Nothing waits for the threads: a result that
// arrives after this object is gone is dropped.
class ThreadSendDispatcher final : public QObject, public SendDispatcher {
    Q_OBJECT
public:
    explicit ThreadSendDispatcher(QObject* parent = nullptr);
    ~ThreadSendDispatcher() override;

    void dispatch(smtp_zorodi::SendRequest request,
                  std::function<void(smtp_zorodi::SendResult)> on_result) override;

    // Sends whose thread has not finished yet (posted results not necessarily applied).
    int running_threads() const;

private:
    DetachedWorker worker_;
};

} // namespace zorodi
