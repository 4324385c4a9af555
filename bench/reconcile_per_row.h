#pragma once
// Reconciliation with one journal connection per row, kept only to measure reconcile_rows against. It gives
// the same results as reconcile_rows, only slower.

#include "zizedide_zorodi/store/queue_reconcile.h"

namespace zorodi {

ReconcileResult reconcile_rows_per_row(const QString& db_path, const QString& queue_path,
                                       std::vector<QueueRow>& rows);

} // namespace zorodi
