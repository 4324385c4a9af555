#include "send_journal/sqlite_db.h"

#include <sqlite3.h>

namespace send_journal {

SqliteDb::SqliteDb(const QString& path, int busy_timeout_ms) {
    // sqlite would open an empty name as a private temporary database, deleted on close: every
    // write would report success and be lost.
    if (path.isEmpty()) {
        error_ = QStringLiteral("open: no database path given");
        return;
    }
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        error_ = QStringLiteral("open: ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return;
    }
    db_ = db;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busy_timeout_ms);
}

SqliteDb::~SqliteDb() {
    // Statements are finalized before the connection goes (they are scoped inside it), so close cannot be
    // busy.
    sqlite3_close(db_);
}

bool SqliteDb::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error_ = QString::fromUtf8(sql).section(u' ', 0, 1) + QStringLiteral(": ") +
             QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
}

std::int64_t SqliteDb::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDb::changes() const {
    return sqlite3_changes(db_);
}

bool SqliteDb::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

void SqliteDb::record_error(const char* what) {
    error_ = QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db_));
}

} // namespace send_journal
