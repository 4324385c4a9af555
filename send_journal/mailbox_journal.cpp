/*
 * Stores what reading a mailbox produced and answers questions about it from the same journal as
 * the send attempts. A cursor per account and folder remembers how far a scan got, and events are
 * added at most once per message. Other functions match events back to attempts by Message-ID or
 * recipient, or compare accepted sends with hard bounces. Each function opens its own session, so
 * nothing is shared between calls except the file, and two calls in a row are two separate
 * transactions.
 */
#include "send_journal/mailbox_journal.h"

#include "send_journal/journal_logging.h"
#include "send_journal/journal_session.h"
#include "send_journal/sqlite_statement.h"

namespace send_journal {

namespace {

// NULL and text that is not a number both become 0.
std::int64_t as_int(const std::optional<QString>& text) {
    return text ? text->toLongLong() : 0;
}

} // namespace

// Nullopt stands for a folder without a cursor as well as for a failed read; the caller cannot
// tell the two apart.
std::optional<MailboxCursor> read_mailbox_cursor(const QString& db_path, const QString& account_email,
                                                 const QString& folder) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (!session.is_ready())
        return std::nullopt;
    SqliteStatement select(session.db(), "SELECT uid_validity, next_uid FROM mailbox_cursors "
                                         "WHERE account_email = ?1 AND folder = ?2");
    if (!select.is_prepared() || !select.bind_text(1, account_email) || !select.bind_text(2, folder) ||
        select.step() != SqliteStatement::Step::Row)
        return std::nullopt;
    const MailboxCursor cursor{as_int(select.column_text(0)), as_int(select.column_text(1))};
    return cursor;
}

bool save_mailbox_cursor(const QString& db_path, const QString& account_email, const QString& folder,
                         const MailboxCursor& cursor) {
    JournalSession session(db_path, SqliteTransaction::Kind::Immediate);
    if (session.is_ready()) {
        // The primary key on account and folder allows one cursor each, so a second save
        // overwrites the first and refreshes scanned_at. The value is stored as given, even when
        // next_uid is lower than before, as it can be after uid_validity has changed.
        SqliteStatement upsert(session.db(),
                               "INSERT INTO mailbox_cursors (account_email, folder, uid_validity, next_uid, "
                               "scanned_at) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (account_email, folder) "
                               "DO UPDATE SET uid_validity = excluded.uid_validity, next_uid = "
                               "excluded.next_uid, scanned_at = excluded.scanned_at");
        if (upsert.is_prepared() && upsert.bind_text(1, account_email) && upsert.bind_text(2, folder) &&
            upsert.bind_int64(3, cursor.uid_validity) && upsert.bind_int64(4, cursor.next_uid) &&
            upsert.bind_text(5, now_text()) && upsert.step() == SqliteStatement::Step::Done && session.commit())
            return true;
    }
    qCWarning(lcJournal) << "mailbox cursor not recorded in" << db_path << ':' << session.error();
    return false;
}

// True means the event is new and stored, false that this message already had one, nullopt that
// nothing was recorded. In the false case the stored event keeps its old kind and detail.
std::optional<bool> record_mailbox_event(const QString& db_path, const MailboxEvent& e) {
    JournalSession session(db_path, SqliteTransaction::Kind::Immediate);
    if (session.is_ready()) {
        SqliteStatement insert(session.db(),
                               "INSERT OR IGNORE INTO mailbox_events (account_email, folder, uid_validity, uid, "
                               "kind, address, detail, message_id_header, found_at) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        // An empty Message-ID is stored as NULL, and an event without a time of its own gets the
        // present one.
        if (insert.is_prepared() && insert.bind_text(1, e.account_email) && insert.bind_text(2, e.folder) &&
            insert.bind_int64(3, e.uid_validity) && insert.bind_int64(4, e.uid) && insert.bind_text(5, e.kind) &&
            insert.bind_text(6, e.address) && insert.bind_text(7, e.detail) &&
            (e.message_id_header.isEmpty() ? insert.bind_null(8) : insert.bind_text(8, e.message_id_header)) &&
            insert.bind_text(9, e.found_at.isEmpty() ? now_text() : e.found_at) &&
            insert.step() == SqliteStatement::Step::Done) {
            // With OR IGNORE the step ends in Done for a duplicate too, so only the number of
            // changed rows tells whether something was inserted. The answer is returned only after
            // the commit succeeded.
            const bool inserted = session.db().changes() > 0;
            if (session.commit())
                return inserted;
        }
    }
    qCWarning(lcJournal) << "mailbox event not recorded in" << db_path << ':' << session.error();
    return std::nullopt;
}

// Compares just the four columns of the table's UNIQUE key, so the other fields of the event may
// be empty.
std::optional<bool> mailbox_event_exists(const QString& db_path, const MailboxEvent& e) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (!session.is_ready())
        return std::nullopt;
    SqliteStatement select(session.db(), "SELECT 1 FROM mailbox_events WHERE account_email = ?1 AND folder = ?2 "
                                         "AND uid_validity = ?3 AND uid = ?4");
    if (!select.is_prepared() || !select.bind_text(1, e.account_email) || !select.bind_text(2, e.folder) ||
        !select.bind_int64(3, e.uid_validity) || !select.bind_int64(4, e.uid))
        return std::nullopt;
    switch (select.step()) {
    case SqliteStatement::Step::Row:
        return true;
    case SqliteStatement::Step::Done:
        return false;
    case SqliteStatement::Step::Error:
        break;
    }
    return std::nullopt;
}

// Newest first by order of storing, not by found_at. A limit of 0 gives an empty list, and SQLite
// reads a negative one as no limit.
std::optional<std::vector<MailboxEvent>> mailbox_events(const QString& db_path, int limit) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (!session.is_ready())
        return std::nullopt;
    SqliteStatement select(session.db(),
                           "SELECT account_email, folder, uid_validity, uid, kind, address, detail, "
                           "message_id_header, found_at FROM mailbox_events ORDER BY event_id DESC LIMIT ?1");
    if (!select.is_prepared() || !select.bind_int64(1, limit))
        return std::nullopt;
    std::vector<MailboxEvent> events;
    for (;;) {
        switch (select.step()) {
        case SqliteStatement::Step::Row:
            // The values are positional and must keep the order of the SELECT. A NULL Message-ID
            // comes back as an empty text, the reverse of what storing does.
            events.push_back({select.column_text(0).value_or(QString()), select.column_text(1).value_or(QString()),
                              as_int(select.column_text(2)), as_int(select.column_text(3)),
                              select.column_text(4).value_or(QString()), select.column_text(5).value_or(QString()),
                              select.column_text(6).value_or(QString()), select.column_text(7).value_or(QString()),
                              select.column_text(8).value_or(QString())});
            break;
        case SqliteStatement::Step::Done:
            session.commit();
            return events;
        // An error halfway gives up the events read so far, so a returned list is never cut short
        // by a failure.
        case SqliteStatement::Step::Error:
            return std::nullopt;
        }
    }
}

std::optional<QString> recipient_of_message_id(const QString& db_path, const QString& account_email,
                                               const QString& message_id_header) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (!session.is_ready() || message_id_header.isEmpty())
        return std::nullopt;
    // Should several attempts of the account carry the same Message-ID, the one recorded last
    // decides.
    SqliteStatement select(session.db(), "SELECT to_addr FROM send_attempts WHERE message_id_header = ?1 "
                                         "AND account_email = ?2 ORDER BY attempt_id DESC LIMIT 1");
    if (!select.is_prepared() || !select.bind_text(1, message_id_header) || !select.bind_text(2, account_email) ||
        select.step() != SqliteStatement::Step::Row)
        return std::nullopt;
    return select.column_text(0);
}

// False also when the journal cannot be read or the address is empty, so it does not prove that
// nothing was sent. The address is compared exactly, capitals included.
bool was_sent_to(const QString& db_path, const QString& account_email, const QString& address) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (!session.is_ready() || address.isEmpty())
        return false;
    // Only accepted attempts count; one that is pending, refused or unknown does not make the
    // address a recipient.
    SqliteStatement select(session.db(), "SELECT 1 FROM send_attempts WHERE to_addr = ?1 AND account_email = ?2 "
                                         "AND state = 'accepted' LIMIT 1");
    return select.is_prepared() && select.bind_text(1, address) && select.bind_text(2, account_email) &&
           select.step() == SqliteStatement::Step::Row;
}

std::optional<BounceFigures> bounce_figures(const QString& db_path, const QString& account_email,
                                            const QDateTime& since) {
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (!session.is_ready())
        return std::nullopt;
    // Put into the form the tables store, so comparing as text compares by time. The starting
    // second itself is included.
    const QString from = journal_time_text(since);
    // An attempt without a completion time is left out, since a comparison with NULL is not true.
    // Sends are dated by completion and bounces by when they were found, so a bounce in the period
    // may belong to a send from before it. Both counts come from one transaction.
    SqliteStatement accepted(session.db(), "SELECT COUNT(*) FROM send_attempts WHERE account_email = ?1 AND "
                                           "state = 'accepted' AND completed_at >= ?2");
    SqliteStatement bounced(session.db(), "SELECT COUNT(*) FROM mailbox_events WHERE account_email = ?1 AND "
                                          "kind = 'hard_bounce' AND found_at >= ?2");
    if (!accepted.is_prepared() || !bounced.is_prepared() || !accepted.bind_text(1, account_email) ||
        !accepted.bind_text(2, from) || !bounced.bind_text(1, account_email) || !bounced.bind_text(2, from) ||
        accepted.step() != SqliteStatement::Step::Row || bounced.step() != SqliteStatement::Step::Row)
        return std::nullopt;
    return BounceFigures{static_cast<int>(as_int(accepted.column_text(0))),
                         static_cast<int>(as_int(bounced.column_text(0)))};
}

} // namespace send_journal
