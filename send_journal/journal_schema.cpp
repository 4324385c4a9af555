/*
 * Creates the journal's tables in a new file and brings older files forward one schema step at a
 * time. The base table and its index are made first, then the file's user_version decides which
 * steps still have to run, and the new version is written last. Everything runs on the caller's
 * connection and relies on the caller's transaction, so a failure partway can be rolled back as a
 * whole.
 */
#include "send_journal/journal_schema.h"

#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"

#include <optional>

namespace send_journal {

namespace {

// IF NOT EXISTS leaves an existing table as it is, even when it lacks a column named here. A
// column added to this text therefore also needs an upgrade step for files that already have the
// table.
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
                                     "completed_at TEXT, "
                                     "message_id_header TEXT)";

constexpr const char* CREATE_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_send_attempts_message ON send_attempts (message_id, queue_path)";

// Nullopt covers a failed query, an empty result and a value that is not an integer, so callers do
// not take a failure for 0.
std::optional<int> read_int(SqliteDb& db, const char* sql) {
    SqliteStatement statement(db, sql);
    if (!statement.is_prepared() || statement.step() != SqliteStatement::Step::Row)
        return std::nullopt;
    bool ok = false;
    const int value = statement.column_text(0).value_or(QString()).toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Files from before the Message-ID was kept: the column arrives empty for their attempts.
bool upgrade_to_1(SqliteDb& db) {
    const std::optional<int> has_column = read_int(
        db, "SELECT COUNT(*) FROM pragma_table_info('send_attempts') WHERE name = 'message_id_header'");
    if (!has_column)
        return false;
    // A new file also starts at version 0 and comes through here, but its table already has the
    // column. Adding it twice would be an error, hence the check. The index can only be made once
    // the column is there.
    if (*has_column == 0 && !db.exec("ALTER TABLE send_attempts ADD COLUMN message_id_header TEXT"))
        return false;
    return db.exec("CREATE INDEX IF NOT EXISTS idx_send_attempts_header ON send_attempts (message_id_header)");
}

// Mailbox reading: where each folder's scan got to, and every event it found, stored once.
bool upgrade_to_2(SqliteDb& db) {
    // The UNIQUE key is what keeps a message from being stored twice. It includes uid_validity
    // because IMAP numbers messages only within one such value: after a change, the same uid may
    // mean another message.
    return db.exec("CREATE TABLE IF NOT EXISTS mailbox_cursors ("
                   "account_email TEXT NOT NULL, "
                   "folder TEXT NOT NULL, "
                   "uid_validity INTEGER NOT NULL, "
                   "next_uid INTEGER NOT NULL, "
                   "scanned_at TEXT NOT NULL, "
                   "PRIMARY KEY (account_email, folder))") &&
           db.exec("CREATE TABLE IF NOT EXISTS mailbox_events ("
                   "event_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "account_email TEXT NOT NULL, "
                   "folder TEXT NOT NULL, "
                   "uid_validity INTEGER NOT NULL, "
                   "uid INTEGER NOT NULL, "
                   "kind TEXT NOT NULL, "
                   "address TEXT NOT NULL, "
                   "detail TEXT NOT NULL, "
                   "message_id_header TEXT, "
                   "found_at TEXT NOT NULL, "
                   "UNIQUE (account_email, folder, uid_validity, uid))") &&
           db.exec("CREATE INDEX IF NOT EXISTS idx_mailbox_events_found ON mailbox_events (found_at)") &&
           db.exec("CREATE INDEX IF NOT EXISTS idx_send_attempts_recipient ON send_attempts (to_addr)");
}

} // namespace

bool ensure_journal_tables(SqliteDb& db) {
    return db.exec(CREATE_TABLE) && db.exec(CREATE_INDEX);
}

bool upgrade_journal(SqliteDb& db) {
    const std::optional<int> version = read_int(db, "PRAGMA user_version");
    if (!version)
        return false;
    // A file with a higher version than this build knows is left alone, and its version is not
    // lowered.
    if (*version >= JOURNAL_SCHEMA_VERSION)
        return true;
    if (*version < 1 && !upgrade_to_1(db))
        return false;
    if (*version < 2 && !upgrade_to_2(db))
        return false;
    // Written after the steps, so a step that failed is tried again at the next opening. A file at
    // version 1 skips the first step, runs the second and ends at 2. This number has to be raised
    // together with JOURNAL_SCHEMA_VERSION and a new step above.
    return db.exec("PRAGMA user_version = 2");
}

} // namespace send_journal
