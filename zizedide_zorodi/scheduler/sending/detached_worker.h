#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace zorodi {

// Runs work on a detached thread and posts what it returns back to the thread this object lives on, as a
// queued call run through the error guard. Nothing waits for the threads: a result that arrives after
// this object is gone is dropped, so the work must hold only its own copies.
class DetachedWorker final : public QObject {
    Q_OBJECT
public:
    explicit DetachedWorker(QObject* parent = nullptr);
    ~DetachedWorker() override;

    // work runs on the new thread; the closure it returns runs here, never from inside run() itself.
    void run(std::function<std::function<void()>()> work);

    // Threads that have not finished yet (posted results not necessarily run).
    int running_threads() const;

    struct PostTarget;

private:
    std::shared_ptr<PostTarget> target_;
};

} // namespace zorodi
