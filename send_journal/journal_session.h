#pragma once
// Internal: the connection that one journal operation opens, works through and closes.

#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_transaction.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace send_journal {

inline constexpr int BUSY_TIMEOUT_MS = 10'000;

// A time to the second, as every journal table stores it; now_text() the present local time.
QString journal_time_text(const QDateTime& time);
QString now_text();

// Opens the journal, begins one transaction and makes sure the tables and indexes exist inside it (an
// older file is brought up to date there too), so a new file never ends up with a table but no index. Nothing is kept open beyond the object's life.
class JournalSession {
public:
    JournalSession(const QString& db_path, SqliteTransaction::Kind kind,
                   int busy_timeout_ms = BUSY_TIMEOUT_MS);
    JournalSession(const JournalSession&) = delete;
    JournalSession& operator=(const JournalSession&) = delete;

    bool is_ready() const { return ready_; }
    SqliteDb& db() { return db_; }
    bool commit() { return transaction_ && transaction_->commit(); }
    const QString& error() const { return db_.error(); }

private:
    SqliteDb db_;
    std::optional<SqliteTransaction> transaction_; // declared after db_: rolled back before the close
    bool ready_ = false;
};

} // namespace send_journal
