/*
 * Asks the journal for the latest attempt of each row that has a message id, one lookup per row,
 * applies the reconcile rule to the row in place and tallies the outcome.
 */
#include "bench/reconcile_per_row.h"

namespace zorodi {

ReconcileResult reconcile_rows_per_row(const QString& db_path, const QString& queue_path,
                                       std::vector<QueueRow>& rows) {
    ReconcileResult result;
    for (QueueRow& row : rows) {
        if (row.message_id.isEmpty())
            continue;
        const std::optional<send_journal::AttemptState> latest =
            send_journal::latest_attempt_state(db_path, row.message_id, queue_path);
        if (latest)
            tally(result, apply_reconcile_rule(*latest, row));
    }
    return result;
}

} // namespace zorodi
