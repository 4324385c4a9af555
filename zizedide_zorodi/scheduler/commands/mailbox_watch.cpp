/*
 * Reads the mailboxes of the sending accounts in timed rounds and acts on the replies and bounces
 * found. A timer starts a scan on the worker, whose result comes back to be applied: events are
 * journaled and, by kind, their addresses suppressed, then the account is checked against the
 * bounce limit. Start takes a callback that is held until each readable mailbox has been tried
 * once, whether that worked or not, so a scan that ends early has to mark its account as read too.
 * One set tracks these first reads, another the scans still out.
 */
#include "zizedide_zorodi/scheduler/commands/mailbox_watch.h"

#include "send_journal/mailbox_journal.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/engine/mailbox_classifier.h"
#include "zizedide_zorodi/scheduler/engine/mailbox_scan.h"

#include <QDateTime>

#include <exception>
#include <utility>

namespace zorodi {

MailboxWatch::MailboxWatch(ControllerContext& context, std::function<void()> after_scan)
    : c_(context), after_scan_(std::move(after_scan)) {}

MailboxWatch::~MailboxWatch() {
    stop();
}

namespace {

// Asks only whether an address and a server are set. Whether the account is enabled and has a
// password is decided at scan time, as both can change between rounds.
bool reads_mailbox(const SendingAccount& acct) {
    return !acct.imap_host().isEmpty() && acct.imap_port() != 0 && !acct.email().isEmpty();
}

} // namespace

void MailboxWatch::start(std::function<void()> read_once) {
    if (running_) {
        if (read_once)
            read_once();
        return;
    }
    running_ = true;
    unread_since_start_.clear();
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        if (reads_mailbox(*acct))
            unread_since_start_.insert(acct->email());
    }
    after_first_read_ = std::move(read_once);
    // Not staggered: sending waits for this round.
    schedule_round(0, 0);
    // With no mailbox to read the set is empty, and this call runs the callback at once; otherwise
    // it removes nothing, since an account without an address is not in the set. The callback has
    // to be stored before it.
    mark_read({});
}

// Cancels what has not begun. A scan already out still reports back and is applied, but with the
// callback cleared it sets nothing further going.
void MailboxWatch::stop() {
    running_ = false;
    unread_since_start_.clear();
    after_first_read_ = nullptr;
    for (TimerService::TimerId id : timers_)
        c_.timers.cancel(id);
    timers_.clear();
}

// One round: each reading account in turn, stagger_ms apart, then the next round after SCAN_INTERVAL_MS.
void MailboxWatch::schedule_round(int first_delay_ms, int stagger_ms) {
    for (TimerService::TimerId id : timers_)
        c_.timers.cancel(id);
    timers_.clear();
    // With a stagger of s and three accounts the scans start at 0, s and 2s after the first delay.
    // The next round counts from the start of this one, not from its last scan.
    int delay = first_delay_ms;
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        if (!reads_mailbox(*acct))
            continue;
        const QString email = acct->email();
        timers_.push_back(c_.timers.start(delay, [this, email]() {
            if (running_)
                scan_account(email);
        }));
        delay += stagger_ms;
    }
    // Without a mailbox to read there is no round to come back for; one is set up at the next Start.
    if (timers_.empty())
        return;
    timers_.push_back(c_.timers.start(first_delay_ms + SCAN_INTERVAL_MS, [this]() {
        if (running_)
            schedule_round(0, STAGGER_MS);
    }));
}

// The first read since Start is over for this account (none: for no account); the last one lets sending
// begin.
void MailboxWatch::mark_read(const QString& email) {
    unread_since_start_.remove(email);
    if (!unread_since_start_.isEmpty() || !after_first_read_)
        return;
    // Taken first: what it runs may stop or start this watch.
    const std::function<void()> proceed = std::exchange(after_first_read_, nullptr);
    proceed();
}

void MailboxWatch::scan_account(const QString& email) {
    if (scanning_.contains(email))
        return; // the last scan of this mailbox is still out; its result counts as this read
    AccountPtr account;
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        if (acct->email() == email)
            account = acct;
    }
    // A disabled or removed account still counts as read; otherwise the callback given to start
    // would wait for it for good.
    if (!account || !account->enabled() || account->imap_host().isEmpty() || account->imap_port() == 0) {
        mark_read(email);
        return;
    }
    std::optional<QString> password;
    if (c_.vault.available()) {
        try {
            const VaultReadResult read = c_.vault.get(email);
            if (read.ok)
                password = read.secret;
        } catch (...) {
            // A vault that fails in any way is a vault without the password.
        }
    }
    if (!password || password->isEmpty()) {
        c_.log.log(QStringLiteral("WARNING: the mailbox of %1 is not read -- no saved password.").arg(email));
        mark_read(email);
        return;
    }
    MailboxScanRequest request;
    request.account_email = email;
    request.host = account->imap_host();
    request.port = account->imap_port();
    request.password = *password;
    request.journal_path = c_.paths.send_journal_file;
    // Stays in the set until apply removes it, so a slow scan is not joined by a second one of the
    // same mailbox.
    scanning_.insert(email);
    worker_.run([this, request = std::move(request)]() mutable {
        MailboxScanResult result;
        // An exception is turned into a failed result so that apply still runs, clears the address
        // from the scans still out and marks it read. The result needs the address for that.
        try {
            result = run_mailbox_scan(request);
        } catch (const std::exception& e) {
            result.account_email = request.account_email;
            result.reason = QStringLiteral("Unexpected error while reading the mailbox: %1").arg(QString::fromUtf8(e.what()));
        }
        request.password.fill(QChar(u'\0'));
        // Runs only while this watch (and so its worker) still exists.
        return std::function<void()>([this, result = std::move(result)]() { apply(result); });
    });
}

// True means the event is in the journal, now or from an earlier scan; false makes the caller keep
// its cursors so that the mail is read again.
bool MailboxWatch::apply_event(const send_journal::MailboxEvent& e) {
    const std::optional<bool> known = send_journal::mailbox_event_exists(c_.paths.send_journal_file, e);
    if (!known)
        return false;
    if (*known)
        return true;
    const bool suppress = e.kind == u"hard_bounce" || e.kind == u"reply" || e.kind == u"unsubscribe";
    // Suppression goes before the journal. If recording fails afterwards, the next scan repeats
    // both; the other way round, a recorded event would be taken as known and its address never
    // suppressed.
    if (suppress) {
        try {
            c_.suppression.add_to_suppression(e.address);
        } catch (const std::exception& error) {
            // Not stored either, so the next scan finds it and tries again.
            c_.log.log(QStringLiteral("ERROR: could not add %1 to the suppression list -- %2")
                            .arg(e.address, QString::fromUtf8(error.what())));
            return false;
        }
    }
    if (!send_journal::record_mailbox_event(c_.paths.send_journal_file, e))
        return false;
    if (e.kind == u"hard_bounce") {
        c_.log.log(QStringLiteral("Hard bounce for %1 (sent from %2): %3 -- added to the suppression list.")
                        .arg(e.address, e.account_email, e.detail));
    } else if (e.kind == u"soft_bounce") {
        c_.log.log(QStringLiteral("Soft bounce for %1 (sent from %2): %3 -- recorded only.")
                        .arg(e.address, e.account_email, e.detail));
    } else if (e.kind == u"reply") {
        c_.log.log(QStringLiteral("Reply from %1 -- suppressed so it gets no further messages. (read in %2)")
                        .arg(e.address, e.account_email));
    } else if (e.kind == u"auto_reply") {
        c_.log.log(QStringLiteral("Automatic reply from %1 to %2 -- recorded; not a reply, not suppressed.")
                        .arg(e.address, e.account_email));
    } else if (e.kind == u"unsubscribe") {
        c_.log.log(QStringLiteral("Unsubscribe mail from %1 to %2 -- suppressed so it gets no further messages.")
                        .arg(e.address, e.account_email));
    }
    return true;
}

void MailboxWatch::apply(const MailboxScanResult& result) {
    scanning_.remove(result.account_email);
    if (!result.ok) {
        c_.log.log(QStringLiteral("WARNING: could not read the mailbox of %1 -- %2")
                        .arg(result.account_email, result.reason));
        mark_read(result.account_email);
        return;
    }
    bool all_stored = true;
    // apply_event stands left of the && so that it still runs for the remaining events after one
    // has failed.
    for (const send_journal::MailboxEvent& e : result.events)
        all_stored = apply_event(e) && all_stored;
    if (!all_stored) {
        // The cursors stay where they were: the next scan reads those messages again, and what was stored
        // now is not stored twice.
        c_.log.log(QStringLiteral("WARNING: what the mailbox of %1 held could not all be recorded in the send "
                                   "journal; it is read again at the next scan.")
                        .arg(result.account_email));
    } else {
        for (const auto& [folder, cursor] : result.cursors)
            send_journal::save_mailbox_cursor(c_.paths.send_journal_file, result.account_email, folder, cursor);
    }
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        if (acct->email() == result.account_email)
            guard(*acct);
    }
    if (!result.events.empty()) {
        c_.shown.refresh_table();
        c_.shown.update_status_bar();
    }
    // Both this and guard run before mark_read, which may let sending begin: by then the new
    // suppressions and a disabled account are in force.
    if (after_scan_)
        after_scan_();
    mark_read(result.account_email);
}

void MailboxWatch::guard(SendingAccount& account) {
    if (!account.enabled())
        return;
    const auto figures = send_journal::bounce_figures(c_.paths.send_journal_file, account.email(),
                                                      QDateTime::currentDateTime().addDays(-GUARD_DAYS));
    // Compared by multiplying, which avoids the rounding of a division. Being exactly at the limit
    // is allowed: were it 5 percent, 10 of 200 gives 1000 against 1000 and stays, while 11 gives
    // 1100 and disables the account.
    if (!figures || figures->accepted < GUARD_MIN_SENDS ||
        figures->hard_bounces * 100 <= figures->accepted * GUARD_PERCENT)
        return;
    // From here on scan_account skips the account and guard returns at its first check, so the
    // warning is not repeated until the account is enabled again.
    account.set_enabled(false);
    const QString why = QStringLiteral("%1 hard bounces of %2 accepted sends in the last %3 days (more than %4%)")
                            .arg(figures->hard_bounces)
                            .arg(figures->accepted)
                            .arg(GUARD_DAYS)
                            .arg(GUARD_PERCENT);
    account.set_paused_reason(BOUNCE_GUARD_REASON + why);
    save_settings_to(c_.state.settings, c_.paths.settings_file);
    c_.log.log(QStringLiteral("WARNING: Disabling %1 -- %2. Check the list it sends to, then re-enable it via "
                               "\"Toggle enabled\".")
                    .arg(account.email(), why));
    c_.shown.refresh_accounts_table();
    c_.shown.refresh_table();
    c_.shown.update_status_bar();
}

} // namespace zorodi
