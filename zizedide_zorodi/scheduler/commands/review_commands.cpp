/*
 * Lets a person approve drafts in bulk and settle messages whose delivery is unknown. Approval
 * asks once and then changes the rows that are still listed as drafts. Settling works through
 * windows that each have a session: fill lists the unknown rows, act turns the selected lines into
 * rows and asks, and apply changes them, saves and fills again. Several such windows may be open
 * while sending goes on, so the rows are checked against the active queue both before the question
 * and after it. Rows are compared by object, so those from before a reload no longer count.
 */
#include "zizedide_zorodi/scheduler/commands/review_commands.h"

#include "send_journal/send_journal.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/commands/queue_commands.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/scheduler/view/shared_texts.h"
#include "zizedide_zorodi/store/queue_status.h"

#include <algorithm>
#include <unordered_set>

namespace zorodi {

namespace {

constexpr int PREVIEW_ROWS = 15;

QString name_or_placeholder(const QString& name) {
    return name.isEmpty() ? QStringLiteral("(no name)") : name;
}

// The first wording says that nothing was changed, so it fits just when the whole selection
// dropped out; the second reports the part left over beside rows that were changed.
QString passed_over_text(std::size_t passed, bool all) {
    if (all) {
        return QStringLiteral(
                   "%1 selected row(s) are no longer unresolved ('unknown') in the active queue -- "
                   "resolved in another window, or sent again meanwhile -- so they were passed "
                   "over and nothing was changed.")
            .arg(passed);
    }
    return QStringLiteral(
               "%1 of the selected row(s) were no longer unresolved ('unknown') in the active queue "
               "-- resolved in another window, or sent again meanwhile -- and were passed over.")
        .arg(passed);
}

} // namespace

// Remembers the draft rows themselves while the question is open, then approves those that are
// still in the queue and still drafts. A draft that joined the queue meanwhile was not part of the
// question and stays a draft.
void ReviewCommands::on_approve_drafts() {
    std::vector<RowPtr> drafts;
    for (const RowPtr& row : c_.state.queue.rows()) {
        if (is_status(row->status, QueueStatus::Draft))
            drafts.push_back(row);
    }
    if (drafts.empty()) {
        c_.view.show_info(QStringLiteral("Nothing to review"),
                          QStringLiteral("There are no draft rows waiting for review."));
        return;
    }
    QStringList preview;
    // The preview is capped to keep the box readable: 20 drafts give 15 lines and "...and 5 more."
    for (std::size_t i = 0; i < drafts.size() && i < std::size_t(PREVIEW_ROWS); ++i)
        preview << QStringLiteral("- %1 <%2>").arg(name_or_placeholder(drafts[i]->name), drafts[i]->email);
    if (drafts.size() > std::size_t(PREVIEW_ROWS))
        preview << QStringLiteral("...and %1 more.").arg(drafts.size() - std::size_t(PREVIEW_ROWS));
    // Count and preview go into one arg call, so a name or address containing "%2" is not taken
    // for a place to fill.
    const QString question =
        QStringLiteral(
            "%1 row(s) are awaiting review:\n\n%2\n\nApprove all of them for sending? This cannot be "
            "undone in bulk -- double-click any row in the queue table first to check its actual "
            "subject and body before approving (this list only shows names/emails).")
            .arg(QString::number(drafts.size()), preview.join(QLatin1Char('\n')));
    c_.view.ask_yes_no(
        QStringLiteral("Approve draft rows"), question, [this, alive = c_.alive(), drafts = std::move(drafts)](bool yes) {
            if (!alive || !yes)
                return;
            // save_queue reports failure by throwing, so the change runs inside guarded instead of
            // letting the exception out into the dialog's callback.
            guarded([&] {
                if (queue_.refuses_changes())
                    return;
                // The queue may have been reloaded or a row edited while the question was
                // open: only rows still listed and still drafts are approved.
                std::unordered_set<const QueueRow*> asked;
                // Plain pointers are enough for the comparison, because drafts keeps the rows
                // alive: no new row can take the address of an old one and be approved by mistake.
                for (const RowPtr& row : drafts)
                    asked.insert(row.get());
                int approved = 0;
                for (const RowPtr& row : c_.state.queue.rows()) {
                    if (asked.count(row.get()) != 0 && is_status(row->status, QueueStatus::Draft)) {
                        row->status = status_string(QueueStatus::Approved);
                        ++approved;
                    }
                }
                // Nothing left to approve, for instance after a reload that replaced the row
                // objects, means no write and no log line.
                if (approved == 0)
                    return;
                queue_.save_queue();
                c_.shown.refresh_table();
                // Comes after the save, so the log does not claim an approval that could not be
                // written.
                c_.log.log(QStringLiteral("Approved %1 draft row(s) for sending.").arg(approved));
            });
        });
}

// Opens a further window each time it is called while unknown rows exist; windows already open
// stay as they are. This is why two windows can list the same row.
void ReviewCommands::on_resolve_unknown() {
    const bool any_unknown = std::any_of(c_.state.queue.rows().begin(), c_.state.queue.rows().end(), [](const RowPtr& row) {
        return is_status(row->status, QueueStatus::Unknown);
    });
    if (!any_unknown) {
        c_.view.show_info(
            QStringLiteral("Nothing to resolve"),
            QStringLiteral(
                "There are no messages with an unresolved ('unknown') delivery outcome right now."));
        return;
    }
    // Windows closed since the last time are let go here.
    sessions_.erase(
        std::remove_if(sessions_.begin(), sessions_.end(),
                       [](const std::shared_ptr<ResolveSession>& s) { return !s->window->is_open(); }),
        sessions_.end());
    auto session = std::make_shared<ResolveSession>();
    ResolveWindowRequest request;
    // Weak: the window holds this callback, and the session holds the window.
    std::weak_ptr<ResolveSession> weak = session;
    // Once the session is gone the lock yields null and the action does nothing.
    request.on_action = [this, weak](ListWindow&, ResolveWindowRequest::Action action,
                                     const QList<int>& keys) {
        if (const auto session = weak.lock())
            act(session, action, keys);
    };
    session->window = c_.view.open_resolve_window(std::move(request));
    // Without a window there is nothing to fill, and the session ends with this method.
    if (!session->window)
        return;
    // The list keeps the session alive after this method returns. Without it the weak pointer in
    // the callback would be empty at the first click.
    sessions_.push_back(session);
    fill(*session);
}

// Builds the list anew from the active queue. The rows, their identifiers, the senders and the
// table cells share one order, so position i means the same message in each of them, and act
// relies on it to turn a table key back into a row.
void ReviewCommands::fill(ResolveSession& session) {
    session.listed.clear();
    QStringList ids;
    for (const RowPtr& row : c_.state.queue.rows()) {
        if (!is_status(row->status, QueueStatus::Unknown))
            continue;
        session.listed.push_back(row);
        ids << row->message_id;
    }
    // With nothing left to settle the window closes itself. A caller with something to say
    // afterwards uses tell, which copes with that.
    if (session.listed.empty()) {
        session.window->close();
        return;
    }
    // The Sent folder to look in is the one of the account that made the attempt, which only the journal
    // knows; a row set to unknown by hand has none there.
    std::vector<QString> senders(session.listed.size(), QStringLiteral("(not in the send journal)"));
    // Each attempt found carries the position of its identifier in ids. With three rows and
    // attempts for positions 0 and 2, the middle one keeps the "(not in the send journal)" text.
    const std::optional<send_journal::LatestAttempts> attempts =
        send_journal::latest_attempt_states(c_.paths.send_journal_file, c_.state.queue.active_path(), ids);
    // No result is different from an empty one: here the journal could not be read, so the column
    // says so for each row instead of claiming that no attempt was recorded.
    if (!attempts) {
        std::fill(senders.begin(), senders.end(), QStringLiteral("(send journal unreadable)"));
    } else {
        for (const send_journal::LatestAttempt& latest : *attempts)
            senders[std::size_t(latest.index)] = latest.attempt.account_email;
    }
    std::vector<TableCells> cells;
    for (std::size_t i = 0; i < session.listed.size(); ++i) {
        const QueueRow& row = *session.listed[i];
        cells.push_back({name_or_placeholder(row.name), row.email, row.subject, senders[i]});
    }
    session.window->set_rows(cells);
}

// Keeps the rows that are in the active queue as the same objects and still unknown, in the order
// given. If three are selected and another window has reset one to approved, two come back. After
// a reload none of the earlier objects match until the window is filled again.
std::vector<RowPtr> ReviewCommands::still_unknown(const std::vector<RowPtr>& rows) const {
    std::unordered_set<const QueueRow*> active;
    for (const RowPtr& row : c_.state.queue.rows())
        active.insert(row.get());
    std::vector<RowPtr> out;
    for (const RowPtr& row : rows) {
        if (active.count(row.get()) != 0 && is_status(row->status, QueueStatus::Unknown))
            out.push_back(row);
    }
    return out;
}

// A single row being sent refuses the whole selection, so that no part of it is settled without
// the person noticing. A listed row can be out again if another window reset it to approved after
// this list was filled.
bool ReviewCommands::refused_while_sending(ListWindow& window, const std::vector<RowPtr>& rows) const {
    const bool sending = std::any_of(rows.begin(), rows.end(), [this](const RowPtr& row) {
        return c_.state.run.row_in_flight(row.get()) != 0;
    });
    if (sending) {
        window.show_info(
            QString::fromUtf8(texts::SEND_IN_PROGRESS),
            QStringLiteral("One or more selected rows are being sent again right now -- wait for "
                           "that to finish before resolving them."));
    }
    return sending;
}

// The keys are positions in this session's own list and not in the queue, which may have changed
// since the window was filled.
void ReviewCommands::act(const std::shared_ptr<ResolveSession>& session, ResolveWindowRequest::Action action,
                         const QList<int>& keys) {
    ListWindow& window = *session->window;
    // Handled first, because a refresh needs no selection.
    if (action == ResolveWindowRequest::Action::Refresh) {
        fill(*session);
        return;
    }
    std::vector<RowPtr> selected;
    for (const int key : keys) {
        if (key >= 0 && std::size_t(key) < session->listed.size())
            selected.push_back(session->listed[std::size_t(key)]);
    }
    if (selected.empty()) {
        window.show_info(QStringLiteral("Select rows"), QStringLiteral("Select one or more rows first."));
        return;
    }
    // The second test runs only if the first did not refuse, so the person sees at most one box.
    if (refused_while_sending(window, selected) || queue_.refuses_changes(&window))
        return;
    // Used for the number in the question and to stop early. The callback gets the full selection,
    // so apply can count what dropped out before and during the question: of 5 selected with 1
    // already settled the question says 4, and if another goes meanwhile, 3 are changed and 2
    // reported as passed over.
    const std::vector<RowPtr> concerned = still_unknown(selected);
    if (concerned.empty()) {
        fill(*session);
        tell(*session, QStringLiteral("Already resolved"), passed_over_text(selected.size(), true));
        return;
    }
    const QString n = QString::number(concerned.size());
    // Refresh has returned above, so an action other than MarkSent is a reset to approved.
    const bool mark_sent = action == ResolveWindowRequest::Action::MarkSent;
    const QString title =
        mark_sent ? QStringLiteral("Confirm delivered") : QStringLiteral("Confirm not delivered");
    const QString text =
        mark_sent
            ? QStringLiteral("Mark %1 message(s) as successfully sent?\n\nOnly do this if you've actually "
                             "confirmed delivery (e.g. found it in the sending account's Sent folder, or "
                             "the recipient replied). This will NOT send anything -- it just records that "
                             "it already went out.")
                  .arg(n)
            : QStringLiteral("Reset %1 message(s) back to 'approved' so they'll be sent again?\n\nOnly do "
                             "this if you've confirmed it was NOT delivered -- otherwise this risks sending "
                             "the same contact a duplicate message.")
                  .arg(n);
    // Weak again, so that an open question does not keep a session alive whose window is gone.
    std::weak_ptr<ResolveSession> weak = session;
    window.ask_yes_no(title, text, [this, weak, action, selected](bool yes) {
        const auto session = weak.lock();
        // A window closed while its question was open changes nothing.
        if (!yes || !session || !session->window->is_open())
            return;
        guarded([&] { apply(*session, action, selected); });
    });
}

// Repeats the checks of act on the original selection, changes the remaining rows together and
// saves once. A failed save leaves by exception to the guarded call in act, before the log line
// and the refill.
void ReviewCommands::apply(ResolveSession& session, ResolveWindowRequest::Action action,
                           const std::vector<RowPtr>& selected) {
    ListWindow& window = *session.window;
    // Sends and the other windows went on while the question was open.
    if (refused_while_sending(window, selected) || queue_.refuses_changes(&window))
        return;
    const std::vector<RowPtr> rows = still_unknown(selected);
    const std::size_t passed = selected.size() - rows.size();
    if (rows.empty()) {
        fill(session);
        tell(session, QStringLiteral("Already resolved"), passed_over_text(passed, true));
        return;
    }
    const bool mark_sent = action == ResolveWindowRequest::Action::MarkSent;
    // Taken once, so that rows settled together carry the same time.
    const QString stamp = c_.clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    for (const RowPtr& row : rows) {
        if (mark_sent) {
            row->status = status_string(QueueStatus::Sent);
            // A date already in the row is kept; the time of the confirmation is merely a stand-by
            // for a row without one.
            if (row->date_sent.isEmpty())
                row->date_sent = stamp;
        } else {
            row->status = status_string(QueueStatus::Approved);
        }
    }
    queue_.save_queue();
    const QString n = QString::number(rows.size());
    c_.log.log(
        mark_sent
            ? QStringLiteral("Resolved %1 unknown-delivery row(s) as sent (manually confirmed).").arg(n)
            : QStringLiteral("Reset %1 unknown-delivery row(s) to approved for retry (manually confirmed "
                             "not delivered).")
                  .arg(n));
    c_.shown.refresh_table();
    c_.shown.update_status_bar();
    // Reads the queue again, which drops the settled rows from the list and may close the window,
    // so the note about passed-over rows comes after it.
    fill(session);
    if (passed > 0)
        tell(session, QStringLiteral("Some rows passed over"), passed_over_text(passed, false));
}

void ReviewCommands::tell(ResolveSession& session, const QString& title, const QString& text) {
    // Over the window while it stays open; once the refill closed it, over the main window.
    if (session.window->is_open())
        session.window->show_info(title, text);
    else
        c_.view.show_info(title, text);
}

} // namespace zorodi
