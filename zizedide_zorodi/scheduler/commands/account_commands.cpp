/*
 * Carries out the add, remove, toggle and edit commands on one sending account. Add, remove and
 * edit first open a form or question and do their work in the callback that brings the answer. By
 * then the controller may be gone, the account removed or a send started, so the callbacks test
 * the alive guard first, and removal and editing look the account up again. A change that goes
 * through ends in save_refresh_and_log, which writes the settings file, redraws the table and logs
 * one line.
 */
#include "zizedide_zorodi/scheduler/commands/account_commands.h"

#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/commands/campaign_commands.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/sending/account_problem.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/scheduler/view/shared_texts.h"

namespace zorodi {

namespace {

// The fill has to come before clear, which would let go of the buffer with the characters still in
// it.
void wipe(QString& secret) {
    secret.fill(QChar(u'\0'));
    secret.clear();
}

// The campaigns an account may be locked to: a campaign stored as "(any)" would read as no lock at all.
QStringList campaign_names(const Settings& settings) {
    QStringList names;
    for (const auto& [name, path] : settings.campaigns()) {
        if (name.compare(QLatin1String(ANY_CAMPAIGN), Qt::CaseInsensitive) != 0)
            names << name;
    }
    return names;
}

// Writes the form's sending rules unless they mean what the record already holds, so an edit that leaves
// them alone keeps a hand-edited spelling of them. A window that cannot be read is replaced only when the
// person changed what the form showed of it: the form's guess at it could open it all day.
void apply_sending_rules(SendingAccount& acct, const EditAccountResult& result) {
    // An unreadable window has no meaning to compare with, so the form's own edited flag decides
    // here instead of the comparison below.
    if (!read_send_window(acct.record()).window) {
        if (result.send_window_edited)
            write_send_window(acct.record(), result.send_window);
    } else {
        // Both copies start from the same record. One is rewritten from the record's own fields,
        // the other from the form's answer, so a difference between them is one of meaning and not
        // of spelling. The real record is written only then.
        nlohmann::ordered_json stored = acct.record();
        write_send_window(stored, send_window_fields(acct.record()));
        nlohmann::ordered_json edited = acct.record();
        write_send_window(edited, result.send_window);
        if (edited != stored)
            write_send_window(acct.record(), result.send_window);
    }
    if (result.interval_jitter_minutes != jitter_bound_minutes(acct))
        write_interval_jitter(acct, result.interval_jitter_minutes);
    if (result.dkim_selector != dkim_selector(acct))
        write_dkim_selector(acct, result.dkim_selector);
}

} // namespace

AccountPtr AccountCommands::selected_account() {
    const std::optional<int> key = c_.view.selected_account_key();
    // A key that no longer finds an account is treated like no selection and ends in the same box.
    AccountPtr acct = key ? c_.state.settings.account(*key) : nullptr;
    if (!acct)
        c_.view.show_info(QStringLiteral("Select an account"),
                          QStringLiteral("Select an account in the table first."));
    return acct;
}

AccountPtr AccountCommands::selected_idle_account(const QString& doing) {
    AccountPtr acct = selected_account();
    // A null account passes straight through: its box has already been shown, so the caller only
    // has to return.
    if (!acct || !c_.state.run.account_in_flight(acct->email()))
        return acct;
    c_.view.show_info(QString::fromUtf8(texts::SEND_IN_PROGRESS),
                      QStringLiteral("%1 is currently sending a message -- wait a few seconds for it to "
                                     "finish before %2 this account.")
                          .arg(acct->email(), doing));
    return nullptr;
}

void AccountCommands::save_refresh_and_log(const QString& line) {
    // Saving comes first, so that if it throws, neither the table nor the log reports a change
    // that did not reach the file.
    save_settings_to(c_.state.settings, c_.paths.settings_file);
    c_.shown.refresh_accounts_table();
    c_.log.log(line);
}

void AccountCommands::on_add_account() {
    AddAccountRequest request;
    int enabled = 0;
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        enabled += acct->enabled() ? 1 : 0;
        // Stored trimmed and in lower case, so a lookup must bring the address into the same form.
        // Disabled accounts are included here although they do not count for the stagger.
        request.existing_addresses.insert(acct->email().trimmed().toLower());
    }
    // One step for each enabled account: with three enabled the suggestion is 3 *
    // DEFAULT_STAGGER_STEP_MINUTES, with none it is 0.
    request.suggested_stagger = enabled * DEFAULT_STAGGER_STEP_MINUTES;
    request.campaign_names = campaign_names(c_.state.settings);

    const AliveGuard alive = c_.alive();
    c_.view.open_add_account_form(
        request, AccountFormServices{c_.vault, c_.tester, c_.imap_tester},
        [this, alive](std::optional<SendingAccount> account) {
            // The guard is tested before anything of this object is used; an empty answer means
            // there is no account to add.
            if (!alive || !account)
                return;
            guarded([&] {
                auto added = std::make_shared<SendingAccount>(std::move(*account));
                c_.state.settings.append_account(added);
                save_refresh_and_log(
                    QStringLiteral("Added sending account: %1 (cap %2/day, interval %3h, stagger %4min).")
                        .arg(added->email(), QString::number(added->daily_cap()),
                             decimal_text(added->interval_hours(), true),
                             decimal_text(added->stagger_minutes(), false)));
            });
        });
}

void AccountCommands::on_remove_account() {
    const AccountPtr acct = selected_idle_account(QStringLiteral("removing"));
    if (!acct)
        return;
    // Copied because the box and the log line need the address after the record has left the list.
    const QString email = acct->email();
    const AliveGuard alive = c_.alive();
    // The closure holds the shared pointer, which keeps the record alive while the question is
    // open. index_of can then look for this very object by its pointer, and no newer account can
    // have taken over its place in memory.
    c_.view.ask_yes_no(
        QStringLiteral("Remove account"),
        QStringLiteral(
            "Remove %1 as a sending account?\n\nThis deletes its daily cap, interval, stagger, and "
            "sent-today settings. This can't be undone -- you'd need to add it again (and retest "
            "it) from scratch.")
            .arg(email),
        [this, alive, acct, email](bool yes) {
            if (!alive || !yes)
                return;
            guarded([&] {
                if (c_.state.run.account_in_flight(email)) {
                    c_.view.show_info(
                        QString::fromUtf8(texts::SEND_IN_PROGRESS),
                        QStringLiteral("%1 started sending a message while this dialog was open "
                                       "-- wait for it to finish before removing this account.")
                            .arg(email));
                    return;
                }
                // The record asked about, wherever it stands now; another command may have moved the list.
                const int index = c_.state.settings.index_of(acct.get());
                if (index < 0)
                    return;
                c_.state.settings.remove_account(index);
                save_refresh_and_log(
                    QStringLiteral("Removed sending account: %1 -- it will no longer be used.").arg(email));
            });
        });
}

// Takes the selected account without the idle test: unlike removal and editing, switching is
// allowed while a message of the account is being sent.
void AccountCommands::on_toggle_account() {
    const AccountPtr acct = selected_account();
    if (!acct)
        return;
    acct->set_enabled(!acct->enabled());
    // The flag is read after the flip, so the line tells the new state.
    save_refresh_and_log(QStringLiteral("%1 is now %2.")
                             .arg(acct->email(), acct->enabled() ? QStringLiteral("enabled")
                                                                 : QStringLiteral("disabled (excluded)")));
}

void AccountCommands::on_edit_account() {
    const AccountPtr acct = selected_idle_account(QStringLiteral("editing"));
    if (!acct)
        return;
    // The address as it was when the form opened; the in-flight test, the vault entry and the log
    // line of apply_edit go by it.
    const QString email = acct->email();
    EditAccountRequest request{*acct, campaign_names(c_.state.settings)};
    const AliveGuard alive = c_.alive();
    c_.view.open_edit_account_form(request, AccountFormServices{c_.vault, c_.tester, c_.imap_tester},
                                   [this, alive, acct, email](std::optional<EditAccountResult> result) {
                                       if (!alive || !result)
                                           return;
                                       guarded([&] { apply_edit(acct, email, *result); });
                                       // apply_edit wipes the password itself only after the vault
                                       // call. Its earlier returns, for a send under way or a
                                       // removed account, leave the text in the result, and it is
                                       // cleared here.
                                       wipe(result->new_password);
                                   });
}

// Runs in a fixed order: the two checks, then the vault, then the record. The record is first
// touched after the vault has taken a new password, so each return before that point leaves the
// account as it was. An empty new_password means the stored one is kept.
void AccountCommands::apply_edit(const AccountPtr& acct, const QString& email, EditAccountResult& result) {
    if (c_.state.run.account_in_flight(email)) {
        c_.view.show_info(
            QString::fromUtf8(texts::SEND_IN_PROGRESS),
            QStringLiteral("%1 started sending a message while this dialog was open -- your "
                           "changes were NOT applied. Wait for it to finish, then edit it again.")
                .arg(email));
        return;
    }
    // Removed while the form was open: there is nothing left to change.
    if (c_.state.settings.index_of(acct.get()) < 0)
        return;
    // Stored only now that the edit is applied: a dropped edit must not leave a new, untested
    // password behind an account still marked verified.
    if (!result.new_password.isEmpty() && c_.vault.available()) {
        QString error;
        const bool stored = c_.vault.set(email, result.new_password, &error);
        // Wiped whether or not the vault took it, and before the error box is opened.
        wipe(result.new_password);
        if (!stored) {
            c_.view.show_error(
                QStringLiteral("Couldn't save password"),
                QStringLiteral("The new password couldn't be saved to the credential vault, so "
                               "nothing was changed for this account:\n%1")
                    .arg(error));
            return;
        }
    }
    acct->set_host(result.host);
    // A value the form could not show stays as stored unless the person typed another.
    const auto changed = [&result](const char* field) {
        // If the port is named in kept_unreadable_fields, for example, set_port is skipped and
        // result.port is ignored, because that number is not what the record holds.
        return !result.kept_unreadable_fields.contains(QString::fromUtf8(field));
    };
    if (changed(account_field::PORT))
        acct->set_port(result.port);
    if (changed(account_field::DAILY_CAP))
        acct->set_daily_cap(result.daily_cap);
    if (changed(account_field::INTERVAL_HOURS))
        acct->set_interval_hours(result.interval_hours);
    if (changed(account_field::STAGGER_MINUTES))
        acct->set_stagger_minutes(result.stagger_minutes);
    acct->set_campaign(result.campaign);
    apply_sending_rules(*acct, result);
    // Written only on a difference, so an edit that leaves the mailbox alone does not touch its
    // stored fields.
    if (result.imap_host != acct->imap_host() || result.imap_port != acct->imap_port())
        acct->set_imap(result.imap_host, result.imap_port);
    QString note;
    // A passed retest wins over settings_changed: a new host that was tested in the form leaves
    // the account verified. When neither holds, say only the daily cap was raised, the verified
    // flag, the failure count and the recorded problem stay as they are and the note is empty.
    if (result.retested_ok) {
        acct->set_verified(true);
        acct->set_consecutive_account_failures(0);
        clear_account_problem(*acct);
        note = QStringLiteral(" Retest passed -- account stays verified.");
    } else if (result.settings_changed) {
        acct->set_verified(false);
        // The count belongs to the old settings too, so the new ones start from zero.
        acct->set_consecutive_account_failures(0);
        // The failure was of the old settings; until a test passes the account shows Needs test.
        clear_account_problem(*acct);
        note =
            QStringLiteral(" Host/port/password changed -- marked unverified, so the scheduler "
                           "will skip it until it passes \"Send test email with these "
                           "settings\" here (edit it again to retest) or it's removed and "
                           "re-added.");
    }
    // The figures come from the account and not from the form, so a field that was kept as stored
    // is logged with the account's value and not with the form's.
    save_refresh_and_log(QStringLiteral("Updated %1: cap=%2/day, interval=%3h, stagger=%4min.%5")
                             .arg(email, QString::number(acct->daily_cap()),
                                  decimal_text(acct->interval_hours(), true),
                                  decimal_text(acct->stagger_minutes(), false), note));
}

} // namespace zorodi
