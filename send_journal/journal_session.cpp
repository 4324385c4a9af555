#include "send_journal/journal_session.h"

namespace send_journal {

namespace {

constexpr const char* CREATE_TABLE = "CREATE TABLE IF NOT EXISTS send_attempts ("
                                     "attempt_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "message_id TEXT NOT NULL, "
                                     "queue_path TEXT NOT NULL, "
                                     "account_email TEXT NOT NULL, "
                                     "to_addr TEXT NOT NULL, "
                                     "subject_snapshot TEXT NOT NULL, "
                                     "body_snapshot TEXT NOT NULL, "
                                     "state TEXT NOT NULL, "
                                     "result_message TEXT, "
                                     "dispatched_at TEXT NOT NULL, "
                                     "completed_at TEXT)";

constexpr const char* CREATE_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_send_attempts_message ON send_attempts (message_id, queue_path)";

} // namespace

JournalSession::JournalSession(const QString& db_path, SqliteTransaction::Kind kind, int busy_timeout_ms)
    : db_(db_path, busy_timeout_ms) {
    if (!db_.is_open())
        return;
    transaction_.emplace(db_, kind);
    ready_ = transaction_->is_active() && db_.exec(CREATE_TABLE) && db_.exec(CREATE_INDEX);
}

} // namespace send_journal
