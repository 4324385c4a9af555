/*
 * Turns the result of one send into its journal record, the row's status, the account's counters
 * and the log lines. on_send_result frees the in-flight marks, queues the journal record on the
 * queue file's writer, changes row and account in memory according to the status, then has the
 * settings saved and the window refreshed. Queue saves pass refuse_save first, and log lines that
 * depend on the file wait in a callback until the writer answers. The scheduler's pass uses the
 * same save and account error methods for rows that fail before sending.
 */
#include "zizedide_zorodi/scheduler/engine/result_recorder.h"

#include "send_journal/send_journal.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/queue_saves.h"
#include "zizedide_zorodi/scheduler/engine/random_source.h"
#include "zizedide_zorodi/scheduler/engine/scheduler_pass.h"
#include "zizedide_zorodi/scheduler/engine/settings_saves.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/store/queue_reconcile.h"
#include "zizedide_zorodi/store/queue_status.h"
#include "zizedide_zorodi/store/timestamps.h"

namespace zorodi {

// The three texts go in with one arg call, so a server's reason that itself contains "%1" is
// printed as it stands and not filled in again.
QString send_error_line(const QString& recipient, const QString& account, const QString& reason) {
    return QStringLiteral("ERROR sending to %1 from %2: %3").arg(recipient, account, reason);
}

// With a bound of 5 the stored extra is a whole number from 0 to 5. With no bound the field is
// removed, so an extra drawn under earlier settings does not linger on the account.
void ResultRecorder::draw_next_send_extra(SendingAccount& target) {
    const int bound = jitter_bound_minutes(target);
    if (bound > 0)
        target.record()[account_field::NEXT_SEND_EXTRA_MINUTES] = c_.random.draw(0, bound);
    else
        target.record().erase(account_field::NEXT_SEND_EXTRA_MINUTES);
}

void ResultRecorder::on_send_result(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendStatus status,
                                    const QString& message, std::int64_t attempt_id,
                                    smtp_zorodi::AccountFailure account_failure) {
    // Address and recipient are copied out here because the callbacks below run later and must
    // name this send, whatever has become of the row and the account by then.
    const QString account = acct->email();
    const QString recipient = row->email;
    // The marks set at dispatch come off before anything else, so the account and the row are free
    // again whichever status follows. The account is marked by address, the row by its pointer.
    c_.state.run.inflight_accounts_.remove(account);
    c_.state.run.inflight_row_ids_.erase(row.get());

    // Accounts may have been reordered, or this one removed, while the send was out: the listed record
    // with this address gets the result; without one the counters go only to the detached record.
    AccountPtr target = c_.state.settings.find_account(account);
    if (!target)
        target = acct;

    // The outcome's record costs a flush to disk, so it is made on the queue file's writer, which makes
    // it before any write of the file that shows the outcome.
    saves_.record_first(
        [journal = c_.paths.send_journal_file, attempt_id, state = journal_state_for(status), message] {
            return send_journal::complete_attempt(journal, attempt_id, state, message);
        },
        [this, recipient, account](bool recorded) {
            if (recorded)
                return;
            c_.log.log(QStringLiteral(
                          "CRITICAL: could not durably record the outcome of the send to %1 from %2 -- "
                          "pausing. The attempt is still on file as pending and will be treated as an "
                          "unresolved/unknown delivery the next time contacts load.")
                          .arg(recipient, account));
            c_.pause.pause();
        });

    // The lines that say the file holds the change wait for the writer; the rest of the handling does not.
    switch (status) {
    case smtp_zorodi::SendStatus::Accepted: {
        // One reading of the clock serves both the account's last send time and the row's
        // date_sent, so the two agree.
        const QDateTime now = c_.clock.now();
        target->set_consecutive_account_failures(0);
        clear_account_problem(*target);
        target->set_sent_today(target->sent_today() + 1);
        target->set_last_send_time(now);
        draw_next_send_extra(*target);
        row->status = status_string(QueueStatus::Sent);
        row->date_sent = format_iso_seconds(now);
        const int cap = int(number_field(*target, account_field::DAILY_CAP).or_value(DEFAULT_DAILY_CAP));
        // Built now, while the count is the one of this send: if sent_today was 4 and the cap is
        // 50, the line says 5/50, even if the count has moved on before the file is written.
        const QString sent_line = QStringLiteral("Sent to %1 (%2) from %3 -- %4/%5 today on that account.")
                                      .arg(recipient, row->name, account, QString::number(target->sent_today()),
                                           QString::number(cap));
        save_row_or_pause(row, QStringLiteral("recording a successful send to %1").arg(recipient),
                          [this, sent_line, recipient, account](bool saved) {
                              if (saved) {
                                  c_.log.log(sent_line);
                                  return;
                              }
                              c_.log.log(QStringLiteral(
                                            "Sent to %1 from %2 but could not immediately record it on disk "
                                            "-- see CRITICAL line above (the send journal already has this "
                                            "as accepted, so a future load will self-heal it).")
                                            .arg(recipient, account));
                          });
        break;
    }
    // The message may or may not have gone out, so neither sent_today nor the last send time
    // moves, and a problem already shown on the account stays. The row leaves the approved ones
    // until someone resolves it.
    case smtp_zorodi::SendStatus::Unknown:
        target->set_consecutive_account_failures(0);
        row->status = status_string(QueueStatus::Unknown);
        save_row_or_pause(
            row, QStringLiteral("marking an unknown-delivery result for %1").arg(recipient),
            [this, recipient, account, message](bool saved) {
                if (saved) {
                    c_.log.log(QStringLiteral(
                                  "UNKNOWN DELIVERY for %1 from %2 -- couldn't confirm whether this message "
                                  "actually went out. Left out of automatic sending; use \"Resolve unknown "
                                  "deliveries...\" once you've checked. Reason: %3")
                                  .arg(recipient, account, message));
                }
                // The hint follows whether or not the row could be saved, but after the log line
                // it belongs to.
                hint_.after_send_error();
            });
        break;
    case smtp_zorodi::SendStatus::RecipientPermanent:
        // The server had taken the login and the sender before it refused the recipient.
        target->set_consecutive_account_failures(0);
        clear_account_problem(*target);
        row->status = status_string(QueueStatus::Error);
        save_row_or_pause(row, QStringLiteral("marking a recipient error for %1").arg(recipient),
                          [this, recipient, account, message](bool saved) {
                              if (saved) {
                                  c_.log.log(send_error_line(recipient, account, message));
                              }
                              hint_.after_send_error();
                          });
        break;
    // The row's status is not touched, so there is nothing to save in the queue file and the log
    // line need not wait for the writer. The login and sender were accepted, which ends the
    // account's run of failures.
    case smtp_zorodi::SendStatus::RecipientTemporary:
        target->set_consecutive_account_failures(0);
        clear_account_problem(*target);
        c_.log.log(QStringLiteral("TEMPORARY refusal for %1 from %2 -- left approved for a later retry: %3")
                        .arg(recipient, account, message));
        hint_.after_send_error();
        break;
    case smtp_zorodi::SendStatus::AccountError:
    default: {
        // A status this build does not know is an account problem: the row stays for a later attempt.
        record_account_error(*target, account, recipient, message, account_problem_for(account_failure));
        hint_.after_send_error();
        break;
    }
    }

    // Written in the background, as the queue file is; a failure reaches the application's error handler
    // once the write is over.
    settings_saves_.save_later(c_.state.settings);
    // The window shows the values in memory at once; the queue and settings files may still be
    // waiting for their background writes.
    c_.shown.refresh_queue_row(*row);
    c_.shown.refresh_account_row(*target);
    c_.shown.update_status_bar();
    // Told last, when the marks, counters and row status are already up to date, though the saves
    // may still be unanswered.
    if (after_result_)
        after_result_();
}

// Changes the account in memory and logs, but saves nothing itself: on_send_result asks for the
// settings to be saved afterwards, and a scheduler pass saves them when it ends.
void ResultRecorder::record_account_error(SendingAccount& target, const QString& account,
                                          const QString& recipient, const QString& message,
                                          AccountProblem problem) {
    // A first failure takes the streak from 0 to 1 and leaves the account enabled; a second in a
    // row makes it 2 and disables it. An accepted send, an unknown delivery or a recipient's
    // refusal in between sets it back to 0.
    const int streak = target.consecutive_account_failures() + 1;
    target.set_consecutive_account_failures(streak);
    record_account_problem(target, problem, message);
    c_.log.log(
        QStringLiteral("ACCOUNT ERROR on %1 (row for %2 left untouched for another account/attempt): %3")
            .arg(account, recipient, message));
    if (streak >= 2) {
        target.set_enabled(false);
        target.set_paused_reason(message);
        c_.log.log(QStringLiteral("Disabling %1 after repeated failures -- fix its settings/password and "
                                   "re-enable it via \"Toggle enabled\".")
                        .arg(account));
    }
}

// True means the caller must drop the save and answer its callback with false. An empty load_error
// is the normal case and lets the save through.
bool ResultRecorder::refuse_save(const QString& context) {
    if (c_.state.queue.load_error().isEmpty())
        return false;
    // The rows in memory are not the file's: writing them now would replace whatever it holds.
    c_.log.log(QStringLiteral("CRITICAL: not saving the queue file after %1 -- %2 Pausing.")
                    .arg(context, unreadable_queue_text(c_.state)));
    if (c_.state.run.running())
        c_.pause.pause();
    return true;
}

// True says that the save was handed over, not that it is on disk; that answer comes later through
// then. On a refusal then(false) runs inside this call, before it returns.
bool ResultRecorder::save_rows_or_pause(const QString& context, std::function<void(bool)> then) {
    if (refuse_save(context)) {
        if (then)
            then(false);
        return false;
    }
    saves_.save_all(context, std::move(then));
    return true;
}

// The scheduler's pass returns this result from take_account, so a refused save also ends the pass
// under way.
bool ResultRecorder::save_row_or_pause(const RowPtr& row, const QString& context,
                                       std::function<void(bool)> then) {
    if (refuse_save(context)) {
        if (then)
            then(false);
        return false;
    }
    // The row must already carry its new values, since they are copied when handed over. If the
    // list has changed since the writer last had it, save_row sends the whole list instead.
    saves_.save_row(row, context, std::move(then));
    return true;
}

} // namespace zorodi
