#include "zizedide_zorodi/scheduler/sending/thread_imap_login_tester.h"

namespace zorodi {

ThreadImapLoginTester::ThreadImapLoginTester(QObject* parent) : QObject(parent) {}

ThreadImapLoginTester::~ThreadImapLoginTester() = default;

int ThreadImapLoginTester::running_threads() const {
    return worker_.running_threads();
}

void ThreadImapLoginTester::test_login(imap_zorodi::ImapAccount account,
                                       std::function<void(ImapLoginOutcome)> on_outcome) {
    worker_.run([account = std::move(account), on_outcome = std::move(on_outcome)]() mutable {
        ImapLoginOutcome outcome;
        try {
            // Implicit TLS at 993 and STARTTLS elsewhere, as the mailbox reading connects.
            imap_zorodi::ImapClient client(account);
            outcome.ok = client.open();
            outcome.failure = client.failure();
            outcome.reason = client.reason();
            client.logout();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // The password has no business outliving the session in this thread's copy.
        account.password.fill(QChar(u'\0'));
        account.password.clear();
        return std::function<void()>(
            [on_outcome = std::move(on_outcome), outcome = std::move(outcome)]() { on_outcome(outcome); });
    });
}

} // namespace zorodi
