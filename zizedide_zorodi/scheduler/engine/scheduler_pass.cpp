#include "zizedide_zorodi/scheduler/engine/scheduler_pass.h"

#include "send_journal/send_journal.h"
#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/eligibility.h"
#include "zizedide_zorodi/scheduler/engine/result_recorder.h"
#include "zizedide_zorodi/scheduler/sending/account_error.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/attempt_journal.h"
#include "zizedide_zorodi/scheduler/sending/campaign_lock.h"
#include "zizedide_zorodi/scheduler/sending/recipient_error.h"
#include "zizedide_zorodi/scheduler/sending/send_dispatcher.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/store/personalize.h"
#include "zizedide_zorodi/store/queue_status.h"
#include "zizedide_zorodi/store/suppression_list.h"
#include "zizedide_zorodi/store/timestamps.h"

namespace zorodi {

namespace {

QString diagnostic_text(const std::exception_ptr& error) {
    const ExceptionDescription d = describe_exception(error);
    return d.message.isEmpty() ? d.kind : d.kind + QStringLiteral(": ") + d.message;
}

} // namespace

smtp_zorodi::SendRequest SchedulerPass::prepare_send(const QueueRow& row, const SendingAccount& acct,
                                                     const SuppressionSnapshot* earlier) {
    const QString account = acct.email();
    std::optional<QString> password;
    if (c_.vault.available()) {
        try {
            const VaultReadResult read = c_.vault.get(account);
            if (read.ok)
                password = read.secret;
        } catch (...) {
            // A vault that fails in any way is a vault without the password.
        }
    }
    if (!password || password->isEmpty()) {
        throw AccountError(
            QStringLiteral("No saved password for %1. Edit this account and enter its password.")
                .arg(account),
            AccountProblem::NeedsPassword);
    }

    const std::optional<QString> address = smtp_zorodi::normalize_single_recipient(row.email);
    if (!address) {
        throw RecipientError(QStringLiteral("'%1' is not a single valid recipient address.").arg(row.email));
    }
    // Read again: an entry added since the row was chosen still stops the send.
    if (earlier ? c_.suppression.contains_now(*address, *earlier)
                : c_.suppression.read_snapshot().contains(*address))
        throw RecipientError(QStringLiteral("%1 is on the suppression list.").arg(*address));

    smtp_zorodi::SendRequest request;
    request.subject = personalize_text(row.subject, row);
    // The message builder refuses such a subject before connecting, which the background send could only
    // report as an unknown delivery; nothing would have gone out, so this row alone fails, saying why.
    if (request.subject.contains(u'\r') || request.subject.contains(u'\n')) {
        throw RecipientError(
            QStringLiteral("The subject contains a line break, which an e-mail subject cannot "
                           "hold. Edit the message, then approve it again."));
    }
    request.body = personalize_text(row.body, row);
    const QString footer = build_can_spam_footer(c_.state.settings.mailing_address());
    if (!footer.isEmpty())
        request.body += footer;
    request.host = acct.host();
    request.port = QString::number(acct.port());
    request.username = account;
    request.from_addr = account;
    request.password = *password;
    request.to_addr = *address;
    // Replies reach the sending mailbox, which is where the footer already asks for an unsubscribe.
    if (c_.state.settings.list_unsubscribe_header())
        request.list_unsubscribe_mailto = account;
    // Made here so that the journal keeps it with the attempt, and a bounce or a reply can name it later.
    request.message_id = smtp_zorodi::new_message_id_header(account);
    return request;
}

void SchedulerPass::dispatch_send(const RowPtr& row, const AccountPtr& acct,
                                  smtp_zorodi::SendRequest send_kwargs, std::int64_t attempt_id) {
    c_.state.run.inflight_accounts_.insert(acct->email());
    c_.state.run.inflight_row_ids_.insert(row.get());
    c_.dispatcher.dispatch(std::move(send_kwargs),
                           [this, alive = c_.alive(), row, acct, attempt_id](smtp_zorodi::SendResult result) {
                               // A result that outlives the controller has nothing left to update.
                               if (!alive)
                                   return;
                               guarded([&]() {
                                   results_.on_send_result(row, acct, result.status, result.reason, attempt_id,
                                                           result.account_failure);
                               });
                           });
}

void SchedulerPass::tick() {
    // One pass at a time: the rest of the one under way is still to come.
    if (pass_ || !c_.state.run.running())
        return;
    pass_.emplace();
    pass_->number = ++passes_;
    pass_->accounts = c_.state.settings.accounts();
    go_on();
}

void SchedulerPass::stop() {
    cancel_next_pass();
    if (!pass_)
        return;
    pass_->stopped = true;
    if (going_on_)
        return;
    pass_->waiting = false;
    go_on();
}

const SuppressionSnapshot& SchedulerPass::suppressed_now() {
    // While the pass waited the list may have been edited: its earlier read answers only for the same file.
    if (!pass_->suppressed ||
        (!pass_->suppressed_checked && !c_.suppression.unchanged_since(*pass_->suppressed)))
        pass_->suppressed = c_.suppression.read_snapshot();
    pass_->suppressed_checked = true;
    return *pass_->suppressed;
}

void SchedulerPass::go_on() {
    going_on_ = true;
    pass_->suppressed_checked = false;
    bool ended = true;
    try {
        while (!pass_->stopped && !pass_->waiting && pass_->next < pass_->accounts.size()) {
            const AccountPtr acct = pass_->accounts[pass_->next++];
            if (!take_account(acct))
                pass_->stopped = true;
        }
        ended = !pass_->waiting;
        if (ended) {
            save_settings_to(c_.state.settings, c_.paths.settings_file);
            c_.shown.refresh_table();
            c_.shown.refresh_accounts_table();
            c_.shown.update_status_bar();
            if (pass_->dispatched > 0) {
                c_.log.log(
                    QStringLiteral("Dispatched %1 send(s) this pass -- results will log as each one completes.")
                        .arg(QString::number(pass_->dispatched)));
            }
        }
    } catch (...) {
        // A commit still out is sent when it answers; the pass ends here.
        ended = true;
        c_.log.log(QStringLiteral("Unexpected error in scheduler tick:\n") +
                    diagnostic_text(std::current_exception()));
    }
    going_on_ = false;
    if (!ended)
        return;
    pass_.reset();
    if (c_.state.run.running())
        arm_next_pass();
}

bool SchedulerPass::take_account(const AccountPtr& acct) {
    // While the pass waited an account may have been removed; its row is left for the accounts listed.
    const int index = c_.state.settings.index_of(acct.get());
    if (index < 0 || !acct->enabled())
        return true;
    const AccountUsability usability = acct->usability();
    if (!usability.usable) {
        const QString email = acct->email().isEmpty() ? QStringLiteral("no email") : acct->email();
        c_.log.log(QStringLiteral("WARNING: skipping sending account %1 (%2) -- %3. Fix or remove it in "
                                  "zizedide_settings.json.")
                       .arg(QString::number(index + 1), email, usability.reason));
        return true;
    }
    const SendWindowRead window = read_send_window(acct->record());
    if (!window.window) {
        c_.log.log(QStringLiteral("WARNING: sending account %1 will not send -- its send window "
                                  "cannot be read (%2). Fix it with \"Edit cap/interval/stagger...\" "
                                  "or in "
                                  "zizedide_settings.json.")
                       .arg(acct->email(), window.problem));
        return true;
    }
    if (!acct->verified())
        return true;
    if (!account_in_campaign(*acct, c_.state.settings.active_campaign()))
        return true;
    const QString account = acct->email();
    if (c_.state.run.account_in_flight(account))
        return true;
    eligibility_.reset_daily_count_if_needed(*acct);
    if (!eligibility_.under_cap(*acct))
        return true;
    if (!eligibility_.due_to_send(*acct))
        return true;
    if (eligibility_.domain_cap_reached(*acct))
        return true;
    const SuppressionSnapshot& suppressed = suppressed_now();
    const RowPtr row = eligibility_.next_approved_row(account, suppressed);
    if (!row)
        return true;

    const QString recipient = row->email;
    smtp_zorodi::SendRequest request;
    // A row that fails before sending is marked error; its line waits for the file to hold that, and a
    // file that cannot take it pauses the scheduler from there.
    const auto mark_error = [&](const QString& context, const QString& line) {
        acct->set_consecutive_account_failures(0);
        row->status = status_string(QueueStatus::Error);
        // The saves answer through the controller's lifetime, so this outlives nothing it uses.
        return results_.save_row_or_pause(row, context, [this, line](bool saved) {
            if (!saved)
                return;
            c_.log.log(line);
            hint_.after_send_error();
        });
    };
    try {
        request = prepare_send(*row, *acct, &suppressed);
    } catch (const AccountError& e) {
        results_.record_account_error(*acct, account, recipient, e.text(), e.problem());
        hint_.after_send_error();
        return true;
    } catch (const RecipientError& e) {
        return mark_error(QStringLiteral("marking a recipient error for %1").arg(recipient),
                          send_error_line(recipient, account, e.text()));
    } catch (...) {
        const QString error = diagnostic_text(std::current_exception());
        return mark_error(QStringLiteral("marking an unclassified error for %1").arg(recipient),
                          QStringLiteral("ERROR (unclassified) sending to %1 from %2: %3")
                              .arg(recipient, account, error));
    }

    // Sending from here on: no later account takes the row, and the account's domain counts it.
    c_.state.run.inflight_accounts_.insert(account);
    c_.state.run.inflight_row_ids_.insert(row.get());
    PendingAttempt attempt{c_.paths.send_journal_file, row->message_id, c_.state.queue.active_path(),
                           account, request.to_addr, request.subject, request.body, request.message_id};
    const std::uint64_t ticket = ++tickets_;
    committing_.emplace(ticket, Committing{pass_->number, row, acct, std::move(request)});
    pass_->waiting = true;
    auto recorded = [this, alive = c_.alive(), ticket](std::optional<std::int64_t> attempt_id) {
        // An answer that outlives the controller has nothing left to send for.
        if (alive)
            on_recorded(ticket, attempt_id);
    };
    if (journal_) {
        journal_->begin(std::move(attempt), std::move(recorded));
    } else {
        recorded(send_journal::begin_attempt(attempt.journal_file, attempt.message_id, attempt.queue_path,
                                             attempt.account, attempt.to_addr, attempt.subject, attempt.body,
                                             attempt.message_id_header));
    }
    return true;
}

void SchedulerPass::on_recorded(std::uint64_t ticket, std::optional<std::int64_t> attempt_id) {
    const auto it = committing_.find(ticket);
    if (it == committing_.end())
        return;
    Committing sending = std::move(it->second);
    committing_.erase(it);
    // An answer for a pass that already ended (paused meanwhile) sends, and goes on with nothing.
    const bool current = pass_ && pass_->number == sending.pass;
    // Within the pass's own answer a Pause only marks it stopped, and the pass ends below.
    const bool was_going_on = going_on_;
    if (current) {
        going_on_ = true;
        pass_->waiting = false;
    }
    try {
        if (attempt_id) {
            dispatch_send(sending.row, sending.acct, std::move(sending.request), *attempt_id);
            if (current)
                ++pass_->dispatched;
        } else {
            c_.state.run.inflight_accounts_.remove(sending.acct->email());
            c_.state.run.inflight_row_ids_.erase(sending.row.get());
            c_.log.log(QStringLiteral("CRITICAL: could not durably record a send attempt for %1 before "
                                      "contacting the mail server -- pausing rather than sending without a "
                                      "record.")
                           .arg(sending.row->email));
            if (current)
                pass_->stopped = true;
            if (c_.state.run.running())
                c_.pause.pause();
        }
    } catch (...) {
        c_.log.log(QStringLiteral("Unexpected error in scheduler tick:\n") +
                   diagnostic_text(std::current_exception()));
        if (current && pass_)
            pass_->stopped = true;
    }
    going_on_ = was_going_on;
    if (current && !was_going_on)
        go_on();
}

void SchedulerPass::arm_next_pass() {
    cancel_next_pass();
    after_id_ = c_.timers.start(PASS_INTERVAL_MS, [this]() {
        after_id_ = 0;
        c_.state.run.next_pass_at_ = QDateTime();
        tick();
    });
    c_.state.run.next_pass_at_ = c_.clock.now().addMSecs(PASS_INTERVAL_MS);
    c_.shown.update_run_state();
}

void SchedulerPass::cancel_next_pass() {
    if (after_id_ != 0) {
        c_.timers.cancel(after_id_);
        after_id_ = 0;
    }
    c_.state.run.next_pass_at_ = QDateTime();
}

} // namespace zorodi
