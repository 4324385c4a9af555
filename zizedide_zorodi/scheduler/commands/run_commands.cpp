#include "zizedide_zorodi/scheduler/commands/run_commands.h"

#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/keep_awake.h"
#include "zizedide_zorodi/scheduler/commands/dns_commands.h"
#include "zizedide_zorodi/scheduler/commands/mailbox_watch.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/queue_saves.h"
#include "zizedide_zorodi/scheduler/engine/scheduler_pass.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

namespace zorodi {

void RunCommands::on_start() {
    if (!c_.vault.available()) {
        c_.view.show_error(
            QStringLiteral("Credential vault unavailable"),
            QStringLiteral("The system credential vault can't be used, so account passwords can be "
                           "neither stored nor read and nothing can be sent.\n\nRestart the "
                           "application once the credential vault is available."));
        return;
    }
    if (!c_.state.queue.load_error().isEmpty()) {
        c_.view.show_error(QStringLiteral("Queue file problem"), unreadable_queue_text(c_.state));
        return;
    }
    bool any_enabled = false;
    for (const AccountPtr& acct : c_.state.settings.accounts())
        any_enabled = any_enabled || acct->enabled();
    if (!any_enabled) {
        c_.view.show_error(QStringLiteral("No sending accounts"),
                           QStringLiteral("No sending accounts are enabled. Add at least one in the 'Sending "
                                          "accounts' panel first."));
        return;
    }
    if (c_.state.settings.mailing_address().trimmed().isEmpty()) {
        c_.view.show_error(
            QStringLiteral("Business address required"),
            QStringLiteral("Set a business mailing address before sending -- click \"Business address...\" "
                           "first. Every commercial email needs a real postal address and an opt-out notice; "
                           "this app can't add either automatically until you set one."));
        return;
    }
    // A question about the domains answers later; yes starts over from the top, since anything may have
    // changed while it was open, and the domain is not asked again that day.
    if (!dns_.clear_to_start([this] {
            if (!c_.state.run.running())
                on_start();
        }))
        return;
    c_.state.run.running_ = true;
    c_.keep_awake.set_keep_awake(true);
    c_.view.set_start_pause_enabled(false, true);
    c_.log.log(QStringLiteral("Scheduler started."));
    c_.log.log(QStringLiteral("Keeping this computer awake while the scheduler runs."));
    c_.shown.update_run_state();
    // What came in while nothing ran is read first, so that a bounce or a reply already waiting there stops
    // the very next send to that address.
    mailbox_.start([this]() { pass_.tick(); });
}

void RunCommands::on_pause() {
    c_.state.run.running_ = false;
    pass_.stop();
    c_.view.set_start_pause_enabled(true, false);
    c_.view.set_status_line(QStringLiteral("Paused."));
    c_.log.log(QStringLiteral("Scheduler paused."));
    if ((c_.state.run.sends_in_flight() != 0)) {
        c_.log.log(
            QStringLiteral("Note: %1 send(s) already in progress will still finish and log their result.")
                .arg(QString::number(c_.state.run.sends_in_flight())));
    }
    c_.keep_awake.set_keep_awake(false);
    c_.shown.update_run_state();
}

void RunCommands::on_close(Answer<bool> may_close) {
    // Nothing is saved on the way out, but the queue file's last writes are waited for; an abandoned send
    // keeps its pending journal entry, which the next load turns into an unknown delivery. The services
    // outlive the controller, so a late answer may still release keep-awake.
    auto release_and_close = [this, alive = c_.alive(), &keep_awake = c_.keep_awake, may_close]() {
        auto close = [&keep_awake, may_close] {
            keep_awake.set_keep_awake(false);
            may_close(true);
        };
        if (alive)
            saves_.when_idle(close);
        else
            close();
    };
    if ((c_.state.run.sends_in_flight() == 0)) {
        release_and_close();
        return;
    }
    // An account has at most one send out, so the accounts count the messages.
    c_.view.ask_yes_no(
        QStringLiteral("Sends in progress"),
        QStringLiteral("%1 message(s) are still being sent. Closing now means it won't be confirmed whether "
                       "those specific messages went out -- they'll show up next launch as \"unknown "
                       "delivery\" for you to check and resolve, rather than being silently resent or "
                       "silently dropped. Wait a few seconds and try again, or close anyway?")
            .arg(QString::number(c_.state.run.sends_in_flight())),
        [release_and_close, may_close](bool close_anyway) {
            if (close_anyway)
                release_and_close();
            else
                may_close(false);
        });
}

} // namespace zorodi
