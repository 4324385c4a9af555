/*
 * Records send attempts in an SQLite journal and reads back the latest one per message. An attempt
 * is written in two steps: begin_attempt commits a pending row before the server is contacted, and
 * complete_attempt later fills in the outcome under the returned id. A row whose second step never
 * happened therefore stays pending and shows that the send was started. Every function opens its
 * own JournalSession, so no connection or state is shared between calls, and failures are logged
 * and reported through the return value.
 */
#include "send_journal/send_journal.h"

#include "send_journal/journal_logging.h"
#include "send_journal/journal_session.h"
#include "send_journal/latest_attempt_query.h"
#include "send_journal/sqlite_statement.h"

#include <QUuid>

#include <stdexcept>
#include <utility>

namespace send_journal {

Q_LOGGING_CATEGORY(lcJournal, "zorodi.journal")

bool is_terminal_state(const QString& state) {
    // Text that names no known state counts as not terminal, so complete_attempt refuses it too.
    const std::optional<JournalState> known = journal_state_from_text(state);
    return known && is_terminal(*known);
}

QString new_message_id() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

std::optional<std::int64_t> begin_attempt(const QString& db_path, const QString& message_id,
                                          const QString& queue_path, const QString& account_email,
                                          const QString& to_addr, const QString& subject,
                                          const QString& body, const QString& message_id_header) {
    // Immediate takes the write lock up front, so a busy journal fails before the insert is tried.
    JournalSession session(db_path, SqliteTransaction::Kind::Immediate);
    if (session.is_ready()) {
        SqliteStatement insert(session.db(),
                               "INSERT INTO send_attempts (message_id, queue_path, account_email, to_addr, "
                               "subject_snapshot, body_snapshot, state, result_message, dispatched_at, "
                               "completed_at, message_id_header) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8, NULL, ?9)");
        // The chain stops at the first failure, so the insert runs only with all nine parameters
        // bound. An empty header is stored as NULL, because bind_text would store it as empty
        // text.
        if (insert.is_prepared() && insert.bind_text(1, message_id) && insert.bind_text(2, queue_path) &&
            insert.bind_text(3, account_email) && insert.bind_text(4, to_addr) &&
            insert.bind_text(5, subject) && insert.bind_text(6, body) &&
            insert.bind_text(7, journal_state_text(JournalState::Pending).toString()) &&
            insert.bind_text(8, now_text()) &&
            (message_id_header.isEmpty() ? insert.bind_null(9) : insert.bind_text(9, message_id_header)) &&
            insert.step() == SqliteStatement::Step::Done) {
            // The id is read while the connection is still open but handed out only after the
            // commit; an uncommitted row is rolled back and its id would name nothing.
            const std::int64_t attempt_id = session.db().last_insert_rowid();
            if (session.commit())
                return attempt_id;
        }
    }
    qCWarning(lcJournal) << "attempt not recorded in" << db_path << ':' << session.error();
    return std::nullopt;
}

bool complete_attempt(const QString& db_path, std::int64_t attempt_id, const QString& state,
                      const QString& result_message) {
    // Checked before the journal is opened, so a wrong state throws without touching the file.
    if (!is_terminal_state(state))
        throw std::invalid_argument("not a terminal state: '" + state.toStdString() + "'");

    JournalSession session(db_path, SqliteTransaction::Kind::Immediate);
    if (session.is_ready()) {
        SqliteStatement update(session.db(), "UPDATE send_attempts SET state = ?1, result_message = ?2, "
                                             "completed_at = ?3 WHERE attempt_id = ?4");
        // The update selects by attempt_id alone, so completing an attempt a second time replaces
        // its earlier outcome and time.
        if (update.is_prepared() && update.bind_text(1, state) && update.bind_text(2, result_message) &&
            update.bind_text(3, now_text()) && update.bind_int64(4, attempt_id) &&
            update.step() == SqliteStatement::Step::Done && session.commit())
            return true;
    }
    qCWarning(lcJournal) << "outcome of attempt" << attempt_id << "not recorded in" << db_path << ':'
                         << session.error();
    return false;
}

bool complete_attempt(const QString& db_path, std::int64_t attempt_id, JournalState state,
                      const QString& result_message) {
    // Goes through the text overload, so a non-terminal enum value throws here as well.
    return complete_attempt(db_path, attempt_id, journal_state_text(state).toString(), result_message);
}

std::optional<AttemptState> latest_attempt_state(const QString& db_path, const QString& message_id,
                                                 const QString& queue_path) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (session.is_ready()) {
        LatestAttemptQuery query(session.db(), queue_path);
        std::optional<AttemptState> latest;
        // A successful lookup may leave latest empty. The caller then gets the same nullopt as for
        // an unreadable journal; only the latter is logged.
        if (query.is_ready() && query.lookup(message_id, &latest)) {
            // Commits a freshly created table; what was read stands even if that fails.
            session.commit();
            return latest;
        }
    }
    qCWarning(lcJournal) << "journal" << db_path << "not readable:" << session.error();
    return std::nullopt;
}

std::optional<LatestAttempts> latest_attempt_states(const QString& db_path, const QString& queue_path,
                                                    const QStringList& message_ids) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (session.is_ready()) {
        // One query object serves all identifiers, inside the session's single transaction.
        LatestAttemptQuery query(session.db(), queue_path);
        LatestAttempts found;
        bool read_all = query.is_ready();
        // Ends at the first failed lookup; what was found until then is dropped, so a partial list
        // never passes for a complete one.
        for (qsizetype i = 0; read_all && i < message_ids.size(); ++i) {
            std::optional<AttemptState> latest;
            read_all = query.lookup(message_ids[i], &latest);
            // The index ties a result to its request: for three identifiers of which only the
            // second was attempted, found holds one entry with index 1.
            if (read_all && latest)
                found.push_back({i, std::move(*latest)});
        }
        if (read_all) {
            // The result of the commit is ignored on purpose of the read: the list is already
            // complete in memory.
            session.commit();
            return found;
        }
    }
    qCWarning(lcJournal) << "journal" << db_path << "not readable:" << session.error();
    return std::nullopt;
}

} // namespace send_journal
