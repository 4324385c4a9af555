#pragma once
// Internal: reconciliation with one connection per row, kept to measure reconcile_rows against. It gives
// the same results as reconcile_rows, only slower.

#include "send_journal/send_journal.h"

namespace send_journal {

ReconcileResult reconcile_rows_per_row(const QString& db_path, const QString& queue_path,
                                       std::vector<QueueRow>& rows);

} // namespace send_journal
