/*
 * Wraps one prepared SQLite statement: prepare, bind, step, then read columns of the current row.
 * Each failing prepare, bind or step copies its message into the shared SqliteDb at once, before
 * another call on the connection can overwrite it.
 */
#include "send_journal/sqlite_statement.h"

#include "send_journal/sqlite_db.h"

#include <sqlite3.h>

namespace send_journal {

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db_.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        db_.record_error("prepare");
        // Clearing the pointer is what makes is_prepared() report the failure.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    sqlite3_finalize(stmt_);
}

bool SqliteStatement::check_bind(int rc) {
    if (rc == SQLITE_OK)
        return true;
    db_.record_error("bind");
    return false;
}

bool SqliteStatement::bind_text(int index, const QString& value) {
    // The UTF-8 copy dies on return; SQLITE_TRANSIENT makes SQLite take its own copy before that.
    const QByteArray utf8 = value.toUtf8();
    // constData() of an empty array is "" rather than null, so this never turns into SQL NULL.
    return check_bind(
        sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

bool SqliteStatement::bind_int64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

bool SqliteStatement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

SqliteStatement::Step SqliteStatement::step() {
    switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    default:
        db_.record_error("step");
        return Step::Error;
    }
}

void SqliteStatement::reset() {
    sqlite3_reset(stmt_);
}

int SqliteStatement::column_count() const {
    return sqlite3_column_count(stmt_);
}

std::optional<QString> SqliteStatement::column_text(int index) const {
    // The type must be read before the text call, which may convert the value.
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    // Passing the byte count keeps text that contains a NUL character whole.
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, index));
}

} // namespace send_journal
