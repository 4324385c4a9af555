#pragma once
// Public interface of the send journal: the durable record of send attempts and the reconciliation of
// queue rows against it.

#include "send_journal/journal_state.h"
#include "send_journal/queue_row.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace send_journal {

bool is_terminal_state(const QString& state); // membership in TERMINAL_STATES

struct AttemptState {
    QString state;
    std::optional<QString> result_message;
    std::optional<QString> completed_at;
    QString to_addr; // the canonical recipient the attempt was addressed to
};

// 32 lower-case hex digits of a random version-4 UUID.
QString new_message_id();

// The new attempt_id, or nullopt if nothing was committed (the caller must then not contact the server).
std::optional<std::int64_t> begin_attempt(const QString& db_path, const QString& message_id,
                                          const QString& queue_path, const QString& account_email,
                                          const QString& to_addr, const QString& subject,
                                          const QString& body);

// Throws std::invalid_argument("not a terminal state: '<state>'") for a non-terminal state;
// otherwise true when committed (also for an unknown attempt_id), false on failure.
bool complete_attempt(const QString& db_path, std::int64_t attempt_id, const QString& state,
                      const QString& result_message);

std::optional<AttemptState> latest_attempt_state(const QString& db_path, const QString& message_id,
                                                 const QString& queue_path);

// The recipient (to_addr) of each identifier's latest attempt for this queue file, read on one connection;
// identifiers never attempted are absent. Empty when the journal cannot be read.
QHash<QString, QString> latest_recipients(const QString& db_path, const QString& queue_path,
                                          const QStringList& message_ids);

struct ReconcileResult {
    int changed = 0;   // rows whose status or date a rule changed
    int recovered = 0; // of those, rows turned into "sent"
};

// Corrects rows in place. One connection for the whole call; a journal that cannot be read changes nothing.
ReconcileResult reconcile_rows(const QString& db_path, const QString& queue_path,
                               std::vector<QueueRow>& rows);

} // namespace send_journal
