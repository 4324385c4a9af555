#pragma once
// Internal: what a row's latest attempt does to the row, shared by both ways of reconciling.

#include "send_journal/send_journal.h"

namespace send_journal {

enum class RuleOutcome { Unchanged, Changed, Recovered };

inline constexpr const char* RECOVERED_DATE_TEXT = "(recovered from send journal)";

RuleOutcome apply_reconcile_rule(const AttemptState& latest, QueueRow& row);

void tally(ReconcileResult& result, RuleOutcome outcome);

} // namespace send_journal
