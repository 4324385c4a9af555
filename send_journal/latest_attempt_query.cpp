/*
 * Finds the newest attempt for a message of one queue file. The statement is prepared and given
 * its queue path once, and each lookup then resets it and binds only the message id, which saves
 * parsing the SQL again for every row.
 */
#include "send_journal/latest_attempt_query.h"

namespace send_journal {

// attempt_id is the rowid, which every index entry carries in order: the index answers this on its own.
LatestAttemptQuery::LatestAttemptQuery(SqliteDb& db, const QString& queue_path)
    : statement_(db, "SELECT state, result_message, completed_at, to_addr, account_email FROM send_attempts "
                     "WHERE message_id = ?1 AND queue_path = ?2 ORDER BY attempt_id DESC LIMIT 1") {
    ready_ = statement_.is_prepared() && statement_.bind_text(2, queue_path);
}

bool LatestAttemptQuery::lookup(const QString& message_id, std::optional<AttemptState>* latest) {
    statement_.reset();
    if (!statement_.bind_text(1, message_id))
        return false;
    switch (statement_.step()) {
    // A state text that is not recognised leaves the state empty, yet the attempt is still
    // reported as found.
    case SqliteStatement::Step::Row:
        *latest = AttemptState{journal_state_from_text(statement_.column_text(0).value_or(QString())),
                               statement_.column_text(1), statement_.column_text(2),
                               statement_.column_text(3).value_or(QString()),
                               statement_.column_text(4).value_or(QString())};
        return true;
    case SqliteStatement::Step::Done:
        // Clears what an earlier lookup may have left in the caller's variable.
        latest->reset();
        return true;
    case SqliteStatement::Step::Error:
        break;
    }
    return false;
}

} // namespace send_journal
