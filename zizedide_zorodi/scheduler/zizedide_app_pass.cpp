// The scheduler pass: which accounts may send now, which row each would send, and the dispatch.
#include "zizedide_zorodi/scheduler/zizedide_app.h"

#include "send_journal/send_journal.h"
#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/account_error.h"
#include "zizedide_zorodi/scheduler/account_values.h"
#include "zizedide_zorodi/scheduler/recipient_error.h"
#include "zizedide_zorodi/scheduler/send_dispatcher.h"
#include "zizedide_zorodi/store/personalize.h"
#include "zizedide_zorodi/store/suppression_list.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QPointer>

namespace zorodi {

namespace {

// Fractions count: a send 2.9 hours ago is not 3 hours ago.
double hours_between(const QDateTime& from, const QDateTime& to) {
    // Divides by the 3,600,000 milliseconds of an hour as a floating-point number: 10,440,000 ms
    // gives 2.9. The result is negative when the clock has been put back to before the first time.
    return double(from.msecsTo(to)) / 3600000.0;
}

QString diagnostic_text(const std::exception_ptr& error) {
    const ExceptionDescription d = describe_exception(error);
    return d.message.isEmpty() ? d.kind : d.kind + QStringLiteral(": ") + d.message;
}

} // namespace

// The date, the counter and the reset time change together. _due_to_send measures the stagger from
// that reset time, so a new day without it would be staggered from an older one.
void ZizedideApp::_reset_daily_count_if_needed(SendingAccount& acct) {
    const QDateTime now = clock_.now();
    const QString today = format_iso_date(now.date());
    // Any difference counts, so a clock put back to an earlier day resets too.
    if (acct.last_reset_date() != today) {
        acct.set_last_reset_date(today);
        acct.set_sent_today(0);
        acct.set_day_reset_time(now);
    }
}

// Two waits apply: the interval since the last send, and for the first send of a day also the
// stagger since the day reset. The day reset must have run before this call, because both
// sent_today and the reset time are taken as today's.
bool ZizedideApp::_due_to_send(const SendingAccount& acct) const {
    const QDateTime now = clock_.now();

    bool interval_ok = true;
    const std::optional<QDateTime> last_send = time_field(acct, account_field::LAST_SEND_TIME);
    const NumberField interval = number_field(acct, account_field::INTERVAL_HOURS);
    // Without a valid last send time there is nothing to wait for. With an interval of 3, a send
    // 2.9 hours ago is not yet due, and one exactly 3 hours ago is.
    if (last_send && last_send->isValid() && !(interval.state == NumberField::State::Other))
        interval_ok = hours_between(*last_send, now) >= interval.or_value(DEFAULT_INTERVAL_HOURS);

    // The stagger only spreads out the first sends of a day, so after one counted send the
    // interval alone decides.
    if (acct.sent_today() != 0)
        return interval_ok;

    bool stagger_ok = true;
    const double stagger = number_field(acct, account_field::STAGGER_MINUTES).or_value(0.0);
    const std::optional<QDateTime> reset_at = time_field(acct, account_field::DAY_RESET_TIME);
    // With a stagger of 15 and a reset at 00:00:30, the first send is held until 00:15:30. A
    // missing or invalid reset time means no wait.
    if (stagger > 0 && reset_at && reset_at->isValid())
        stagger_ok = double(reset_at->msecsTo(now)) / 60000.0 >= stagger;
    return stagger_ok && interval_ok;
}

// Returns the first row in queue order that this account may send, or null when there is none.
// Rows passed over are left unchanged, so they can be considered again in a later pass or for
// another account.
RowPtr ZizedideApp::_next_approved_row(const QString& account_email) {
    const QString account = account_email.trimmed().toLower();
    const SuppressionSnapshot suppressed = suppression_.read_snapshot();
    for (const RowPtr& row : rows) {
        if (row->status != QLatin1String("approved"))
            continue;
        // Dispatching leaves the status at "approved", so the status alone would let a second
        // account in the same pass pick a row that is already on its way.
        if (_inflight_row_ids.count(row.get()))
            continue;
        const std::optional<QString> address = smtp_zorodi::normalize_single_recipient(row->email);
        if (!address)
            continue;
        if (suppressed.contains(*address))
            continue;
        const QString preferred = row->preferred_account.trimmed().toLower();
        if (!preferred.isEmpty() && preferred != account)
            continue;
        return row;
    }
    return nullptr;
}

// Returns a complete request or throws, and changes neither the row nor the account. The exception
// type tells _tick whom to hold responsible: AccountError leaves the row for another try,
// RecipientError marks the row. The password is checked first, so a sender problem is never
// charged to a row.
smtp_zorodi::SendRequest ZizedideApp::_prepare_send(const QueueRow& row, const SendingAccount& acct) {
    const QString account = acct.email();
    std::optional<QString> password;
    if (vault_.available()) {
        try {
            const VaultReadResult read = vault_.get(account);
            if (read.ok)
                password = read.secret;
        } catch (...) {
            // A vault that fails in any way is a vault without the password.
        }
    }
    // An unavailable vault, a failed read and an empty secret all end here, with the same message
    // to the user.
    if (!password || password->isEmpty()) {
        throw AccountError(
            QStringLiteral("No saved password for %1. Edit this account and enter its password.")
                .arg(account));
    }

    const std::optional<QString> address = smtp_zorodi::normalize_single_recipient(row.email);
    if (!address) {
        throw RecipientError(QStringLiteral("'%1' is not a single valid recipient address.").arg(row.email));
    }
    // Read again: an entry added since the row was chosen still stops the send.
    if (suppression_.read_snapshot().contains(*address))
        throw RecipientError(QStringLiteral("%1 is on the suppression list.").arg(*address));

    smtp_zorodi::SendRequest request;
    // The line break check has to follow the personalization, since a value merged in from the row
    // can bring a break that the template did not have.
    request.subject = personalize_text(row.subject, row);
    // The message builder refuses such a subject before connecting, which the background send could only
    // report as an unknown delivery; nothing would have gone out, so this row alone fails, saying why.
    if (request.subject.contains(u'\r') || request.subject.contains(u'\n')) {
        throw RecipientError(
            QStringLiteral("The subject contains a line break, which an e-mail subject cannot "
                           "hold. Edit the message, then approve it again."));
    }
    request.body = personalize_text(row.body, row);
    const QString footer = build_can_spam_footer(settings.mailing_address());
    if (!footer.isEmpty())
        request.body += footer;
    request.host = acct.host();
    request.port = QString::number(acct.port());
    request.username = account;
    request.from_addr = account;
    request.password = *password;
    // This is the normalized address that was checked against the suppression list, not the text
    // as it stands in the row.
    request.to_addr = *address;
    return request;
}

void ZizedideApp::_dispatch_send(const RowPtr& row, const AccountPtr& acct,
                                 smtp_zorodi::SendRequest send_kwargs, std::int64_t attempt_id) {
    // Both marks are set before the hand-over, so they are in place even if the dispatcher answers
    // inside the call. They keep later passes from using this account or this row again while the
    // send is out.
    _inflight_accounts.insert(acct->email());
    _inflight_row_ids.insert(row.get());
    QPointer<ZizedideApp> self(this);
    // The callback holds shared references to the row and the account, so both survive removal
    // from their lists. That also keeps the row's address from being reused while it stands in
    // _inflight_row_ids.
    dispatcher_.dispatch(
        std::move(send_kwargs), [self, row, acct, attempt_id](smtp_zorodi::SendResult result) {
            // A result that outlives the controller has nothing left to update.
            if (!self)
                return;
            guarded([&]() { self->_on_send_result(row, acct, result.status, result.reason, attempt_id); });
        });
}

// One pass gives each account at most one message: three accounts that are due start up to three
// sends. The checks on an account run from its own flags to the search for a row, and the first
// that fails passes on to the next account.
void ZizedideApp::_tick() {
    if (!running)
        return;
    try {
        int dispatched = 0;
        const QString campaign = settings.active_campaign();
        // No nested event loop runs in a pass, so the list cannot change under this walk.
        const std::vector<AccountPtr> accounts = settings.accounts();
        for (std::size_t index = 0; index < accounts.size(); ++index) {
            const AccountPtr& acct = accounts[index];
            if (!acct->enabled())
                continue;
            const AccountUsability usability = acct->usability();
            if (!usability.usable) {
                const QString email = acct->email().isEmpty() ? QStringLiteral("no email") : acct->email();
                _log(QStringLiteral("WARNING: skipping sending account %1 (%2) -- %3. Fix or remove it in "
                                    "zizedide_settings.json.")
                         .arg(QString::number(index + 1), email, usability.reason));
                continue;
            }
            if (!acct->verified())
                continue;
            if (!account_in_active_campaign(*acct, campaign))
                continue;
            const QString account = acct->email();
            if (_inflight_accounts.contains(account))
                continue;
            // The reset has to come before the cap check. An account that ended yesterday at 40 of
            // 40 would otherwise stay blocked when the application runs past midnight.
            _reset_daily_count_if_needed(*acct);
            if (acct->sent_today() >=
                int(number_field(*acct, account_field::DAILY_CAP).or_value(DEFAULT_DAILY_CAP)))
                continue;
            if (!_due_to_send(*acct))
                continue;
            // The search comes last because it takes a new suppression snapshot and walks the
            // queue, which is wasted on an account that may not send now.
            const RowPtr row = _next_approved_row(account);
            if (!row)
                continue;

            const QString recipient = row->email;
            smtp_zorodi::SendRequest request;
            bool stop = false;
            try {
                request = _prepare_send(*row, *acct);
            } catch (const AccountError& e) {
                // The first failure only counts; a second in a row disables the account and stores
                // the reason. The row stays approved, so the next account in this same pass may
                // take it.
                const int streak = acct->consecutive_account_failures() + 1;
                acct->set_consecutive_account_failures(streak);
                _log(QStringLiteral(
                         "ACCOUNT ERROR on %1 (row for %2 left untouched for another account/attempt): "
                         "%3")
                         .arg(account, recipient, e.text()));
                if (streak >= 2) {
                    acct->set_enabled(false);
                    acct->set_paused_reason(e.text());
                    _log(QStringLiteral(
                             "Disabling %1 after repeated failures -- fix its settings/password and "
                             "re-enable it via \"Toggle enabled\".")
                             .arg(account));
                }
                _maybe_hint_corvane_on_error();
                continue;
            } catch (const RecipientError& e) {
                // A RecipientError is thrown only after the password was found, so the account's
                // failure streak ends here. The new status takes the row out of the search, and
                // the account tries another row in the next pass.
                acct->set_consecutive_account_failures(0);
                row->status = QStringLiteral("error");
                // If the new status cannot be saved, the walk ends and no further account sends in
                // this pass.
                if (!_save_rows_or_pause(QStringLiteral("marking a recipient error for %1").arg(recipient))) {
                    stop = true;
                } else {
                    _log(QStringLiteral("ERROR sending to %1 from %2: %3").arg(recipient, account, e.text()));
                    _maybe_hint_corvane_on_error();
                    continue;
                }
            } catch (...) {
                // Whatever else the preparation throws is charged to the row and not to the
                // account, and is handled like a recipient error.
                const QString error = diagnostic_text(std::current_exception());
                acct->set_consecutive_account_failures(0);
                row->status = QStringLiteral("error");
                if (!_save_rows_or_pause(
                        QStringLiteral("marking an unclassified error for %1").arg(recipient))) {
                    stop = true;
                } else {
                    _log(QStringLiteral("ERROR (unclassified) sending to %1 from %2: %3")
                             .arg(recipient, account, error));
                    _maybe_hint_corvane_on_error();
                    continue;
                }
            }
            if (stop)
                break;

            // The attempt is recorded before anything is sent, so a send cut short still leaves a
            // trace from which the next load can report an unknown delivery. The record holds the
            // text after personalization and the normalized address.
            const std::optional<std::int64_t> attempt_id =
                send_journal::begin_attempt(paths_.send_journal_file, row->message_id, active_csv_path,
                                            account, request.to_addr, request.subject, request.body);
            if (!attempt_id) {
                _log(QStringLiteral(
                         "CRITICAL: could not durably record a send attempt for %1 before contacting "
                         "the mail server -- pausing rather than sending without a record.")
                         .arg(recipient));
                // Pausing clears running, so the end of this function arms no further pass. Sends
                // already dispatched in this pass carry on.
                on_pause();
                break;
            }
            // The request is moved away here, so this must stay after the journal entry, which
            // reads its address, subject and body.
            _dispatch_send(row, acct, std::move(request), *attempt_id);
            ++dispatched;
        }

        // One save covers the day resets, failure streaks and disabled accounts of the whole walk.
        // It is also reached when the walk was broken off early.
        save_settings_to(settings, paths_.settings_file);
        _refresh_table();
        _refresh_accounts_table();
        _update_status_bar();
        if (dispatched > 0) {
            _log(QStringLiteral("Dispatched %1 send(s) this pass -- results will log as each one completes.")
                     .arg(QString::number(dispatched)));
        }
    } catch (...) {
        // Catching here lets control reach the re-arming below, so one failed pass does not end
        // the schedule. Accounts not yet visited wait for the next pass.
        _log(QStringLiteral("Unexpected error in scheduler tick:\n") +
             diagnostic_text(std::current_exception()));
    }
    // Checked again because the pass itself may have paused the scheduler.
    if (running)
        arm_next_pass();
}

} // namespace zorodi
