#pragma once

#include "zizedide_zorodi/health/qt_dns_resolver.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/keep_awake.h"
#include "zizedide_zorodi/platform/keychain_vault.h"
#include "zizedide_zorodi/platform/qt_timer_service.h"
#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"
#include "zizedide_zorodi/scheduler/sending/thread_attempt_journal.h"
#include "zizedide_zorodi/scheduler/sending/thread_imap_login_tester.h"
#include "zizedide_zorodi/scheduler/sending/thread_send_dispatcher.h"
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"
#include "zizedide_zorodi/update/net_update_service.h"

#include <memory>

namespace zorodi {

// The real services of one running copy, shared by the desktop application and the headless runner:
// the operating system's vault, the wall clock, Qt timers, keep-awake, and one thread per send and per
// commit of its pending attempt.
class SystemServices {
public:
    SystemServices();
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    AppServices services() {
        AppServices services{vault_, clock_, timers_, *keep_awake_, dispatcher_, tester_, &updates_};
        services.dns = &dns_;
        services.journal = &journal_;
        services.imap_tester = &imap_tester_;
        return services;
    }

    // Leaves the process without its own teardown when send or commit threads are still out: abandoned
    // sends (their attempts stay pending) must not meet the destruction of what they might still touch.
    // Returns only when no thread is running.
    void exit_now_if_sends_remain(int exit_code);

private:
    KeychainVault vault_;
    SystemClock clock_;
    QtTimerService timers_;
    std::unique_ptr<KeepAwake> keep_awake_;
    ThreadSendDispatcher dispatcher_;
    ThreadAttemptJournal journal_;
    ThreadTestSender tester_;
    ThreadImapLoginTester imap_tester_;
    NetUpdateService updates_;
    QtDnsResolver dns_; // the computer's own resolver
};

} // namespace zorodi
