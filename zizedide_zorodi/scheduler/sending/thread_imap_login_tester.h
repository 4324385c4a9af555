#pragma once

#include "zizedide_zorodi/scheduler/sending/detached_worker.h"
#include "zizedide_zorodi/scheduler/sending/imap_login_tester.h"

#include <QObject>

namespace zorodi {

// One detached thread per login test, each with its own copy of the account; the outcome comes back as a
// queued call on the thread this object lives on. Nothing waits for the threads: an outcome that arrives
// after this object is gone is dropped.
class ThreadImapLoginTester final : public QObject, public ImapLoginTester {
    Q_OBJECT
public:
    explicit ThreadImapLoginTester(QObject* parent = nullptr);
    ~ThreadImapLoginTester() override;

    void test_login(imap_zorodi::ImapAccount account,
                    std::function<void(ImapLoginOutcome)> on_outcome) override;

    // Login tests whose thread has not finished yet (posted outcomes not necessarily applied).
    int running_threads() const;

private:
    DetachedWorker worker_;
};

} // namespace zorodi
