// The journal's mailbox tables: cursors per folder, events stored once, and the lookups a scan makes.
#include "send_journal/mailbox_journal.h"
#include "send_journal/send_journal.h"
#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace send_journal;

namespace {

const QString QUEUE = QStringLiteral("/home/user/outreach/contacts.csv");
const QString ACCOUNT = QStringLiteral("alice@example.com");

// Account, folder and UID validity are fixed, so two calls with one uid describe the same message.
// found_at is left unset, for the journal to fill in.
MailboxEvent mailbox_event(std::int64_t uid, const QString& kind = QStringLiteral("hard_bounce"),
                   const QString& address = QStringLiteral("bob@example.org")) {
    MailboxEvent e;
    e.account_email = ACCOUNT;
    e.folder = QStringLiteral("INBOX");
    e.uid_validity = 42;
    e.uid = uid;
    e.kind = kind;
    e.address = address;
    e.detail = QStringLiteral("5.1.1 user unknown");
    return e;
}

} // namespace

class TestMailboxJournal : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString db_;

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        db_ = dir_->filePath(QStringLiteral("send_journal.sqlite3"));
    }

    void cursor_is_kept_per_folder() {
        QVERIFY(!read_mailbox_cursor(db_, ACCOUNT, QStringLiteral("INBOX")));
        QVERIFY(save_mailbox_cursor(db_, ACCOUNT, QStringLiteral("INBOX"), {42, 11}));
        QVERIFY(save_mailbox_cursor(db_, ACCOUNT, QStringLiteral("Junk"), {7, 3}));
        // A second save for one folder replaces the first, 11 giving way to 15, and leaves Junk at
        // 3.
        QVERIFY(save_mailbox_cursor(db_, ACCOUNT, QStringLiteral("INBOX"), {42, 15}));
        const auto inbox = read_mailbox_cursor(db_, ACCOUNT, QStringLiteral("INBOX"));
        QVERIFY(inbox);
        QCOMPARE(inbox->uid_validity, 42);
        QCOMPARE(inbox->next_uid, 15);
        QCOMPARE(read_mailbox_cursor(db_, ACCOUNT, QStringLiteral("Junk"))->next_uid, 3);
        QVERIFY(!read_mailbox_cursor(db_, QStringLiteral("other@example.com"), QStringLiteral("INBOX")));
    }

    // A rescan finds the same messages again and changes nothing.
    void an_event_is_stored_once() {
        // true means stored, false means the message was already there; an answer without a value
        // would match neither.
        QCOMPARE(record_mailbox_event(db_, mailbox_event(5)), std::optional(true));
        QCOMPARE(record_mailbox_event(db_, mailbox_event(5)), std::optional(false));
        QCOMPARE(record_mailbox_event(db_, mailbox_event(6, QStringLiteral("reply"))), std::optional(true));
        // In IMAP a UID identifies a message only together with the folder's UIDVALIDITY, so uid 5
        // under 43 is a new event next to uid 5 under 42.
        MailboxEvent other_validity = mailbox_event(5);
        other_validity.uid_validity = 43;
        QCOMPARE(record_mailbox_event(db_, other_validity), std::optional(true));
        const auto events = mailbox_events(db_);
        QVERIFY(events);
        // uid 5 and 6 under 42, and 5 under 43; the repeat added no row.
        QCOMPARE(events->size(), std::size_t(3));
        QCOMPARE(events->front().uid_validity, 43); // newest first
        QCOMPARE(events->back().kind, QStringLiteral("hard_bounce"));
        // The helper left this unset, so the time was filled in on recording.
        QVERIFY(!events->back().found_at.isEmpty());
    }

    void lookups_of_what_was_sent() {
        // The last argument is the Message-ID header value that recipient_of_message_id searches
        // by, apart from the "id1" given first.
        const auto first = begin_attempt(db_, QStringLiteral("id1"), QUEUE, ACCOUNT, QStringLiteral("bob@example.org"),
                                         QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("abc@example.com"));
        QVERIFY(first && complete_attempt(db_, *first, JournalState::Accepted, QStringLiteral("ok")));
        const auto refused = begin_attempt(db_, QStringLiteral("id2"), QUEUE, ACCOUNT, QStringLiteral("carol@example.org"),
                                           QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("def@example.com"));
        QVERIFY(refused && complete_attempt(db_, *refused, JournalState::RecipientPermanent, QStringLiteral("550")));

        QCOMPARE(recipient_of_message_id(db_, ACCOUNT, QStringLiteral("abc@example.com")),
                 std::optional(QStringLiteral("bob@example.org")));
        // The id exists, but under another account: both must match, so one mailbox does not name
        // another's recipients.
        QVERIFY(!recipient_of_message_id(db_, QStringLiteral("other@example.com"), QStringLiteral("abc@example.com")));
        QVERIFY(!recipient_of_message_id(db_, ACCOUNT, QStringLiteral("nope@example.com")));
        QVERIFY(was_sent_to(db_, ACCOUNT, QStringLiteral("bob@example.org")));
        QVERIFY(!was_sent_to(db_, ACCOUNT, QStringLiteral("carol@example.org"))); // never accepted
        QVERIFY(!was_sent_to(db_, QStringLiteral("other@example.com"), QStringLiteral("bob@example.org")));

        // The two events need different uids, or the second would be dropped as a repeat; the soft
        // bounce must stay out of hard_bounces below.
        QVERIFY(record_mailbox_event(db_, mailbox_event(1)));
        QVERIFY(record_mailbox_event(db_, mailbox_event(2, QStringLiteral("soft_bounce"))));
        const auto figures = bounce_figures(db_, ACCOUNT, QDateTime::currentDateTime().addDays(-7));
        QVERIFY(figures);
        // Two attempts were made in the period; the refused one to carol is not counted.
        QCOMPARE(figures->accepted, 1);
        QCOMPARE(figures->hard_bounces, 1);
        // A start lying tomorrow leaves out the attempt just made, which shows that the time limit
        // is applied.
        const auto later = bounce_figures(db_, ACCOUNT, QDateTime::currentDateTime().addDays(1));
        QCOMPARE(later->accepted, 0);
    }

    // A journal from before mailbox reading gains the tables and keeps its attempts.
    void older_journal_gains_the_tables() {
        {
            // The inner block closes this connection before the journal functions open the file
            // themselves.
            SqliteDb old(db_, 1000);
            QVERIFY(old.exec("CREATE TABLE send_attempts (attempt_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "message_id TEXT NOT NULL, queue_path TEXT NOT NULL, account_email TEXT NOT "
                             "NULL, to_addr TEXT NOT NULL, subject_snapshot TEXT NOT NULL, body_snapshot "
                             "TEXT NOT NULL, state TEXT NOT NULL, result_message TEXT, dispatched_at TEXT "
                             "NOT NULL, completed_at TEXT, message_id_header TEXT)"));
            // The account and recipient are those was_sent_to asks for below, so the row shows
            // that old attempts survive the upgrade.
            QVERIFY(old.exec("INSERT INTO send_attempts (message_id, queue_path, account_email, to_addr, "
                             "subject_snapshot, body_snapshot, state, result_message, dispatched_at, "
                             "completed_at, message_id_header) VALUES ('old', 'q', 'alice@example.com', "
                             "'bob@example.org', 's', 'b', 'accepted', 'ok', '2026-01-02T03:04:05', "
                             "'2026-01-02T03:04:06', 'x@example.com')"));
            // SQLite keeps user_version in the file for the application's own use. Here 1 marks
            // the older layout, and the upgrade has to raise it to 2.
            QVERIFY(old.exec("PRAGMA user_version = 1"));
        }
        // An ordinary call does the upgrade: the mailbox tables do not exist until this one needs
        // them.
        QCOMPARE(record_mailbox_event(db_, mailbox_event(1)), std::optional(true));
        QVERIFY(was_sent_to(db_, ACCOUNT, QStringLiteral("bob@example.org")));
        SqliteDb db(db_, 1000);
        SqliteStatement version(db, "PRAGMA user_version");
        QVERIFY(version.step() == SqliteStatement::Step::Row);
        QCOMPARE(version.column_text(0), std::optional(QStringLiteral("2")));
    }
};

// The class with Q_OBJECT lives in a .cpp, so its moc output has to be included below; no GUI
// application is needed.
QTEST_GUILESS_MAIN(TestMailboxJournal)
#include "test_mailbox_journal.moc"
