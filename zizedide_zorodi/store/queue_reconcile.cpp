/*
 * Brings queue rows into line with the latest attempt the send journal holds for their message_id.
 * reconcile_rows gathers the identifiers, asks the journal for all of them in one call, then
 * passes each answer through apply_reconcile_rule and counts the result with tally.
 * journal_state_for works in the other direction and gives the state under which a finished send
 * is journalled.
 */
#include "zizedide_zorodi/store/queue_reconcile.h"

#include "zizedide_zorodi/store/queue_status.h"
#include "zizedide_zorodi/store/store_log.h"

#include <initializer_list>

namespace zorodi {

namespace {

using send_journal::JournalState;

// Matching is exact, so a status text outside the known six matches nothing here and the rules
// below overwrite it.
bool is_one_of(const QString& status, std::initializer_list<QueueStatus> values) {
    for (const QueueStatus value : values) {
        if (is_status(status, value))
            return true;
    }
    return false;
}

RuleOutcome set_status(QueueRow& row, QueueStatus status) {
    row.status = status_string(status);
    return RuleOutcome::Changed;
}

} // namespace

JournalState journal_state_for(smtp_zorodi::SendStatus status) {
    switch (status) {
    case smtp_zorodi::SendStatus::Accepted:
        return JournalState::Accepted;
    case smtp_zorodi::SendStatus::RecipientPermanent:
        return JournalState::RecipientPermanent;
    case smtp_zorodi::SendStatus::RecipientTemporary:
        return JournalState::RecipientTemporary;
    case smtp_zorodi::SendStatus::AccountError:
        return JournalState::AccountError;
    // Shares the final return with any value outside the enumerators, so an outcome that is not
    // recognised is journalled as uncertain, not as accepted or failed.
    case smtp_zorodi::SendStatus::Unknown:
        break;
    }
    return JournalState::Unknown;
}

// No rule moves a row away from "sent", and applying the same attempt a second time changes
// nothing, so a repeated load does not count a row again.
RuleOutcome apply_reconcile_rule(const send_journal::AttemptState& latest, QueueRow& row) {
    // A text the journal should not hold decides nothing.
    if (!latest.state)
        return RuleOutcome::Unchanged;
    switch (*latest.state) {
    case JournalState::Accepted:
        if (is_status(row.status, QueueStatus::Sent))
            return RuleOutcome::Unchanged;
        // A date already in the row is kept; the journal's completion time, or else the
        // placeholder text, fills only an empty one.
        row.status = status_string(QueueStatus::Sent);
        if (row.date_sent.isEmpty())
            row.date_sent = latest.completed_at.value_or(QString::fromLatin1(RECOVERED_DATE_TEXT));
        return RuleOutcome::Recovered;
    case JournalState::RecipientPermanent:
        if (is_one_of(row.status, {QueueStatus::Sent, QueueStatus::Error}))
            return RuleOutcome::Unchanged;
        return set_status(row, QueueStatus::Error);
    // Of the six statuses only "unknown" becomes "approved", which lets the message be sent again;
    // "draft" and "skip" stay as a person left them.
    case JournalState::RecipientTemporary:
        if (is_one_of(row.status, {QueueStatus::Approved, QueueStatus::Sent, QueueStatus::Error,
                                   QueueStatus::Draft, QueueStatus::Skip}))
            return RuleOutcome::Unchanged;
        return set_status(row, QueueStatus::Approved);
    // A pending attempt is one whose outcome was never recorded: as uncertain as an unknown one.
    case JournalState::Pending:
    case JournalState::Unknown:
        // An "approved" row becomes "unknown" here, which keeps a message that may already have
        // gone out from being sent twice.
        if (is_one_of(row.status, {QueueStatus::Sent, QueueStatus::Unknown}))
            return RuleOutcome::Unchanged;
        return set_status(row, QueueStatus::Unknown);
    case JournalState::AccountError:
        // An account's trouble never decides a row.
        break;
    }
    return RuleOutcome::Unchanged;
}

void tally(ReconcileResult& result, RuleOutcome outcome) {
    if (outcome == RuleOutcome::Unchanged)
        return;
    ++result.changed;
    if (outcome == RuleOutcome::Recovered)
        ++result.recovered;
}

ReconcileResult reconcile_rows(const QString& db_path, const QString& queue_path,
                               std::vector<QueueRow>& rows) {
    // Maps a position in ids back to its row, since rows without an identifier are skipped:
    // identifiers "a", "", "b" give ids {a, b} and looked_up {0, 2}, so found.index 1 corrects row
    // 2.
    std::vector<size_t> looked_up;
    QStringList ids;
    looked_up.reserve(rows.size());
    ids.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].message_id.isEmpty())
            continue;
        looked_up.push_back(i);
        ids.append(rows[i].message_id);
    }
    // One read transaction for all lookups: one lock, one consistent view, and a journal that fails part
    // way changes no row at all instead of some.
    const std::optional<send_journal::LatestAttempts> latest =
        send_journal::latest_attempt_states(db_path, queue_path, ids);
    if (!latest) {
        qCWarning(lcStore) << "queue statuses of" << queue_path << "stand unreconciled";
        return {};
    }
    ReconcileResult result;
    for (const send_journal::LatestAttempt& found : *latest)
        tally(result, apply_reconcile_rule(found.attempt, rows[looked_up[static_cast<size_t>(found.index)]]));
    return result;
}

} // namespace zorodi
