/*
 * Fills a journal with made-up history counted back from now. One function inserts a month of
 * finished send attempts through a direct SQL statement inside a single transaction; the other
 * hands mailbox findings one at a time to record_mailbox_event(). Counts, accounts and states of
 * the sends come from arithmetic on the day and the index, not from chance, so the same day and
 * account list give the same picture. Both stop and return false at the first write that fails.
 */
#include "tools/screenshot/sample_journal.h"

#include "send_journal/mailbox_journal.h"
#include "send_journal/send_journal.h"
#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"
#include "send_journal/sqlite_transaction.h"

#include <QFile>

#include <algorithm>

namespace zorodi {

bool write_sample_journal(const QString& journal_path, const QString& queue_path, const QStringList& accounts,
                          const QDateTime& now) {
    // The journal's own code makes the file and its schema; the month before today is written straight in.
    if (!send_journal::latest_attempt_state(journal_path, QStringLiteral("none"), queue_path).has_value() &&
        !QFile::exists(journal_path))
        return false;
    send_journal::SqliteDb db(journal_path, 10'000);
    // An immediate transaction takes SQLite's write lock at the start, and one transaction around
    // the whole month spares a commit per row.
    send_journal::SqliteTransaction transaction(db, send_journal::SqliteTransaction::Kind::Immediate);
    // Prepared once and run again for each row. ?6 fills both dispatched_at and completed_at, so a
    // sample attempt starts and ends at the same moment.
    send_journal::SqliteStatement insert(
        db, "INSERT INTO send_attempts (message_id, queue_path, account_email, to_addr, subject_snapshot, "
            "body_snapshot, state, result_message, dispatched_at, completed_at) "
            "VALUES (?1, ?2, ?3, ?4, 'Quick idea', 'Hi there', ?5, 'sample', ?6, ?6)");
    if (!transaction.is_active() || !insert.is_prepared())
        return false;
    int n = 0;
    // Runs from the oldest day to yesterday; today gets no sends.
    for (int day = 29; day >= 1; --day) {
        const QDateTime morning(now.date().addDays(-day), QTime(9, 0));
        // A slow start that grows as the domains warm up, with a few refusals and one bad day.
        const int sends = 6 + (29 - day) / 2 + (day % 3);
        for (int i = 0; i < sends; ++i) {
            // The list must not be empty, since its size is the divisor. Adding the day changes
            // which account sends first each morning.
            const QString account = accounts.at((i + day) % accounts.size());
            const char* state = "accepted";
            // The first matching test wins. On day 11, i = 2 makes 13 and is a
            // recipient_permanent, so the bad day's account_error falls on i = 0, 1 and 3.
            if ((i + day) % 13 == 0)
                state = "recipient_permanent";
            else if (day == 11 && i < 4)
                state = "account_error";
            else if ((i * 7 + day) % 41 == 0)
                state = "unknown";
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
            // Sends are 1700 seconds apart from 09:00. The busiest days have 21, so the last one
            // falls at 18:26:40, still on the same date.
            const QString at = morning.addSecs(i * 1700).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
            // n runs on across the days, so no two rows share a recipient address.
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

bool write_sample_mailbox_events(const QString& journal_path, const QString& account, const QDateTime& now) {
    struct Sample {
        // hours_ago counts only when days_ago is 0; the other rows get a fixed time of day.
        int days_ago;
        int hours_ago;
        const char* kind;
        const char* address;
        const char* detail;
    };
    // Oldest first, as the scans would have stored them.
    const Sample samples[] = {
        {6, 0, "hard_bounce", "info@brightfold-old.ng",
         "5.1.1 550 5.1.1 <info@brightfold-old.ng>: user unknown"},
        {5, 0, "reply", "priya@lumenworks.com", "Re: Quick idea for Lumenworks' onboarding emails"},
        {4, 0, "auto_reply", "j.weber@alpenpost.de",
         "Abwesenheitsnotiz: Following up on your spring catalogue"},
        {3, 0, "soft_bounce", "mei.chen@harborline.io", "4.2.2 452 4.2.2 mailbox full"},
        {2, 0, "unsubscribe", "owen@pricefarm.co.uk", "unsubscribe"},
        {1, 0, "reply", "liam@oconnor-legal.ie", "Re: Client intake without the paperwork"},
        {0, 3, "hard_bounce", "emma@laurent-atelier", "5.1.2 550 5.1.2 Host unknown: laurent-atelier"},
        {0, 2, "auto_reply", "sofia.rossi@vitaverde.it", "Out of office until Monday"},
        {0, 1, "reply", "tomas@ortega-build.es", "Re: A shorter path from quote to signed contract"},
    };
    // IMAP tells messages apart by folder, UIDVALIDITY and UID. The first two are the same for all
    // samples, so each needs its own uid, starting at 101.
    std::int64_t uid = 100;
    for (const Sample& sample : samples) {
        send_journal::MailboxEvent e;
        e.account_email = account;
        e.folder = QStringLiteral("INBOX");
        e.uid_validity = 1;
        e.uid = ++uid;
        e.kind = QString::fromLatin1(sample.kind);
        e.address = QString::fromUtf8(sample.address);
        e.detail = QString::fromUtf8(sample.detail);
        // Today's are from the hours before now (never before midnight), the others from late morning.
        QDateTime at(now.date().addDays(-sample.days_ago), QTime(11, 20));
        // At 01:30, three hours ago would be 22:30 yesterday; the maximum lifts it to 00:00, so
        // the event still counts as today's.
        if (sample.days_ago == 0)
            at = std::max(now.addSecs(-3600 * sample.hours_ago), QDateTime(now.date(), QTime(0, 0)));
        e.found_at = at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        if (!send_journal::record_mailbox_event(journal_path, e))
            return false;
    }
    return true;
}

} // namespace zorodi
