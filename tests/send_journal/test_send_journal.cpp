/*
 * Runs the journal of send attempts through its public functions, then reads the SQLite file
 * directly to see what was really stored. init() gives every test an empty temporary folder, and
 * the journal functions receive the database path on each call, so the file is the only state that
 * the steps of a test share. The usual path is begin_attempt, which adds a pending row and returns
 * its id, then complete_attempt with that id, then a lookup or a raw query whose rows are compared
 * as text. Other tests first put an older, broken or locked file in place and check what the same
 * calls answer.
 */
#include "send_journal/send_journal.h"
#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"

#include "tests/support/temp_data_folder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace send_journal;

namespace {

// The INSERT in older_journal_opens_and_gains_the_column spells this path out again inside its SQL
// text. Change both together, or the lookup of 'old' under QUEUE finds no row.
const QString QUEUE = QStringLiteral("/home/user/outreach/contacts.csv");
// Whole seconds, with neither a fraction nor a zone. The fixed width is what lets timestamps be
// compared as plain text further down.
const QRegularExpression SECOND_TIMESTAMP(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));

// Every result row of a query on its own connection, columns joined by '|', SQL NULL shown as "NULL".
QStringList query(const QString& db_path, const char* sql) {
    // The connection belongs to this call alone, so the rows seen are those already committed to
    // the file, not changes still open on another connection.
    SqliteDb db(db_path, 1000);
    SqliteStatement statement(db, sql);
    QStringList result;
    // A failed open or an SQL mistake comes back as one row that starts with ERROR. The caller's
    // comparison then fails and prints the reason, where an empty list could pass for "no rows".
    if (!statement.is_prepared())
        return {QStringLiteral("ERROR ") + db.error()};
    // Stops at the first step that yields no row, so a query without matches gives an empty list.
    while (statement.step() == SqliteStatement::Step::Row) {
        QStringList columns;
        // Spelling NULL out keeps it apart from empty text: a pending row without a result ends in
        // "pending|NULL", one with an empty result would end in "pending|".
        for (int i = 0; i < statement.column_count(); ++i)
            columns << statement.column_text(i).value_or(QStringLiteral("NULL"));
        result << columns.join(u'|');
    }
    return result;
}

// One attempt for the key that ends in `state` ("pending": never completed).
bool record_attempt(const QString& db_path, const QString& message_id, const QString& queue_path,
                    const QString& state) {
    const auto attempt_id = begin_attempt(
        db_path, message_id, queue_path, QStringLiteral("sender@example.com"),
        QStringLiteral("lead@example.org"), QStringLiteral("Hello"), QStringLiteral("Body\n-- footer"));
    if (!attempt_id)
        return false;
    // "pending" must stop at the left side of the ||, because complete_attempt throws
    // std::invalid_argument for a state that is not terminal. Any other value has to be a terminal
    // state for the same reason.
    return state == u"pending" || complete_attempt(db_path, *attempt_id, state, QStringLiteral("reason"));
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. The tests do not depend on one another or on their order.
class TestSendJournal : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init() can replace it. QTemporaryDir deletes its folder when
    // destroyed, which removes the previous test's database along with it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Only a path: the file does not exist until some operation creates it, and
    // missing_journal_is_created_by_any_operation depends on that.
    QString db_;

private slots:
    // Called before each test function and again before each data row. Every run therefore starts
    // without a journal and attempt ids begin at 1, which is why tests can use literal ids such as
    // 1 and 2.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        db_ = dir_->filePath(QStringLiteral("send_journal.sqlite3"));
    }

    void new_message_id_is_random_v4_hex() {
        const QString a = new_message_id();
        const QString b = new_message_id();
        // The groups add up to 32 digits: 12, the version digit 4, 3 more, a variant digit from 8
        // to b, then 15. Dashes and capitals are not accepted.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"))
                     .match(a)
                     .hasMatch(),
                 qPrintable(a));
        QVERIFY(a != b);
    }

    void attempt_is_recorded_then_completed() {
        // Local time in the journal's own format, taken before the first write. Together with
        // `after` it brackets both stored timestamps.
        const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        // The capitals in the sender, the umlauts and the CRLF are there to show that the
        // snapshots are stored exactly as given, without lower-casing or line-ending conversion.
        const auto first =
            begin_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("Sender@Example.com"),
                          QStringLiteral("lead@example.org"), QStringLiteral("Grüße, Ada"),
                          QStringLiteral("Body\r\nline 2"));
        QVERIFY(first);
        // Read from a second connection before the attempt is completed, so the pending row must
        // already be committed when begin_attempt returns.
        const QStringList pending = query(db_, "SELECT message_id, queue_path, account_email, to_addr, "
                                               "subject_snapshot, body_snapshot, state, result_message, "
                                               "completed_at FROM send_attempts");
        QCOMPARE(pending,
                 QStringList{QStringLiteral("id1|") + QUEUE +
                             QStringLiteral("|Sender@Example.com|lead@example.org|Grüße, Ada|Body\r\n"
                                            "line 2|pending|NULL|NULL")});

        QVERIFY(complete_attempt(db_, *first, QStringLiteral("recipient_permanent"),
                                 QStringLiteral("550 no such user")));
        const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        const QStringList done = query(db_, "SELECT state, result_message, dispatched_at, completed_at "
                                            "FROM send_attempts");
        QCOMPARE(done.size(), 1);
        // Works because none of the four values contains a '|'. Index 0 is the state, 1 the
        // message, 2 the dispatch time and 3 the completion time.
        const QStringList fields = done.first().split(u'|');
        QCOMPARE(fields.mid(0, 2),
                 (QStringList{QStringLiteral("recipient_permanent"), QStringLiteral("550 no such user")}));
        for (const QString& stamp : fields.mid(2)) {
            QVERIFY2(SECOND_TIMESTAMP.match(stamp).hasMatch(), qPrintable(stamp));
            // Text order equals time order for this format. Both bounds are inclusive because the
            // whole test usually finishes within one second, which makes all the stamps equal.
            QVERIFY(before <= stamp && stamp <= after);
        }

        const auto latest = latest_attempt_state(db_, QStringLiteral("id1"), QUEUE);
        QVERIFY(latest);
        QCOMPARE(latest->state, std::optional(JournalState::RecipientPermanent));
        QCOMPARE(latest->result_message, std::optional<QString>(QStringLiteral("550 no such user")));
        QCOMPARE(latest->completed_at, std::optional<QString>(fields.at(3)));
        QCOMPARE(latest->to_addr, QStringLiteral("lead@example.org"));

        // A second attempt for the same message and queue gets its own row with a higher id
        // instead of replacing the first. The four {} are null strings for columns declared NOT
        // NULL, so success also shows that they are not stored as SQL NULL.
        const auto second = begin_attempt(db_, QStringLiteral("id1"), QUEUE, {}, {}, {}, {});
        QVERIFY(second && *second > *first);
    }

    // The Message-ID goes in with the pending record, before any server is contacted.
    void message_id_header_is_kept_with_the_attempt() {
        // The last argument is optional. Left out, as for id2 below, it is stored as NULL and not
        // as empty text, so "no header known" stays recognisable.
        QVERIFY(begin_attempt(db_, QStringLiteral("id1"), QUEUE, {}, {}, {}, {},
                              QStringLiteral("0123abcd@example.com")));
        QVERIFY(begin_attempt(db_, QStringLiteral("id2"), QUEUE, {}, {}, {}, {}));
        QCOMPARE(query(db_, "SELECT message_id, message_id_header, state FROM send_attempts"),
                 (QStringList{QStringLiteral("id1|0123abcd@example.com|pending"),
                              QStringLiteral("id2|NULL|pending")}));
    }

    // A journal written before the Message-ID was kept: every operation opens it, its attempts keep counting,
    // and it gains the column once.
    void older_journal_opens_and_gains_the_column_data() {
        // Because init() runs for each row, each of the three operations gets an untouched old
        // file and has to do the upgrade itself.
        QTest::addColumn<QString>("first"); // the operation that meets the old file first
        QTest::newRow("a lookup") << QStringLiteral("lookup");
        QTest::newRow("a new attempt") << QStringLiteral("begin");
        QTest::newRow("an outcome") << QStringLiteral("complete");
    }
    void older_journal_opens_and_gains_the_column() {
        QFETCH(QString, first);
        {
            // The inner block closes this connection before the journal functions open the file.
            // The table lacks message_id_header, and user_version keeps SQLite's default of 0.
            SqliteDb old(db_, 1000);
            QVERIFY(old.exec("CREATE TABLE send_attempts (attempt_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "message_id TEXT NOT NULL, queue_path TEXT NOT NULL, account_email TEXT NOT "
                             "NULL, to_addr TEXT NOT NULL, subject_snapshot TEXT NOT NULL, body_snapshot "
                             "TEXT NOT NULL, state TEXT NOT NULL, result_message TEXT, dispatched_at TEXT "
                             "NOT NULL, completed_at TEXT)"));
            QVERIFY(old.exec("CREATE INDEX idx_send_attempts_message ON send_attempts (message_id, "
                             "queue_path)"));
            // As the first row of an AUTOINCREMENT table this gets attempt_id 1, the id that the
            // "complete" branch passes on.
            QVERIFY(old.exec("INSERT INTO send_attempts (message_id, queue_path, account_email, to_addr, "
                             "subject_snapshot, body_snapshot, state, result_message, dispatched_at, "
                             "completed_at) VALUES ('old', '/home/user/outreach/contacts.csv', 'a@x.org', "
                             "'b@x.org', 's', 'b', 'pending', NULL, '2025-01-02T03:04:05', NULL)"));
        }
        if (first == u"lookup") {
            const auto latest = latest_attempt_state(db_, QStringLiteral("old"), QUEUE);
            QVERIFY(latest);
            QCOMPARE(latest->state, std::optional(JournalState::Pending));
        } else if (first == u"begin") {
            QVERIFY(begin_attempt(db_, QStringLiteral("new"), QUEUE, {}, {}, {}, {},
                                  QStringLiteral("ffff@example.com")));
        } else {
            QVERIFY(complete_attempt(db_, 1, QStringLiteral("accepted"), QStringLiteral("ok")));
        }
        // The version must be 2 even when the first operation was a lookup, so the upgrade belongs
        // to opening the journal and not to writing an attempt.
        QCOMPARE(query(db_, "PRAGMA user_version"), QStringList{QStringLiteral("2")});
        QVERIFY(query(db_, "SELECT name FROM pragma_table_info('send_attempts')")
                    .contains(QStringLiteral("message_id_header")));
        // Opens the file again after the upgrade. SQLite refuses to add a column that already
        // exists, so this call succeeds only if the upgrade is not repeated.
        QVERIFY(begin_attempt(db_, QStringLiteral("later"), QUEUE, {}, {}, {}, {},
                              QStringLiteral("eeee@example.com")));
        // The row 'new' exists only when "begin" came first. Leaving it out lets all three cases
        // share one expected result, in which the old attempt has NULL for the added column.
        QCOMPARE(query(db_, "SELECT message_id, message_id_header FROM send_attempts WHERE message_id != "
                            "'new' ORDER BY attempt_id"),
                 (QStringList{QStringLiteral("old|NULL"), QStringLiteral("later|eeee@example.com")}));
        // The old file had only the index on message_id and queue_path, so this one must come from
        // the upgrade.
        QCOMPARE(query(db_, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_send_attempts_header'"),
                 QStringList{QStringLiteral("1")});
    }

    // Only the latest attempt of each identifier in this queue file counts, answered in the order asked.
    void latest_attempt_states_follow_the_latest_attempt() {
        // The attempts get ids 1 to 4 in this order, so id 2, completed below, is the newer
        // attempt of id1. All four entries must deduce the same tuple type for the list to
        // compile, hence a QString for the other queue's path too.
        for (const auto& [id, queue, to] :
             {std::tuple{"id1", QUEUE, "old@example.org"}, std::tuple{"id1", QUEUE, "new@example.org"},
              std::tuple{"id2", QUEUE, "two@example.org"},
              std::tuple{"id3", QStringLiteral("/other.csv"), "x@y.z"}})
            QVERIFY(begin_attempt(db_, QString::fromLatin1(id), queue, {}, QString::fromLatin1(to), {}, {}));
        QVERIFY(complete_attempt(db_, 2, JournalState::Accepted, QStringLiteral("250 ok")));
        // Four identifiers are asked for and two are answered: id2 at index 0 and id1 at index 2.
        // id3 has an attempt only in another queue file and the null string has none, so both are
        // left out rather than returned as blank entries.
        const auto latest = latest_attempt_states(
            db_, QUEUE, {QStringLiteral("id2"), QStringLiteral("id3"), QStringLiteral("id1"), QString()});
        QVERIFY(latest);
        QCOMPARE(latest->size(), size_t(2));
        QCOMPARE(latest->at(0).index, 0);
        QCOMPARE(latest->at(0).attempt.to_addr, QStringLiteral("two@example.org"));
        QCOMPARE(latest->at(0).attempt.state, std::optional(JournalState::Pending));
        QCOMPARE(latest->at(1).index, 2);
        QCOMPARE(latest->at(1).attempt.to_addr, QStringLiteral("new@example.org"));
        QCOMPARE(latest->at(1).attempt.state, std::optional(JournalState::Accepted));
        QCOMPARE(latest->at(1).attempt.result_message, std::optional(QStringLiteral("250 ok")));
        // Asking for nothing is a success with an empty list. The null optional is kept for a
        // journal that cannot be used.
        QCOMPARE(latest_attempt_states(db_, QUEUE, {}), std::optional(LatestAttempts{}));
    }

    // A state written by hand or by a later version decides nothing, and is not mistaken for another.
    void unrecognised_state_text_reads_as_none() {
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("pending")));
        SqliteDb db(db_, 1000);
        // Differs from the known state "accepted" only in its capital, so the match has to be
        // case-sensitive. The state then reads as none while the rest of the attempt is still
        // returned.
        QVERIFY(db.exec("UPDATE send_attempts SET state = 'Accepted'"));
        const auto latest = latest_attempt_state(db_, QStringLiteral("id1"), QUEUE);
        QVERIFY(latest);
        QCOMPARE(latest->state, std::optional<JournalState>());
        QCOMPARE(latest->to_addr, QStringLiteral("lead@example.org"));
    }

    void missing_journal_is_created_by_any_operation_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("begin_attempt") << 0;
        QTest::newRow("complete_attempt") << 1;
        QTest::newRow("latest_attempt_state") << 2;
        QTest::newRow("latest_attempt_states") << 3;
    }
    void missing_journal_is_created_by_any_operation() {
        QFETCH(int, operation);
        QVERIFY(!QFile::exists(db_));
        switch (operation) {
        case 0:
            QVERIFY(begin_attempt(db_, QStringLiteral("id1"), QUEUE, {}, {}, {}, {}));
            break;
        case 1:
            // The journal is created by this very call and holds no attempt 1, yet the answer is
            // success.
            QVERIFY(complete_attempt(db_, 1, QStringLiteral("accepted"), {}));
            break;
        case 2:
            // "No such attempt" reads as false here, just as an unusable journal does, so the
            // schema check below is what shows that the lookup really created the file.
            QVERIFY(!latest_attempt_state(db_, QStringLiteral("id1"), QUEUE));
            break;
        case 3:
            // Unlike the single lookup, this one tells the two cases apart: an empty list for no
            // attempts, a null optional for failure.
            QCOMPARE(latest_attempt_states(db_, QUEUE, {QStringLiteral("id1")}),
                     std::optional(LatestAttempts{}));
            break;
        }
        // Filtering by tbl_name brings in the indexes of the table as well. The same list is
        // expected for every operation, so a new index or table on send_attempts has to be added
        // here.
        QCOMPARE(query(db_, "SELECT type, name, tbl_name FROM sqlite_master WHERE tbl_name IN ('send_attempts', "
                            "'sqlite_sequence') ORDER BY type, name"),
                 (QStringList{QStringLiteral("index|idx_send_attempts_header|send_attempts"),
                              QStringLiteral("index|idx_send_attempts_message|send_attempts"),
                              QStringLiteral("index|idx_send_attempts_recipient|send_attempts"),
                              QStringLiteral("table|send_attempts|send_attempts"),
                              // made by AUTOINCREMENT: attempt ids are never reused
                              QStringLiteral("table|sqlite_sequence|sqlite_sequence")}));
        // "notnull" is quoted because it is an SQLite keyword. message_id_header stands last,
        // where ALTER TABLE would also append it, so code must not count on it sitting next to
        // message_id.
        QCOMPARE(
            query(db_, "SELECT name, type, \"notnull\", pk FROM pragma_table_info('send_attempts')"),
            (QStringList{QStringLiteral("attempt_id|INTEGER|0|1"), QStringLiteral("message_id|TEXT|1|0"),
                         QStringLiteral("queue_path|TEXT|1|0"), QStringLiteral("account_email|TEXT|1|0"),
                         QStringLiteral("to_addr|TEXT|1|0"), QStringLiteral("subject_snapshot|TEXT|1|0"),
                         QStringLiteral("body_snapshot|TEXT|1|0"), QStringLiteral("state|TEXT|1|0"),
                         QStringLiteral("result_message|TEXT|0|0"), QStringLiteral("dispatched_at|TEXT|1|0"),
                         QStringLiteral("completed_at|TEXT|0|0"),
                         QStringLiteral("message_id_header|TEXT|0|0")}));
        // The column order matters: with message_id first, the index also serves a search by
        // message_id alone.
        QCOMPARE(query(db_, "SELECT name FROM pragma_index_info('idx_send_attempts_message')"),
                 (QStringList{QStringLiteral("message_id"), QStringLiteral("queue_path")}));
    }

    void completing_unknown_attempt_reports_success() {
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("pending")));
        // True means that the journal could be written, not that a row matched. A caller cannot
        // use it to find out whether an id exists.
        QVERIFY(complete_attempt(db_, 4242, QStringLiteral("accepted"), QStringLiteral("250 ok")));
        QCOMPARE(query(db_, "SELECT attempt_id, state FROM send_attempts"),
                 QStringList{QStringLiteral("1|pending")});
    }

    void non_terminal_state_is_refused_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("pending") << QStringLiteral("pending")
                                 << QStringLiteral("not a terminal state: 'pending'");
        // A word that other parts use for a queue entry is not a journal state, and the next row
        // shows that a terminal state in the wrong case is refused too.
        QTest::newRow("queue status")
            << QStringLiteral("sent") << QStringLiteral("not a terminal state: 'sent'");
        QTest::newRow("other case") << QStringLiteral("Accepted")
                                    << QStringLiteral("not a terminal state: 'Accepted'");
        QTest::newRow("empty") << QString() << QStringLiteral("not a terminal state: ''");
    }
    void non_terminal_state_is_refused() {
        QFETCH(QString, state);
        QFETCH(QString, message);
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("pending")));
        try {
            complete_attempt(db_, 1, state, QStringLiteral("reason"));
            QFAIL("no exception");
        } catch (const std::invalid_argument& e) {
            // The refused text is quoted in the message, so an empty state still shows up, as ''.
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        // The refusal must come before anything is written: the attempt stays pending and can
        // still be completed properly.
        QCOMPARE(query(db_, "SELECT state, result_message FROM send_attempts"),
                 QStringList{QStringLiteral("pending|NULL")});
    }

    // Faults that stop root as well as anyone else; nothing may report success, nothing may be half-written.
    void unusable_journal_fails_cleanly_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("directory at the journal path") << QStringLiteral("directory");
        QTest::newRow("parent is a regular file") << QStringLiteral("parent file");
        QTest::newRow("file that is not a database") << QStringLiteral("not a database");
        // sqlite reads an empty name as a throw-away database that vanishes on close.
        QTest::newRow("no path at all") << QStringLiteral("no path");
    }
    void unusable_journal_fails_cleanly() {
        QFETCH(QString, fault);
        QString path = db_;
        QByteArray garbage;
        if (fault == u"directory") {
            QVERIFY(QDir().mkpath(path));
        } else if (fault == u"parent file") {
            // "data" is a plain file here, so no folder can exist at that place and the path below
            // it cannot be created.
            QVERIFY(write_file_bytes(dir_->filePath(QStringLiteral("data")), "plain file"));
            path = dir_->filePath(QStringLiteral("data/send_journal.sqlite3"));
        } else if (fault == u"no path") {
            path.clear();
        } else {
            // An empty file would count as a new database, so it is filled with 7400 bytes (37
            // times 200) that do not begin with SQLite's header.
            garbage = QByteArray("this is a spreadsheet, not a journal\n").repeated(200);
            QVERIFY(write_file_bytes(path, garbage));
        }

        // All four run in turn on the same path, so a failing call must not leave anything behind
        // that lets a later one succeed.
        QVERIFY(!begin_attempt(path, QStringLiteral("id1"), QUEUE, {}, {}, {}, {}));
        QVERIFY(!complete_attempt(path, 1, QStringLiteral("accepted"), {}));
        QVERIFY(!latest_attempt_state(path, QStringLiteral("id1"), QUEUE));
        QVERIFY(!latest_attempt_states(path, QUEUE, {QStringLiteral("id1")}));
        // Filled only in the "not a database" case. A user's file that was picked by mistake must
        // keep every byte.
        if (!garbage.isEmpty())
            QCOMPARE(read_file_bytes(path), garbage);
    }

    void briefly_busy_journal_only_delays() {
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("accepted")));
        std::promise<void> locked;
        std::thread holder([this, &locked] {
            SqliteDb other(db_, 1000);
            other.exec("BEGIN EXCLUSIVE");
            // Signals only after BEGIN EXCLUSIVE, so begin_attempt below cannot slip in ahead of
            // the lock.
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.exec("ROLLBACK");
        });
        locked.get_future().wait();
        const auto attempt_id = begin_attempt(db_, QStringLiteral("id2"), QUEUE, {}, {}, {}, {});
        // Joined before the result is checked: a failing QCOMPARE returns at once, and destroying
        // a thread that is still joinable ends the program.
        holder.join();
        QCOMPARE(attempt_id, std::optional<std::int64_t>(2));
    }

    // Waits out the whole 10-second busy time-out once.
    void journal_locked_beyond_timeout_records_nothing() {
        // Creates the file and its tables before the lock is taken, so the later failure is due to
        // the lock alone.
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("accepted")));
        SqliteDb other(db_, 1000);
        QVERIFY(other.exec("BEGIN EXCLUSIVE"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!begin_attempt(db_, QStringLiteral("id2"), QUEUE, {}, {}, {}, {}));
        // Only a lower limit, half a second under the time-out to allow for coarse timing. A slow
        // machine takes longer and still passes.
        QVERIFY2(timer.elapsed() >= 9'500, qPrintable(QString::number(timer.elapsed())));
        // Must come before the query, since an exclusive lock can keep readers out as well.
        QVERIFY(other.exec("ROLLBACK"));
        // The attempt that was given up must not turn up once the lock is gone.
        QCOMPARE(query(db_, "SELECT message_id FROM send_attempts"), QStringList{QStringLiteral("id1")});
    }
};

QTEST_GUILESS_MAIN(TestSendJournal)
#include "test_send_journal.moc"
