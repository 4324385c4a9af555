/*
 * Keeps the latest DNS check of each domain in the journal database, together with the day a start
 * was confirmed for it. Every function opens its own session on the given path, makes sure the
 * table exists, runs its statement and commits. Failures are logged with the session's error and
 * returned as nullopt or false.
 */
#include "send_journal/dns_check_store.h"

#include "send_journal/journal_logging.h"
#include "send_journal/journal_session.h"
#include "send_journal/sqlite_statement.h"

namespace send_journal {

namespace {

// Older journals have no such table; the first session that needs it adds it.
constexpr const char* CREATE_TABLE = "CREATE TABLE IF NOT EXISTS dns_checks ("
                                     "domain TEXT PRIMARY KEY, "
                                     "checked_at TEXT NOT NULL, "
                                     "lines TEXT NOT NULL, "
                                     "start_confirmed_on TEXT)";

// The session is tested first, so no SQL runs on one that did not open. On a journal that has the
// table, the statement changes nothing.
bool ready(JournalSession& session) {
    return session.is_ready() && session.db().exec(CREATE_TABLE);
}

} // namespace

// An empty table gives an empty vector; nullopt means that reading failed.
std::optional<std::vector<StoredDnsCheck>> load_dns_checks(const QString& db_path) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (ready(session)) {
        SqliteStatement select(session.db(), "SELECT domain, checked_at, lines, start_confirmed_on FROM "
                                             "dns_checks ORDER BY domain");
        std::vector<StoredDnsCheck> checks;
        // A statement that could not be prepared counts as an error, which skips the loop and
        // leads to the warning.
        SqliteStatement::Step step = select.is_prepared() ? select.step() : SqliteStatement::Step::Error;
        for (; step == SqliteStatement::Step::Row; step = select.step()) {
            // Columns are numbered from 0 here, whereas bound parameters start at 1. A start that
            // was never confirmed is NULL and becomes an empty string.
            checks.push_back(StoredDnsCheck{select.column_text(0).value_or(QString()),
                                            select.column_text(1).value_or(QString()),
                                            select.column_text(2).value_or(QString()),
                                            select.column_text(3).value_or(QString())});
        }
        // The loop also ends on an error, so only Done returns the rows; a partly read list is
        // discarded.
        if (step == SqliteStatement::Step::Done) {
            session.commit();
            return checks;
        }
    }
    qCWarning(lcJournal) << "DNS checks not readable from" << db_path << ':' << session.error();
    return std::nullopt;
}

// Writes all checks in one transaction, and the commit is reached only if every row was written.
// Domains not in the list keep their rows, and an empty list succeeds.
bool save_dns_checks(const QString& db_path, const std::vector<StoredDnsCheck>& checks) {
    JournalSession session(db_path, SqliteTransaction::Kind::Immediate);
    if (ready(session)) {
        // On conflict only the time and the lines are replaced, so an earlier start_confirmed_on
        // survives a new check. A plain replace of the row would lose it.
        SqliteStatement upsert(session.db(),
                               "INSERT INTO dns_checks (domain, checked_at, lines) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT (domain) DO UPDATE SET checked_at = excluded.checked_at, "
                               "lines = excluded.lines");
        bool written = upsert.is_prepared();
        for (std::size_t i = 0; written && i < checks.size(); ++i) {
            // SQLite needs a statement reset after a step before its parameters can be bound
            // again.
            upsert.reset();
            written = upsert.bind_text(1, checks[i].domain) && upsert.bind_text(2, checks[i].checked_at) &&
                      upsert.bind_text(3, checks[i].lines) && upsert.step() == SqliteStatement::Step::Done;
        }
        if (written && session.commit())
            return true;
    }
    qCWarning(lcJournal) << "DNS checks not stored in" << db_path << ':' << session.error();
    return false;
}

// Updates an existing row only, so the domain must have been stored by save_dns_checks before. The
// day is stored as given, replacing an earlier one.
bool confirm_dns_start(const QString& db_path, const QString& domain, const QString& day) {
    JournalSession session(db_path, SqliteTransaction::Kind::Immediate);
    if (ready(session)) {
        SqliteStatement update(session.db(), "UPDATE dns_checks SET start_confirmed_on = ?1 WHERE domain = ?2");
        if (update.is_prepared() && update.bind_text(1, day) && update.bind_text(2, domain) &&
            update.step() == SqliteStatement::Step::Done && session.commit())
            return true;
    }
    qCWarning(lcJournal) << "DNS start confirmation not stored in" << db_path << ':' << session.error();
    return false;
}

} // namespace send_journal
