#pragma once
// Reads the sending mailboxes while the scheduler runs: each account with an IMAP server once at Start (all
// at once, and the first pass waits for them) and every ten minutes after, staggered, one scan at a time per
// account, never on the GUI thread. What a scan found is applied here, on the GUI thread: the event stored
// once, the address suppressed where it must be, a log line, and the bounce-rate guard.

#include "zizedide_zorodi/platform/timer_service.h"
#include "zizedide_zorodi/scheduler/sending/detached_worker.h"

#include <QSet>
#include <QString>

#include <functional>
#include <vector>

namespace send_journal {
struct MailboxEvent;
}

namespace zorodi {

// How the paused reason of an account that the bounce-rate guard turned off begins.
inline const QString BOUNCE_GUARD_REASON = QStringLiteral("Too many hard bounces: ");

struct ControllerContext;
struct MailboxScanResult;
class SendingAccount;

class MailboxWatch {
public:
    static constexpr int SCAN_INTERVAL_MS = 10 * 60 * 1000;
    static constexpr int STAGGER_MS = 20 * 1000;
    // The guard: more than 3% hard bounces of at least 20 accepted sends in 7 days disables the account.
    static constexpr int GUARD_MIN_SENDS = 20;
    static constexpr int GUARD_PERCENT = 3;
    static constexpr int GUARD_DAYS = 7;

    // after_scan runs once a scan's findings are applied.
    MailboxWatch(ControllerContext& context, std::function<void()> after_scan);
    ~MailboxWatch();
    MailboxWatch(const MailboxWatch&) = delete;
    MailboxWatch& operator=(const MailboxWatch&) = delete;

    // read_once runs when every mailbox has been read (or found unreadable) once since this start; at once
    // when there is none to read.
    void start(std::function<void()> read_once = {});
    void stop();

    // Accounts whose scan is out now.
    const QSet<QString>& scanning() const { return scanning_; }

private:
    void schedule_round(int first_delay_ms, int stagger_ms);
    void scan_account(const QString& email);
    void mark_read(const QString& email);
    void apply(const MailboxScanResult& result);
    bool apply_event(const send_journal::MailboxEvent& event);
    void guard(SendingAccount& account);

    ControllerContext& c_;
    std::function<void()> after_scan_;
    DetachedWorker worker_;
    QSet<QString> scanning_;
    QSet<QString> unread_since_start_;
    std::function<void()> after_first_read_;
    std::vector<TimerService::TimerId> timers_;
    bool running_ = false;
};

} // namespace zorodi
