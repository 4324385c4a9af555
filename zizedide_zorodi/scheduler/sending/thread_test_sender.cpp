/*
 * Sends a test message on a worker thread and gives on_outcome either send_email's answer or the
 * exception it threw. The job fills a TestSendOutcome, and the closure it returns delivers that on
 * the owning thread.
 */
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"

namespace zorodi {

ThreadTestSender::ThreadTestSender(QObject* parent) : QObject(parent) {}

ThreadTestSender::~ThreadTestSender() = default;

int ThreadTestSender::running_threads() const {
    return worker_.running_threads();
}

void ThreadTestSender::send_test(smtp_zorodi::SendRequest request,
                                 std::function<void(TestSendOutcome)> on_outcome) {
    worker_.run([request = std::move(request), on_outcome = std::move(on_outcome)]() mutable {
        TestSendOutcome outcome;
        try {
            auto [ok, reason] = smtp_zorodi::send_email(request);
            outcome.ok = ok;
            outcome.reason = std::move(reason);
        } catch (...) {
            // Held as an exception_ptr so the exception can cross to the owning thread, where
            // on_outcome can rethrow it; ok is still false here.
            outcome.error = std::current_exception();
        }
        // The password has no business outliving the conversation in this thread's copy.
        request.password.fill(QChar(u'\0'));
        request.password.clear();
        return std::function<void()>(
            [on_outcome = std::move(on_outcome), outcome = std::move(outcome)]() { on_outcome(outcome); });
    });
}

} // namespace zorodi
