/*
 * Adds to and removes from the do-not-contact list, from a selected queue row or from a list
 * window, and takes the postal address for the email footer. In the window each action changes the
 * list, which is then read again and redrawn. The window's keys are positions in the entries last
 * shown, so the displayed rows and that remembered list have to change together.
 */
#include "zizedide_zorodi/scheduler/commands/suppression_commands.h"

#include "smtp_zorodi/recipient_checks.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/store/csv_text.h"

#include <algorithm>
#include <memory>

namespace zorodi {

namespace {

// One valid address becomes its canonical form; anything else is kept as it is, for the list to store.
QString suppression_entry(const QString& text) {
    return smtp_zorodi::normalize_single_recipient(text).value_or(text);
}

QString unreadable_text(const QString& path, const std::exception& error) {
    return QStringLiteral("Couldn't read the suppression list %1 (%2). Nothing can be added or removed "
                          "here until it can be read, so that your list is never replaced.")
        .arg(path, QString::fromUtf8(error.what()));
}

} // namespace

QStringList suppression_window_entries(const QSet<QString>& addresses, const QStringList& malformed) {
    QStringList entries(addresses.begin(), addresses.end());
    std::sort(entries.begin(), entries.end(),
              [](const QString& a, const QString& b) { return code_point_less(a, b); });
    entries.append(malformed);
    return entries;
}

void SuppressionCommands::on_suppress_selected() {
    const std::optional<int> key = c_.view.selected_queue_key();
    // The key is a position in the queue's rows: with three rows, 0 to 2 pass, while no selection,
    // a negative key or 3 ends in the hint.
    if (!key || *key < 0 || std::size_t(*key) >= c_.state.queue.rows().size()) {
        c_.view.show_info(QStringLiteral("Select a contact"),
                          QStringLiteral("Select a row in the queue table first."));
        return;
    }
    // Every address the cell names, each as the scheduler compares it: a line stored as the cell's text
    // would suppress nothing while the box said otherwise.
    const QString cell = c_.state.queue.rows()[std::size_t(*key)]->email;
    const QStringList addresses = smtp_zorodi::recipients_in_text(cell);
    if (addresses.isEmpty()) {
        c_.view.show_warning(
            QStringLiteral("Nothing to suppress"),
            cell.trimmed().isEmpty()
                ? QStringLiteral("This row's email cell is empty, so nothing was added to the suppression list.")
                : QStringLiteral("This row's email cell (%1) holds no valid address, so nothing was added to "
                                 "the suppression list. Fix the address, or add it in \"Suppression list...\".")
                      .arg(cell.trimmed()));
        return;
    }
    c_.suppression.add_to_suppression(addresses);
    for (const QString& address : addresses) {
        c_.log.log(
            QStringLiteral("Added %1 to the suppression list -- it will never be sent to again.").arg(address));
    }
    c_.view.show_info(QStringLiteral("Suppressed"), QStringLiteral("%1 added to the suppression list.")
                                                        .arg(addresses.join(QStringLiteral(", "))));
}

// Rows and returned entries are built from one list in the same order, so key 2 of the window is
// the third entry returned. Callers keep the result to turn keys back into text.
QStringList SuppressionCommands::fill(ListWindow& window) {
    QStringList entries;
    try {
        // The load gets its own statement because the evaluation order of call arguments is
        // unspecified, and the malformed lines asked for next must be those of this load.
        const QSet<QString> addresses = c_.suppression.load_suppression();
        entries = suppression_window_entries(addresses, c_.suppression.last_malformed());
    } catch (const ReadError& e) {
        window.set_rows({}, unreadable_text(c_.suppression.path(), e));
        return {};
    }
    std::vector<TableCells> rows;
    rows.reserve(std::size_t(entries.size()));
    for (const QString& entry : std::as_const(entries))
        rows.push_back(TableCells{entry});
    window.set_rows(rows);
    return entries;
}

void SuppressionCommands::on_manage_suppression() {
    // What each window shows, by position: its keys are positions in this list.
    auto shown = std::make_shared<QStringList>();
    SuppressionWindowRequest request;
    const AliveGuard alive = c_.alive();
    // The handler outlives this call, so it shares the list by pointer: the first fill happens
    // after the window has opened, and later actions must see its result.
    request.on_action = [this, alive, shown](ListWindow& window, SuppressionWindowRequest::Action action,
                                             const QString& text, const QList<int>& keys) {
        if (!alive)
            return;
        try {
            if (action == SuppressionWindowRequest::Action::Add) {
                c_.suppression.add_to_suppression(suppression_entry(text));
            } else {
                if (keys.isEmpty() || keys.first() < 0 || keys.first() >= shown->size())
                    return;
                // Only the first key is used, and it is turned into the text shown there. Removing
                // by text means a list that changed since the last display cannot shift the
                // removal onto a neighbouring entry.
                c_.suppression.remove_from_suppression(shown->at(keys.first()));
            }
        } catch (const ReadError& e) {
            // Both operations read the file before writing it, so nothing was written.
            *shown = {};
            window.set_rows({}, unreadable_text(c_.suppression.path(), e));
            return;
        }
        *shown = fill(window);
    };
    if (std::shared_ptr<ListWindow> window = c_.view.open_suppression_window(std::move(request)))
        *shown = fill(*window);
}

void SuppressionCommands::on_set_mailing_address() {
    TextPromptRequest request;
    request.title = QStringLiteral("Business mailing address");
    request.label = QStringLiteral("Enter the mailing address to auto-append to every sent email\n(required "
                                   "for CAN-SPAM compliance):");
    request.initial_text = c_.state.settings.mailing_address();
    const AliveGuard alive = c_.alive();
    // No answer leaves the setting alone, while an empty answer is stored as an empty address;
    // RunCommands then refuses to start until one is set.
    c_.view.prompt_text(request, [this, alive](std::optional<QString> answer) {
        if (!alive || !answer)
            return;
        guarded([this, address = answer->trimmed()] {
            // Held in memory even when the save fails; the next successful save writes it.
            c_.state.settings.set_mailing_address(address);
            save_settings_to(c_.state.settings, c_.paths.settings_file);
            c_.log.log(QStringLiteral("Updated business mailing address for the email footer."));
        });
    });
}

} // namespace zorodi
