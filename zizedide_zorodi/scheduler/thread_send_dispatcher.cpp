#include "zizedide_zorodi/scheduler/thread_send_dispatcher.h"

#include <QMetaObject>

#include <exception>
#include <mutex>
#include <thread>

namespace zorodi {

// Shared between the dispatcher and its workers, so a worker can tell whether there is still
// anyone to post to; the mutex keeps the dispatcher from vanishing in the middle of a post.
struct ThreadSendDispatcher::PostTarget {
    std::mutex mutex;
    QObject* context = nullptr;
    std::atomic<int> running{0};
};

ThreadSendDispatcher::ThreadSendDispatcher(QObject* parent)
    : QObject(parent), target_(std::make_shared<PostTarget>()) {
    target_->context = this;
}

ThreadSendDispatcher::~ThreadSendDispatcher() {
    std::lock_guard lock(target_->mutex);
    target_->context = nullptr;
}

int ThreadSendDispatcher::running_threads() const {
    return target_->running.load();
}

void ThreadSendDispatcher::dispatch(smtp_zorodi::SendRequest request,
                                    std::function<void(smtp_zorodi::SendResult)> on_result) {
    ++target_->running;
    std::thread([target = target_, request = std::move(request), on_result = std::move(on_result)]() mutable {
        smtp_zorodi::SendResult result{smtp_zorodi::SendStatus::Unknown, QString()};
        try {
            result = smtp_zorodi::send_email_classified(request);
        } catch (const std::exception& e) {
            result = {smtp_zorodi::SendStatus::Unknown,
                      QStringLiteral("Unexpected error during send: %1").arg(QString::fromUtf8(e.what()))};
        } catch (...) {
            result = {smtp_zorodi::SendStatus::Unknown,
                      QStringLiteral("Unexpected error during send: unknown exception")};
        }
        // The password has no business outliving the conversation in this thread's copy.
        request.password.fill(QChar(u'\0'));
        {
            std::lock_guard lock(target->mutex);
            if (target->context) {
                QMetaObject::invokeMethod(
                    target->context,
                    [on_result = std::move(on_result), result = std::move(result)]() { on_result(result); },
                    Qt::QueuedConnection);
            }
        }
        --target->running;
    }).detach();
}

} // namespace zorodi
