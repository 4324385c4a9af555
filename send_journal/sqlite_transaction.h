#pragma once

namespace send_journal {

class SqliteDb;

// A transaction that is rolled back when it goes out of scope without a successful commit().
class SqliteTransaction {
public:
    // Deferred takes locks as statements need them; Immediate takes the write lock at once, so a busy
    // database fails here, inside the busy time-out, before anything is written.
    enum class Kind { Deferred, Immediate };

    SqliteTransaction(SqliteDb& db, Kind kind);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    bool is_active() const { return active_; }
    bool commit();

private:
    SqliteDb& db_;
    bool active_ = false;
};

} // namespace send_journal
