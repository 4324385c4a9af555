#pragma once
// Internal: the indexed lookup of a row's latest attempt, prepared once and reused for many rows.

#include "send_journal/send_journal.h"
#include "send_journal/sqlite_statement.h"

#include <optional>

namespace send_journal {

class LatestAttemptQuery {
public:
    // Every lookup is for rows of this one queue file.
    LatestAttemptQuery(SqliteDb& db, const QString& queue_path);

    bool is_ready() const { return ready_; }
    // False when the journal could not be read; otherwise *latest is the attempt, or nullopt for none.
    bool lookup(const QString& message_id, std::optional<AttemptState>* latest);

private:
    SqliteStatement statement_;
    bool ready_ = false;
};

} // namespace send_journal
