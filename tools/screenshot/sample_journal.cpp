#include "tools/screenshot/sample_journal.h"

#include "send_journal/send_journal.h"
#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"
#include "send_journal/sqlite_transaction.h"

#include <QFile>

namespace zorodi {

bool write_sample_journal(const QString& journal_path, const QString& queue_path, const QStringList& accounts,
                          const QDateTime& now) {
    // The journal's own code makes the file and its schema; the month before today is written straight in.
    if (!send_journal::latest_attempt_state(journal_path, QStringLiteral("none"), queue_path).has_value() &&
        !QFile::exists(journal_path))
        return false;
    send_journal::SqliteDb db(journal_path, 10'000);
    send_journal::SqliteTransaction transaction(db, send_journal::SqliteTransaction::Kind::Immediate);
    send_journal::SqliteStatement insert(
        db, "INSERT INTO send_attempts (message_id, queue_path, account_email, to_addr, subject_snapshot, "
            "body_snapshot, state, result_message, dispatched_at, completed_at) "
            "VALUES (?1, ?2, ?3, ?4, 'Quick idea', 'Hi there', ?5, 'sample', ?6, ?6)");
    if (!transaction.is_active() || !insert.is_prepared())
        return false;
    int n = 0;
    for (int day = 29; day >= 1; --day) {
        const QDateTime morning(now.date().addDays(-day), QTime(9, 0));
        // A slow start that grows as the domains warm up, with a few refusals and one bad day.
        const int sends = 6 + (29 - day) / 2 + (day % 3);
        for (int i = 0; i < sends; ++i) {
            const QString account = accounts.at((i + day) % accounts.size());
            const char* state = "accepted";
            if ((i + day) % 13 == 0)
                state = "recipient_permanent";
            else if (day == 11 && i < 4)
                state = "account_error";
            else if ((i * 7 + day) % 41 == 0)
                state = "unknown";
            insert.reset();
            const QString at = morning.addSecs(i * 1700).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
            if (!insert.bind_text(1, send_journal::new_message_id()) || !insert.bind_text(2, queue_path) ||
                !insert.bind_text(3, account) ||
                !insert.bind_text(4, QStringLiteral("lead%1@example.com").arg(++n)) ||
                !insert.bind_text(5, QString::fromLatin1(state)) || !insert.bind_text(6, at) ||
                insert.step() != send_journal::SqliteStatement::Step::Done)
                return false;
        }
    }
    return transaction.commit();
}

} // namespace zorodi
