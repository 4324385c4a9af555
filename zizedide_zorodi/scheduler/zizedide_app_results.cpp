// Applying the outcome of a send, the queue save with retries, the hint, and the status summary.
#include "zizedide_zorodi/scheduler/zizedide_app.h"

#include "send_journal/send_journal.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/account_values.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QThread>

namespace zorodi {

namespace {

// Three tries with a 500 ms wait after each failure, so a save that never succeeds holds the
// caller for about 1.5 seconds before it gives up.
constexpr int QUEUE_SAVE_TRIES = 3;
constexpr int QUEUE_SAVE_WAIT_MS = 500;

// Maps an outcome to the state kept in the send journal. There is no default label, so a compiler
// can warn about an enumerator left out, and a value outside the list is journalled as unknown
// rather than as accepted or refused.
const char* journal_state_for(smtp_zorodi::SendStatus status) {
    switch (status) {
    case smtp_zorodi::SendStatus::Accepted:
        return send_journal::STATE_ACCEPTED;
    case smtp_zorodi::SendStatus::RecipientPermanent:
        return send_journal::STATE_RECIPIENT_PERMANENT;
    case smtp_zorodi::SendStatus::RecipientTemporary:
        return send_journal::STATE_RECIPIENT_TEMPORARY;
    case smtp_zorodi::SendStatus::AccountError:
        return send_journal::STATE_ACCOUNT_ERROR;
    case smtp_zorodi::SendStatus::Unknown:
        break;
    }
    return send_journal::STATE_UNKNOWN;
}

} // namespace

// Settles one finished send in a fixed order: release the in-flight marks, complete the journal
// attempt, change the row and the account's counters, save the queue if the row changed, save the
// settings, then redraw. The journal goes before the queue so that a failed queue save does not
// lose an outcome already journalled.
void ZizedideApp::_on_send_result(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendStatus status,
                                  const QString& message, std::int64_t attempt_id) {
    const QString account = acct->email();
    const QString recipient = row->email;
    // Released first, so the account and the row are free again whatever the outcome, and the
    // status line drawn at the end no longer counts this send.
    _inflight_accounts.remove(account);
    // Keyed by the row object and not by its address, so a second row for the same recipient keeps
    // its own mark.
    _inflight_row_ids.erase(row.get());

    // Accounts may have been reordered, or this one removed, while the send was out: the listed record
    // with this address gets the result; without one the counters go only to the detached record.
    AccountPtr target = settings.find_account(account);
    if (!target)
        target = acct;

    if (!send_journal::complete_attempt(paths_.send_journal_file, attempt_id,
                                        QString::fromLatin1(journal_state_for(status)), message)) {
        _log(QStringLiteral(
                 "CRITICAL: could not durably record the outcome of the send to %1 from %2 -- pausing. "
                 "The attempt is still on file as pending and will be treated as an unresolved/unknown "
                 "delivery the next time contacts load.")
                 .arg(recipient, account));
        // The switch below still runs after this pause: the send has already happened, so the row
        // and the counters must show its result either way.
        on_pause();
    }

    switch (status) {
    case smtp_zorodi::SendStatus::Accepted: {
        const QDateTime now = clock_.now();
        // Only back-to-back account errors count towards disabling an account, so every result
        // that concerns the message or its recipient sets the streak back to 0.
        target->set_consecutive_account_failures(0);
        target->set_sent_today(target->sent_today() + 1);
        target->set_last_send_time(now);
        // Set before the save, which writes the rows as they stand in memory. If the save fails
        // the row still reads as sent for this run and is not counted as approved.
        row->status = QStringLiteral("sent");
        row->date_sent = format_iso_seconds(now);
        if (_save_rows_or_pause(QStringLiteral("recording a successful send to %1").arg(recipient))) {
            // Read only for the log text; 3 is the fallback when the account gives no usable
            // number.
            const int cap = int(number_field(*target, account_field::DAILY_CAP).or_value(3));
            _log(QStringLiteral("Sent to %1 (%2) from %3 -- %4/%5 today on that account.")
                     .arg(recipient, row->name, account, QString::number(target->sent_today()),
                          QString::number(cap)));
        } else {
            _log(QStringLiteral(
                     "Sent to %1 from %2 but could not immediately record it on disk -- see CRITICAL "
                     "line above (the send journal already has this as accepted, so a future load will "
                     "self-heal it).")
                     .arg(recipient, account));
        }
        break;
    }
    case smtp_zorodi::SendStatus::Unknown:
        target->set_consecutive_account_failures(0);
        // Takes the row out of the approved state, because a blind retry could deliver the same
        // message twice.
        row->status = QStringLiteral("unknown");
        if (_save_rows_or_pause(QStringLiteral("marking an unknown-delivery result for %1").arg(recipient))) {
            _log(QStringLiteral(
                     "UNKNOWN DELIVERY for %1 from %2 -- couldn't confirm whether this message actually "
                     "went out. Left out of automatic sending; use \"Resolve unknown deliveries...\" "
                     "once you've checked. Reason: %3")
                     .arg(recipient, account, message));
        }
        _maybe_hint_corvane_on_error();
        break;
    case smtp_zorodi::SendStatus::RecipientPermanent:
        target->set_consecutive_account_failures(0);
        row->status = QStringLiteral("error");
        if (_save_rows_or_pause(QStringLiteral("marking a recipient error for %1").arg(recipient)))
            _log(QStringLiteral("ERROR sending to %1 from %2: %3").arg(recipient, account, message));
        _maybe_hint_corvane_on_error();
        break;
    // The row is not touched here, so there is no queue save; only the cleared streak goes to
    // disk, with the settings below.
    case smtp_zorodi::SendStatus::RecipientTemporary:
        target->set_consecutive_account_failures(0);
        // The multi-argument arg() fills every place in one pass, so text such as %1 inside the
        // server's message is printed as it is and not replaced.
        _log(QStringLiteral("TEMPORARY refusal for %1 from %2 -- left approved for a later retry: %3")
                 .arg(recipient, account, message));
        _maybe_hint_corvane_on_error();
        break;
    case smtp_zorodi::SendStatus::AccountError:
    default: {
        // A status this build does not know is an account problem: the row stays for a later attempt.
        const int streak = target->consecutive_account_failures() + 1;
        target->set_consecutive_account_failures(streak);
        _log(QStringLiteral("ACCOUNT ERROR on %1 (row for %2 left untouched for another account/attempt): %3")
                 .arg(account, recipient, message));
        // A first account error gives a streak of 1 and leaves the account enabled. A second one
        // with no other result in between gives 2, which disables the account and keeps this
        // message as the paused reason.
        if (streak >= 2) {
            target->set_enabled(false);
            target->set_paused_reason(message);
            _log(QStringLiteral(
                     "Disabling %1 after repeated failures -- fix its settings/password and re-enable "
                     "it via \"Toggle enabled\".")
                     .arg(account));
        }
        _maybe_hint_corvane_on_error();
        break;
    }
    }

    // A failure here goes to the application's error handler; the tables then keep their last state.
    save_settings_to(settings, paths_.settings_file);
    _refresh_table();
    _refresh_accounts_table();
    _update_status_bar();
}

// Saves the whole queue and returns whether that worked. On false the reason has already been
// logged and a running scheduler paused, so a caller need not report the failure again. The
// context is set after the word "after" in the log line, so pass a phrase such as "recording a
// successful send to" plus the address.
bool ZizedideApp::_save_rows_or_pause(const QString& context) {
    if (!queue_load_error.isEmpty()) {
        // The rows in memory are not the file's: it could not be read at start-up, and writing them now would
        // replace whatever it holds with this empty queue.
        _log(
            QStringLiteral("CRITICAL: not saving the queue file after %1 -- %2 could not be read at start-up "
                           "(%3), and saving now would replace its contents with the empty queue shown here. "
                           "Pausing -- fix the file and restart the application, then Start again.")
                .arg(context, active_csv_path, queue_load_error));
        if (running)
            on_pause();
        return false;
    }
    // Taken once before the loop, so each try writes the same rows.
    const std::vector<QueueRow> values = row_values();
    QString last_error;
    for (int attempt = 0; attempt < QUEUE_SAVE_TRIES; ++attempt) {
        try {
            // A failed save is seen only as a std::exception; any other exception type leaves this
            // method at once, with no retry and no pause. The text of the last failure is the one
            // that gets logged.
            save_rows(active_csv_path, values, queue_extra_headings);
            return true;
        } catch (const std::exception& e) {
            last_error = QString::fromUtf8(e.what());
        }
        // Blocks the GUI thread on purpose: nothing else may run while the file is in doubt.
        QThread::msleep(QUEUE_SAVE_WAIT_MS);
    }
    _log(QStringLiteral(
             "CRITICAL: could not save the queue file after %1 (%2). Pausing to avoid sending anything "
             "else until this is fixed -- check that %3 isn't open in another program or read-only, "
             "then Start again.")
             .arg(context, last_error, active_csv_path));
    if (running)
        on_pause();
    return false;
}

// Logs the tip at most once for the lifetime of this object, however many sends fail.
void ZizedideApp::_maybe_hint_corvane_on_error() {
    if (hint_shown_)
        return;
    // Held in a local so that the iterator below stays valid. On a value that is not a JSON
    // object, find() returns end(), which counts as not valid; the type test comes before
    // get<bool>() because that call throws on a non-boolean.
    const nlohmann::ordered_json status = settings.corvane_status();
    const auto valid = status.find("valid");
    if (valid != status.end() && valid->is_boolean() && valid->get<bool>())
        return;
    // Set only when the tip is really logged: while the status is valid the flag stays false, so a
    // later error can still bring the tip up.
    hint_shown_ = true;
    _log(QStringLiteral(
        "Tip: repeated send errors can be an early sign of a domain/SPF/DKIM issue. Corvane can "
        "monitor for that -- see the \"Corvane Health Check\" tab above."));
}

// Recounts everything from the accounts and rows on each call and keeps no running totals, so it
// can be called after any change.
void ZizedideApp::_update_status_bar() {
    int total_sent = 0;
    int total_cap = 0;
    int eligible = 0;
    const QString campaign = settings.active_campaign();
    for (const AccountPtr& acct : settings.accounts()) {
        if (!acct->enabled())
            continue;
        // Disabled accounts are left out of both sums. Enabled accounts at 1 of 3 and 2 of 5 show
        // 3/8, and if the second is disabled the line falls to 1/3.
        total_sent += int(number_field(*acct, account_field::SENT_TODAY).or_value(0));
        total_cap += int(number_field(*acct, account_field::DAILY_CAP).or_value(0));
        if (account_in_active_campaign(*acct, campaign))
            ++eligible;
    }
    int approved_left = 0;
    int attention = 0;
    int sent = 0;
    for (const RowPtr& row : rows) {
        const QString& s = row->status;
        if (s == QLatin1String("approved"))
            ++approved_left;
        else if (s == QLatin1String("error") || s == QLatin1String("unknown"))
            ++attention;
        else if (s == QLatin1String("sent"))
            ++sent;
    }
    // The number of accounts with a send out serves as the number of messages being sent.
    const int in_flight = int(_inflight_accounts.size());
    const QString n_sent = QString::number(total_sent);
    const QString n_cap = QString::number(total_cap);
    const QString n_left = QString::number(approved_left);
    const QString n_flight = QString::number(in_flight);

    DashboardTexts dashboard;
    // Sending wins over an empty queue: while the last approved message is still out, the line
    // must not say that nothing is going on.
    if (in_flight > 0) {
        view_.set_status_line(
            QStringLiteral("Sending %1 message(s) now... Today: %2/%3 across all accounts. %4 still "
                           "queued.")
                .arg(n_flight, n_sent, n_cap, n_left));
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- sending %2 message(s) right now.").arg(campaign, n_flight);
    } else if (approved_left == 0) {
        view_.set_status_line(
            QStringLiteral("Queue empty (no approved rows). Today: %1/%2.").arg(n_sent, n_cap));
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- queue is empty. Load more approved contacts, or add one "
                           "via \"Add message to queue...\".")
                .arg(campaign);
    } else {
        view_.set_status_line(
            QStringLiteral("Waiting on interval/caps/stagger. Today: %1/%2 across all accounts. %3 "
                           "still queued.")
                .arg(n_sent, n_cap, n_left));
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- %2 eligible account(s), %3 approved message(s) waiting on "
                           "interval/cap/stagger.")
                .arg(campaign, QString::number(eligible), n_left);
    }
    dashboard.sent_today = n_sent;
    dashboard.queued = n_left;
    dashboard.attention = QString::number(attention);
    // This is the count of rows marked sent in the loaded queue, not the local total_sent, which
    // is the accounts' count for today and goes to sent_today.
    dashboard.total_sent = QString::number(sent);
    view_.set_dashboard(dashboard);
}

} // namespace zorodi
