/*
 * Checks the dashboard's figures against a journal in a temporary folder, set up afresh for each
 * test. fill_known_mix writes attempts with fixed dates, accounts, lists and states, and
 * dashboard_figures is then asked for a span of days ending on a given day, so the expected counts
 * can be worked out by hand from those rows. Further tests move one attempt through its states,
 * count mailbox events by day, and tell an empty journal from an unusable one. Rows can be
 * inserted directly only once the attempts table exists, so the mix starts with a call that
 * creates it.
 */
#include "send_journal/journal_dashboard.h"
#include "send_journal/mailbox_journal.h"
#include "send_journal/send_journal.h"
#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace send_journal;

namespace {

const QString LIST = QStringLiteral("/home/user/outreach/contacts.csv");
const QString OTHER_LIST = QStringLiteral("/home/user/outreach/spring.csv");
const QDate TODAY(2026, 3, 29); // the clocks went forward in much of Europe that night

OutcomeCounts counts(long long accepted, long long refused, long long errors, long long unknown) {
    return OutcomeCounts{accepted, refused, errors, unknown};
}

// An attempt as an earlier run left it, with its own dispatch time.
bool insert_attempt(const QString& db_path, const QString& dispatched_at, const QString& account,
                    const QString& state, const QString& list = LIST) {
    // begin_attempt takes no dispatch time, so past days need a direct insert. The table must
    // already exist, or the statement is not prepared and false comes back. The parameters run
    // list, account, state, time, unlike the function's own order.
    SqliteDb db(db_path, 1000);
    SqliteStatement insert(db, "INSERT INTO send_attempts (message_id, queue_path, account_email, to_addr, "
                               "subject_snapshot, body_snapshot, state, dispatched_at) "
                               "VALUES ('id', ?1, ?2, 'lead@example.org', 's', 'b', ?3, ?4)");
    return insert.is_prepared() && insert.bind_text(1, list) && insert.bind_text(2, account) &&
           insert.bind_text(3, state) && insert.bind_text(4, dispatched_at) &&
           insert.step() == SqliteStatement::Step::Done;
}

} // namespace

class TestJournalDashboard : public QObject {
    Q_OBJECT

private:
    // Replacing the pointer in init() deletes the previous folder with its journal, so no test
    // sees another's rows.
    std::unique_ptr<QTemporaryDir> dir_;
    QString db_;

    // A journal as an older build left it: the attempts table and nothing of the dashboard's.
    void fill_known_mix() {
        QVERIFY(!latest_attempt_state(db_, QStringLiteral("none"), LIST)); // creates the table
        const QString a = QStringLiteral("sales@alpha.example");
        // The capitals matter: per account the address is expected as written, per domain in lower
        // case.
        const QString b = QStringLiteral("team@Beta.Example");
        const QString c = QStringLiteral("hello@alpha.example");
        struct Row {
            const char* at;
            QString account;
            const char* state;
            QString list;
        };
        // Over all rows this makes 5 accepted, 2 refused, 1 error and 3 unknown. Both
        // recipient_permanent and recipient_temporary count as refused; pending, unknown and the
        // capitalised "Accepted" count as unknown, so state names are matched by exact case.
        const Row rows[] = {
            {"2026-03-29T00:00:00", a, "accepted", LIST},            // first second of today
            {"2026-03-29T02:30:00", a, "accepted", LIST},            // a wall time that never happened
            {"2026-03-29T23:59:59", b, "recipient_permanent", LIST}, // last second of today
            {"2026-03-29T10:00:00", b, "pending", OTHER_LIST},       // still out, or died: unknown
            {"2026-03-28T23:59:59", a, "account_error", LIST},       // yesterday
            {"2026-03-28T12:00:00", c, "recipient_temporary", LIST},
            {"2026-03-23T08:00:00", b, "unknown", OTHER_LIST},       // the first day of the last 7
            {"2026-03-22T23:59:59", a, "accepted", LIST},            // a day before them
            {"2026-02-28T09:00:00", a, "accepted", LIST},            // the first day of 30
            {"2026-02-27T09:00:00", c, "accepted", OTHER_LIST},      // outside the 30 days
            {"2025-12-31T23:00:00", a, "Accepted", LIST},            // a state no version writes: unknown
        };
        for (const Row& row : rows)
            QVERIFY(insert_attempt(db_, QString::fromLatin1(row.at), row.account, QString::fromLatin1(row.state),
                                   row.list));
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        db_ = dir_->filePath(QStringLiteral("send_journal.sqlite3"));
    }

    void figures_of_a_known_mix_by_day_account_domain_and_list() {
        fill_known_mix();
        const auto figures = dashboard_figures(db_, DashboardRange{TODAY, 30, LIST});
        QVERIFY(figures);

        QCOMPARE(figures->days.size(), size_t(30));
        QCOMPARE(figures->days.front().day, QDate(2026, 2, 28));
        QCOMPARE(figures->days.back().day, TODAY);
        QCOMPARE(figures->days.front().counts, counts(1, 0, 0, 0));
        // Day i is 28 February plus i: 2026 has no 29 February, so index 1 is 1 March and index 22
        // is 22 March.
        QCOMPARE(figures->days[22].day, QDate(2026, 3, 22));
        QCOMPARE(figures->days[22].counts, counts(1, 0, 0, 0));
        QCOMPARE(figures->days[23].counts, counts(0, 0, 0, 1));
        // 24 March has no attempts and still gets its entry, with zeros, so later positions do not
        // shift.
        QCOMPARE(figures->days[24].counts, counts(0, 0, 0, 0));
        QCOMPARE(figures->days[28].counts, counts(0, 1, 1, 0));
        QCOMPARE(figures->days[29].counts, counts(2, 1, 0, 1));

        const std::vector<AccountFigures> today{
            {QStringLiteral("sales@alpha.example"), counts(2, 0, 0, 0)},
            {QStringLiteral("team@Beta.Example"), counts(0, 1, 0, 1)},
        };
        QCOMPARE(figures->accounts_today, today);
        // The seven days run from 23 to 29 March. alpha.example joins two accounts: sales@ brings
        // 2 accepted and 1 error, hello@ the 1 refusal.
        const std::vector<DomainFigures> week{
            {QStringLiteral("alpha.example"), counts(2, 1, 1, 0)},
            {QStringLiteral("beta.example"), counts(0, 1, 0, 2)},
        };
        QCOMPARE(figures->domains_week, week);
        QCOMPARE(figures->last_7_days, counts(2, 2, 1, 2));
        // Not limited to the 30 days: its 1 unknown is the row from December 2025.
        QCOMPARE(figures->this_list, counts(4, 2, 1, 1));
        QCOMPARE(figures->all_time, counts(5, 2, 1, 3));
        // With no mailbox event recorded the answer is no value at all, not 30 days of zeros.
        QCOMPARE(figures->mailbox_days, std::nullopt);

        const auto week_only = dashboard_figures(db_, DashboardRange{TODAY, 7, OTHER_LIST});
        QVERIFY(week_only);
        QCOMPARE(week_only->days.size(), size_t(7));
        QCOMPARE(week_only->days.front().day, QDate(2026, 3, 23));
        // The accepted row of 27 February counts although it lies outside these 7 days; the two
        // unknown are the pending row and the one of 23 March.
        QCOMPARE(week_only->this_list, counts(1, 0, 0, 2));
        QCOMPARE(week_only->all_time, figures->all_time);
    }

    // After the first read the totals follow every write, whoever makes it, and a completed attempt moves
    // from unknown to its outcome instead of counting twice.
    void later_attempts_are_counted_as_they_are_written() {
        fill_known_mix();
        // begin_attempt takes no time, so this test asks for the real date. The checks compare
        // with `before` instead of fixed numbers, so rows of the mix that fall on that date do no
        // harm.
        const QDate today = QDate::currentDate();
        const auto before = dashboard_figures(db_, DashboardRange{today, 1, LIST});
        QVERIFY(before);

        const auto attempt = begin_attempt(db_, QStringLiteral("id9"), LIST, QStringLiteral("new@gamma.example"),
                                           QStringLiteral("lead@example.org"), QStringLiteral("s"),
                                           QStringLiteral("b"));
        QVERIFY(attempt);
        auto now = dashboard_figures(db_, DashboardRange{today, 1, LIST});
        QVERIFY(now);
        QCOMPARE(now->days.back().counts.unknown, before->days.back().counts.unknown + 1);

        QVERIFY(complete_attempt(db_, *attempt, JournalState::Accepted, QStringLiteral("250 ok")));
        now = dashboard_figures(db_, DashboardRange{today, 1, LIST});
        QVERIFY(now);
        // Built from `before`, so unknown must have dropped back: from 0 accepted and 0 unknown
        // the day goes to 0 and 1 at the start, then to 1 and 0.
        OutcomeCounts expected = before->days.back().counts;
        ++expected.accepted;
        QCOMPARE(now->days.back().counts, expected);
        QCOMPARE(now->all_time.total(), before->all_time.total() + 1);
        QCOMPARE(now->this_list.accepted, before->this_list.accepted + 1);

        // A second completion replaces the first outcome, so accepted has to fall by one as errors
        // rises.
        QVERIFY(complete_attempt(db_, *attempt, JournalState::AccountError, QStringLiteral("535 no")));
        now = dashboard_figures(db_, DashboardRange{today, 1, LIST});
        QVERIFY(now);
        --expected.accepted;
        ++expected.errors;
        QCOMPARE(now->days.back().counts, expected);

        // A row written straight into the file, as another copy of the program would.
        QVERIFY(insert_attempt(db_, today.toString(Qt::ISODate) + QStringLiteral("T12:00:00"),
                               QStringLiteral("new@gamma.example"), QStringLiteral("accepted")));
        now = dashboard_figures(db_, DashboardRange{today, 1, LIST});
        QVERIFY(now);
        ++expected.accepted;
        QCOMPARE(now->days.back().counts, expected);
    }

    // Replies and bounces by the day they were found; automatic replies and unsubscribe mails are neither.
    void mailbox_events_by_day() {
        fill_known_mix();
        QCOMPARE(dashboard_figures(db_, DashboardRange{TODAY, 7, LIST})->mailbox_days, std::nullopt);
        // Before the first event the two functions differ: a single day comes back as zeros where
        // the dashboard gives no value. The fields run day, replies, bounces.
        QCOMPARE(mailbox_day_figures(db_, TODAY), (MailboxDayFigures{TODAY, 0, 0}));
        struct Event {
            const char* kind;
            const char* found_at;
        };
        const Event events[] = {
            {"reply", "2026-03-29T00:00:00"},       {"reply", "2026-03-29T23:59:59"},
            {"hard_bounce", "2026-03-29T08:00:00"}, {"soft_bounce", "2026-03-28T23:59:59"},
            {"auto_reply", "2026-03-29T09:00:00"},  {"unsubscribe", "2026-03-29T09:30:00"},
            {"reply", "2026-03-22T12:00:00"}, // before the seven days
            {"reply", "2026-03-30T00:00:00"}, // after today
        };
        std::int64_t uid = 0;
        for (const Event& event : events) {
            MailboxEvent e;
            e.account_email = QStringLiteral("sales@alpha.example");
            e.folder = QStringLiteral("INBOX");
            e.uid_validity = 7;
            // A uid of its own for each event keeps it from being taken as one already stored,
            // which would return false.
            e.uid = ++uid;
            e.kind = QString::fromLatin1(event.kind);
            e.address = QStringLiteral("lead@example.org");
            e.found_at = QString::fromLatin1(event.found_at);
            QCOMPARE(record_mailbox_event(db_, e), std::optional(true));
        }
        const auto figures = dashboard_figures(db_, DashboardRange{TODAY, 7, LIST});
        QVERIFY(figures && figures->mailbox_days);
        const std::vector<MailboxDayFigures>& days = *figures->mailbox_days;
        QCOMPARE(days.size(), size_t(7));
        QCOMPARE(days.front().day, QDate(2026, 3, 23));
        QCOMPARE(days[5], (MailboxDayFigures{QDate(2026, 3, 28), 0, 1}));
        // Two replies, at the first and last second of the day, and one hard bounce; the automatic
        // reply and the unsubscribe mail add nothing. The day before, the soft bounce counted like
        // a hard one.
        QCOMPARE(days[6], (MailboxDayFigures{TODAY, 2, 1}));
        QCOMPARE(days[0], (MailboxDayFigures{QDate(2026, 3, 23), 0, 0}));
        // One day alone, as the results panel asks for today's, counts the same.
        QCOMPARE(mailbox_day_figures(db_, TODAY), days[6]);
        QCOMPARE(mailbox_day_figures(db_, QDate(2026, 3, 28)), days[5]);
    }

    void a_new_journal_has_empty_figures() {
        // No file exists yet; that is a journal without attempts, not a failure, so figures come
        // back with zeros for the full span.
        const auto figures = dashboard_figures(db_, DashboardRange{TODAY, 90, LIST});
        QVERIFY(figures);
        QCOMPARE(figures->days.size(), size_t(90));
        QCOMPARE(figures->all_time, OutcomeCounts{});
        QVERIFY(figures->accounts_today.empty());
    }

    void an_unreadable_journal_gives_no_figures() {
        QFile junk(db_);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // These bytes lack the header of an SQLite database, so the file exists but cannot be read
        // as one. close() flushes them before the journal code looks.
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        QCOMPARE(dashboard_figures(db_, DashboardRange{TODAY, 30, LIST}).has_value(), false);
        QCOMPARE(mailbox_day_figures(db_, TODAY).has_value(), false);
        // SQLite can create a missing file but not its missing folder.
        QCOMPARE(dashboard_figures(dir_->filePath(QStringLiteral("missing/folder/journal.sqlite3")),
                                   DashboardRange{TODAY, 30, LIST})
                     .has_value(),
                 false);
    }
};

QTEST_GUILESS_MAIN(TestJournalDashboard)
#include "test_journal_dashboard.moc"
