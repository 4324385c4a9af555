#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct sqlite3_stmt;

namespace send_journal {

class SqliteDb;

// One prepared statement on a connection that outlives it. Values go in through parameters only.
class SqliteStatement {
public:
    enum class Step { Row, Done, Error };

    SqliteStatement(SqliteDb& db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool is_prepared() const { return stmt_ != nullptr; }

    // Parameters are numbered from 1. A null QString binds as empty text: only bind_null writes SQL NULL.
    bool bind_text(int index, const QString& value);
    bool bind_int64(int index, std::int64_t value);
    bool bind_null(int index);

    Step step();
    // Makes the statement ready to run again; parameters keep their values until bound anew.
    void reset();

    int column_count() const;
    // Columns are numbered from 0; nullopt for SQL NULL.
    std::optional<QString> column_text(int index) const;

private:
    bool check_bind(int rc);

    SqliteDb& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace send_journal
