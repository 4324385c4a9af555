#pragma once

#include <QString>

#include <cstdint>

struct sqlite3;

namespace send_journal {

// One open sqlite3 connection, closed with the object. The last error text is kept because sqlite3_errmsg
// is overwritten by the next call on the connection (a rollback, say).
class SqliteDb {
public:
    // Opens (or creates) the file read-write; check is_open() and error().
    SqliteDb(const QString& path, int busy_timeout_ms);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // Runs SQL without parameters (schema, transaction control).
    bool exec(const char* sql);
    std::int64_t last_insert_rowid() const;
    // Rows the last statement inserted, changed or deleted.
    int changes() const;
    bool in_transaction() const;

    const QString& error() const { return error_; }
    // Keeps the connection's current error message, prefixed with what was being done.
    void record_error(const char* what);

private:
    sqlite3* db_ = nullptr;
    QString error_;
};

} // namespace send_journal
