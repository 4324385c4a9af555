#pragma once
// Internal: the journal's tables, and the steps that bring a file written by an older build up to date.

namespace send_journal {

class SqliteDb;

// The schema version this build writes (SQLite's user_version of the file).
inline constexpr int JOURNAL_SCHEMA_VERSION = 2;

// Creates the tables and indexes that are missing, inside the caller's transaction. False when that failed;
// the error text is the connection's.
bool ensure_journal_tables(SqliteDb& db);

// Runs every upgrade step the file has not had yet, inside the caller's transaction. False when one
// failed (a read-only file, say); what the older schema holds stays readable all the same.
bool upgrade_journal(SqliteDb& db);

} // namespace send_journal
