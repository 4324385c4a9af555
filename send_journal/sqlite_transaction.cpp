#include "send_journal/sqlite_transaction.h"

#include "send_journal/sqlite_db.h"

namespace send_journal {

SqliteTransaction::SqliteTransaction(SqliteDb& db, Kind kind) : db_(db) {
    active_ = db_.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

SqliteTransaction::~SqliteTransaction() {
    // sqlite may already have rolled back by itself (disk full, I/O error); a second ROLLBACK would only
    // fail.
    if (active_ && db_.in_transaction())
        db_.exec("ROLLBACK");
}

bool SqliteTransaction::commit() {
    if (!active_)
        return false;
    if (!db_.exec("COMMIT"))
        return false; // still active: the destructor rolls back
    active_ = false;
    return true;
}

} // namespace send_journal
