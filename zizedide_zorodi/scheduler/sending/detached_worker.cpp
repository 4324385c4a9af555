#include "zizedide_zorodi/scheduler/sending/detached_worker.h"

#include "zizedide_zorodi/platform/error_guard.h"

#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <thread>

namespace zorodi {

// Shared with the threads so a thread can tell whether anyone is left to post to; the mutex keeps the
// worker from vanishing in the middle of a post.
struct DetachedWorker::PostTarget {
    std::mutex mutex;
    QObject* context = nullptr;
    std::atomic<int> running{0};
};

DetachedWorker::DetachedWorker(QObject* parent) : QObject(parent), target_(std::make_shared<PostTarget>()) {
    target_->context = this;
}

DetachedWorker::~DetachedWorker() {
    std::lock_guard lock(target_->mutex);
    target_->context = nullptr;
}

int DetachedWorker::running_threads() const {
    return target_->running.load();
}

void DetachedWorker::run(std::function<std::function<void()>()> work) {
    ++target_->running;
    std::thread([target = target_, work = std::move(work)]() mutable {
        std::function<void()> deliver = work();
        work = nullptr;
        {
            std::lock_guard lock(target->mutex);
            if (target->context && deliver) {
                QMetaObject::invokeMethod(
                    target->context, [deliver = std::move(deliver)]() { guarded(deliver); },
                    Qt::QueuedConnection);
            }
        }
        --target->running;
    }).detach();
}

} // namespace zorodi
