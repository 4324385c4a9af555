/*
 * Runs one SMTP send per dispatch on a worker thread and turns its outcome, exceptions included,
 * into a SendResult. The job returns a closure that carries the result to on_result on the owning
 * thread.
 */
#include "zizedide_zorodi/scheduler/sending/thread_send_dispatcher.h"

#include <exception>

namespace zorodi {

ThreadSendDispatcher::ThreadSendDispatcher(QObject* parent) : QObject(parent) {}

ThreadSendDispatcher::~ThreadSendDispatcher() = default;

int ThreadSendDispatcher::running_threads() const {
    return worker_.running_threads();
}

void ThreadSendDispatcher::dispatch(smtp_zorodi::SendRequest request,
                                    std::function<void(smtp_zorodi::SendResult)> on_result) {
    // mutable lets the job overwrite its own request and move on_result out, so a job is good for
    // one run.
    worker_.run([request = std::move(request), on_result = std::move(on_result)]() mutable {
        smtp_zorodi::SendResult result{smtp_zorodi::SendStatus::Unknown, QString()};
        try {
            result = smtp_zorodi::send_email_classified(request);
        } catch (const std::exception& e) {
            // An exception does not tell whether the server had already taken the message, hence
            // Unknown; a what() of "timeout" gives "Unexpected error during send: timeout".
            result = {smtp_zorodi::SendStatus::Unknown,
                      QStringLiteral("Unexpected error during send: %1").arg(QString::fromUtf8(e.what()))};
        } catch (...) {
            result = {smtp_zorodi::SendStatus::Unknown,
                      QStringLiteral("Unexpected error during send: unknown exception")};
        }
        // The password has no business outliving the conversation in this thread's copy.
        request.password.fill(QChar(u'\0'));
        return std::function<void()>(
            [on_result = std::move(on_result), result = std::move(result)]() { on_result(result); });
    });
}

} // namespace zorodi
