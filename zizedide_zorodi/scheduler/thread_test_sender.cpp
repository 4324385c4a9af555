#include "zizedide_zorodi/scheduler/thread_test_sender.h"

#include "zizedide_zorodi/platform/error_guard.h"

#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <thread>

namespace zorodi {

// Shared with the workers so a worker can tell whether anyone is left to post to; the mutex keeps the
// sender from vanishing in the middle of a post.
struct ThreadTestSender::PostTarget {
    std::mutex mutex;
    QObject* context = nullptr;
    std::atomic<int> running{0};
};

ThreadTestSender::ThreadTestSender(QObject* parent)
    : QObject(parent), target_(std::make_shared<PostTarget>()) {
    target_->context = this;
}

ThreadTestSender::~ThreadTestSender() {
    std::lock_guard lock(target_->mutex);
    target_->context = nullptr;
}

int ThreadTestSender::running_threads() const {
    return target_->running.load();
}

void ThreadTestSender::send_test(smtp_zorodi::SendRequest request,
                                 std::function<void(TestSendOutcome)> on_outcome) {
    ++target_->running;
    std::thread([target = target_, request = std::move(request),
                 on_outcome = std::move(on_outcome)]() mutable {
        TestSendOutcome outcome;
        try {
            auto [ok, reason] = smtp_zorodi::send_email(request);
            outcome.ok = ok;
            outcome.reason = std::move(reason);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // The password has no business outliving the conversation in this thread's copy.
        request.password.fill(QChar(u'\0'));
        request.password.clear();
        {
            std::lock_guard lock(target->mutex);
            if (target->context) {
                QMetaObject::invokeMethod(
                    target->context,
                    [on_outcome = std::move(on_outcome), outcome = std::move(outcome)]() {
                        guarded([&] { on_outcome(outcome); });
                    },
                    Qt::QueuedConnection);
            }
        }
        --target->running;
    }).detach();
}

} // namespace zorodi
