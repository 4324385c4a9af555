#pragma once
// Queue rows against the send journal: how a send's outcome is journalled, and what a row's latest attempt
// does to the row. The one place where the three vocabularies meet.

#include "send_journal/send_journal.h"
#include "smtp_zorodi/send_status.h"
#include "zizedide_zorodi/store/queue_row.h"

#include <QString>

#include <vector>

namespace zorodi {

// The journal state a classified send outcome is recorded under.
send_journal::JournalState journal_state_for(smtp_zorodi::SendStatus status);

enum class RuleOutcome { Unchanged, Changed, Recovered };

inline constexpr const char* RECOVERED_DATE_TEXT = "(recovered from send journal)";

// Corrects one row by its latest attempt.
RuleOutcome apply_reconcile_rule(const send_journal::AttemptState& latest, QueueRow& row);

struct ReconcileResult {
    int changed = 0;   // rows whose status or date a rule changed
    int recovered = 0; // of those, rows turned into "sent"
};

void tally(ReconcileResult& result, RuleOutcome outcome);

// Corrects rows in place. One connection and one read transaction for the whole call; rows change only
// when every lookup succeeded, so a journal that cannot be read changes nothing.
ReconcileResult reconcile_rows(const QString& db_path, const QString& queue_path,
                               std::vector<QueueRow>& rows);

} // namespace zorodi
