#include "send_journal/journal_session.h"

#include "send_journal/journal_logging.h"
#include "send_journal/journal_schema.h"

namespace send_journal {

QString journal_time_text(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QString now_text() {
    return journal_time_text(QDateTime::currentDateTime());
}

JournalSession::JournalSession(const QString& db_path, SqliteTransaction::Kind kind, int busy_timeout_ms)
    : db_(db_path, busy_timeout_ms) {
    if (!db_.is_open())
        return;
    transaction_.emplace(db_, kind);
    ready_ = transaction_->is_active() && ensure_journal_tables(db_);
    if (ready_ && !upgrade_journal(db_)) {
        qCWarning(lcJournal) << "journal" << db_path << "could not be brought up to date:" << db_.error();
        // A reader still sees every attempt an older build wrote; a writer needs the columns it writes.
        ready_ = kind == SqliteTransaction::Kind::Deferred;
    }
}

} // namespace send_journal
