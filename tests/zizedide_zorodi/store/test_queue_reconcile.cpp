/*
 * Checks how the rows of a mail queue are brought into line with the send journal, a SQLite file
 * of send attempts. A typical test records attempts for a message id and queue path, builds rows
 * in memory, runs reconcile_rows on them and compares the rows and the changed and recovered
 * counts with what it expects. Functions ending in _data fill the table for the test of the same
 * name, which then runs once per table row. The final test feeds random data to a second, per-row
 * implementation and takes its result as the reference.
 */
#include "bench/reconcile_per_row.h"
#include "send_journal/send_journal.h"
#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"
#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/queue_reconcile.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zorodi;
using send_journal::SqliteDb;
using send_journal::SqliteStatement;

Q_DECLARE_METATYPE(smtp_zorodi::SendStatus)

namespace {

const QString QUEUE = QStringLiteral("/home/user/outreach/contacts.csv");
// Matches a time to the whole second, such as 2024-05-01T09:30:00. Both ends are anchored, so a
// fraction or a zone suffix fails.
const QRegularExpression SECOND_TIMESTAMP(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));

// One attempt for the key that ends in `state` ("pending": never completed).
bool record_attempt(const QString& db_path, const QString& message_id, const QString& queue_path,
                    const QString& state) {
    // An attempt is opened first and completed through its id by a second call. For "pending" the
    // || below short-circuits, so the attempt stays open, as after a send that died midway.
    const auto attempt_id = send_journal::begin_attempt(
        db_path, message_id, queue_path, QStringLiteral("sender@example.com"),
        QStringLiteral("lead@example.org"), QStringLiteral("Hello"), QStringLiteral("Body\n-- footer"));
    if (!attempt_id)
        return false;
    return state == u"pending" ||
           send_journal::complete_attempt(db_path, *attempt_id, state, QStringLiteral("reason"));
}

// Apart from status, date and id the fields are fixed, so comparing whole rows also shows a change
// to a field that had to stay.
QueueRow row_with(const QString& message_id, const QString& status, const QString& date_sent = {}) {
    QueueRow row;
    row.name = QStringLiteral("Ada");
    row.email = QStringLiteral("lead@example.org");
    row.subject = QStringLiteral("Hello");
    row.body = QStringLiteral("Body");
    row.status = status;
    row.date_sent = date_sent;
    row.message_id = message_id;
    return row;
}

} // namespace

class TestQueueReconcile : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString db_;

private slots:
    // Qt Test calls this before each test function and again before each table row, so attempts
    // from one run can't leak into the next. Replacing the pointer deletes the previous folder.
    // Only the journal's path is set here, no file is created.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        db_ = dir_->filePath(QStringLiteral("send_journal.sqlite3"));
    }

    // Every send outcome is journalled under the state of the same name.
    void send_outcomes_are_journalled_data() {
        QTest::addColumn<smtp_zorodi::SendStatus>("status");
        QTest::addColumn<QString>("state");
        using S = smtp_zorodi::SendStatus;
        for (const S status :
             {S::Accepted, S::AccountError, S::RecipientPermanent, S::RecipientTemporary, S::Unknown}) {
            const QString text = smtp_zorodi::status_value(status);
            QTest::newRow(qPrintable(text)) << status << text;
        }
    }
    void send_outcomes_are_journalled() {
        QFETCH(smtp_zorodi::SendStatus, status);
        QFETCH(QString, state);
        QCOMPARE(send_journal::journal_state_text(journal_state_for(status)).toString(), state);
        QVERIFY(send_journal::is_terminal_state(state));
    }

    // Latest attempt x row status, as a loaded queue can hold them; "-" keeps the row as it was.
    void reconciliation_table_data() {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("row_has_id");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("date_in");
        QTest::addColumn<QString>("expected");

        const char* statuses[] = {"approved", "draft", "skip", "error", "sent", "unknown"};
        struct Line {
            const char* latest;
            bool row_has_id;
            const char* expected[6];
        };
        // Entry i of expected belongs to statuses[i]. With "pending", the rows that are approved,
        // draft, skip or error become unknown, while sent and unknown stay. With
        // "recipient_temporary" only an unknown row changes, and it goes back to approved.
        const Line table[] = {
            {"none", true, {"-", "-", "-", "-", "-", "-"}},
            {"accepted", false, {"-", "-", "-", "-", "-", "-"}},
            {"pending", true, {"unknown", "unknown", "unknown", "unknown", "-", "-"}},
            {"accepted", true, {"sent", "sent", "sent", "sent", "-", "sent"}},
            {"recipient_permanent", true, {"error", "error", "error", "-", "-", "error"}},
            {"recipient_temporary", true, {"-", "-", "-", "-", "-", "approved"}},
            {"account_error", true, {"-", "-", "-", "-", "-", "-"}},
            {"unknown", true, {"unknown", "unknown", "unknown", "unknown", "-", "-"}},
            {"delivered", true, {"-", "-", "-", "-", "-", "-"}}, // a text no version writes
        };
        for (const Line& line : table) {
            for (int i = 0; i < 6; ++i) {
                QTest::addRow("%s%s x %s", line.latest, line.row_has_id ? "" : " (row without id)",
                              statuses[i])
                    << QString::fromLatin1(line.latest) << line.row_has_id << QString::fromLatin1(statuses[i])
                    << QString() << QString::fromLatin1(line.expected[i]);
            }
        }
        // A date the row already has wins over the journal's completion time, so only the status
        // changes.
        QTest::newRow("accepted x approved, date kept")
            << QStringLiteral("accepted") << true << QStringLiteral("approved")
            << QStringLiteral("2024-05-01 09:30") << QStringLiteral("sent");
        // A row that is already sent is left alone even without a date; the journal's time is not
        // filled in.
        QTest::newRow("accepted x sent, empty date kept")
            << QStringLiteral("accepted") << true << QStringLiteral("sent") << QString()
            << QStringLiteral("-");
    }
    void reconciliation_table() {
        QFETCH(QString, latest);
        QFETCH(bool, row_has_id);
        QFETCH(QString, status);
        QFETCH(QString, date_in);
        QFETCH(QString, expected);

        // The journal holds an attempt under the empty id too, so a row without one proves it is skipped.
        const QString id = row_has_id ? QStringLiteral("3f2a") : QString();
        // SQL puts this state over a pending attempt, so it doesn't pass through complete_attempt.
        // The temporary SqliteDb is destroyed at the end of its statement, which comes before
        // reconcile_rows needs the journal.
        if (latest == u"delivered") {
            QVERIFY(record_attempt(db_, id, QUEUE, QStringLiteral("pending")));
            QVERIFY(SqliteDb(db_, 1000).exec("UPDATE send_attempts SET state = 'delivered'"));
        } else if (latest != u"none") {
            QVERIFY(record_attempt(db_, id, QUEUE, latest));
        }
        std::vector<QueueRow> rows{row_with(id, status, date_in)};
        const QueueRow before = rows.front();

        const ReconcileResult result = reconcile_rows(db_, QUEUE, rows);

        // The wanted row starts from the copy taken before the call, so an unexpected change to
        // any compared field fails too. The date is looked up in the journal because the test
        // can't know the completion time in advance.
        QueueRow wanted = before;
        if (expected != u"-") {
            wanted.status = expected;
            if (expected == u"sent" && date_in.isEmpty())
                wanted.date_sent = *send_journal::latest_attempt_state(db_, id, QUEUE)->completed_at;
        }
        QCOMPARE(rows.front(), wanted);
        QCOMPARE(result.changed, expected == u"-" ? 0 : 1);
        QCOMPARE(result.recovered, expected == u"sent" ? 1 : 0);
        if (expected == u"sent" && date_in.isEmpty())
            QVERIFY(SECOND_TIMESTAMP.match(rows.front().date_sent).hasMatch());
    }

    // The attempt is never completed and the SQL changes nothing but its state, so it ends up
    // accepted without a completion time. The row still counts as recovered and gets a fixed text
    // where the date would go.
    void accepted_without_completion_time_is_marked_recovered() {
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("pending")));
        SqliteDb db(db_, 1000);
        QVERIFY(db.exec("UPDATE send_attempts SET state = 'accepted'"));
        std::vector<QueueRow> rows{row_with(QStringLiteral("id1"), QStringLiteral("approved"))};
        QCOMPARE(reconcile_rows(db_, QUEUE, rows).recovered, 1);
        QCOMPARE(rows.front().date_sent, QStringLiteral("(recovered from send journal)"));
    }

    // In each case the older attempt alone would give another result: going by "accepted" the
    // first row would end as sent, and going by "recipient_permanent" the third would end as
    // error.
    void only_latest_attempt_counts_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accepted, then a send that died")
            << QStringLiteral("accepted") << QStringLiteral("pending") << QStringLiteral("approved")
            << QStringLiteral("unknown");
        QTest::newRow("unknown, then accepted") << QStringLiteral("unknown") << QStringLiteral("accepted")
                                                << QStringLiteral("unknown") << QStringLiteral("sent");
        QTest::newRow("permanent, then temporary")
            << QStringLiteral("recipient_permanent") << QStringLiteral("recipient_temporary")
            << QStringLiteral("approved") << QStringLiteral("approved");
    }
    void only_latest_attempt_counts() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, status);
        QFETCH(QString, expected);
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, first));
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, second));
        // Checks the journal lookup on its own first, so a wrong status further down points to the
        // reconciliation.
        QCOMPARE(send_journal::latest_attempt_state(db_, QStringLiteral("id1"), QUEUE)->state,
                 send_journal::journal_state_from_text(second));
        std::vector<QueueRow> rows{row_with(QStringLiteral("id1"), status)};
        reconcile_rows(db_, QUEUE, rows);
        QCOMPARE(rows.front().status, expected);
    }

    void queue_paths_keep_separate_histories_data() {
        QTest::addColumn<QString>("queue_path");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first queue file") << QUEUE << QStringLiteral("accepted") << QStringLiteral("sent");
        QTest::newRow("second queue file")
            << QStringLiteral("/home/user/outreach/contacts_b.csv") << QStringLiteral("recipient_permanent")
            << QStringLiteral("error");
        // Queue paths are compared as exact text. Another letter case or a doubled slash names
        // another queue, so no history applies and the row stays approved.
        QTest::newRow("other letter case")
            << QStringLiteral("/home/user/outreach/Contacts.csv") << QString() << QStringLiteral("approved");
        QTest::newRow("other separators")
            << QStringLiteral("/home/user//outreach/contacts.csv") << QString() << QStringLiteral("approved");
    }
    void queue_paths_keep_separate_histories() {
        QFETCH(QString, queue_path);
        QFETCH(QString, latest);
        QFETCH(QString, expected);
        // Both histories share one message id, so a lookup that ignored the queue path would give
        // one of the two queues the other's state.
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("accepted")));
        QVERIFY(record_attempt(db_, QStringLiteral("id1"),
                               QStringLiteral("/home/user/outreach/contacts_b.csv"),
                               QStringLiteral("recipient_permanent")));
        const auto state = send_journal::latest_attempt_state(db_, QStringLiteral("id1"), queue_path);
        QCOMPARE(state ? state->state : std::nullopt, send_journal::journal_state_from_text(latest));
        std::vector<QueueRow> rows{row_with(QStringLiteral("id1"), QStringLiteral("approved"))};
        reconcile_rows(db_, queue_path, rows);
        QCOMPARE(rows.front().status, expected);
    }

    // A journal that cannot be read changes no row at all.
    void unreadable_journal_changes_nothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("directory at the journal path") << QStringLiteral("directory");
        QTest::newRow("file that is not a database") << QStringLiteral("not a database");
    }
    void unreadable_journal_changes_nothing() {
        QFETCH(QString, fault);
        // The text comes to 7400 bytes (37 x 200), well past SQLite's 100-byte header, so it can't
        // pass for a new, empty database.
        if (fault == u"directory")
            QVERIFY(QDir().mkpath(db_));
        else
            QVERIFY(
                write_file_bytes(db_, QByteArray("this is a spreadsheet, not a journal\n").repeated(200)));
        std::vector<QueueRow> rows{row_with(QStringLiteral("id1"), QStringLiteral("approved")),
                                   row_with(QStringLiteral("id2"), QStringLiteral("unknown"))};
        const std::vector<QueueRow> loaded = rows;
        const ReconcileResult result = reconcile_rows(db_, QUEUE, rows);
        QCOMPARE(result.changed, 0);
        QCOMPARE(result.recovered, 0);
        QVERIFY(rows == loaded);
    }

    // Both implementations get copies of the same rows and must agree on rows and counts. The
    // fixed seed makes a failure repeatable; adding or moving a random call shifts all data drawn
    // after it.
    void one_connection_matches_per_row_reconciliation() {
        const char* states[] = {"pending",       "accepted", "recipient_permanent", "recipient_temporary",
                                "account_error", "unknown"};
        const char* statuses[] = {"approved", "draft", "skip", "error", "sent", "unknown"};
        const QString other_queue = QStringLiteral("/home/user/outreach/contacts_b.csv");
        QVERIFY(!send_journal::latest_attempt_state(db_, {}, QUEUE)); // creates the table

        QRandomGenerator random(20240501);
        QStringList ids;
        {
            // The block closes the statement and then the connection before either implementation
            // runs. One transaction spares SQLite a separate commit for each insert.
            SqliteDb db(db_, 1000);
            QVERIFY(db.exec("BEGIN"));
            SqliteStatement insert(db,
                                   "INSERT INTO send_attempts (message_id, queue_path, account_email, "
                                   "to_addr, subject_snapshot, body_snapshot, state, result_message, "
                                   "dispatched_at, completed_at) VALUES (?1, ?2, '', '', '', '', ?3, NULL, "
                                   "'2024-05-01T09:00:00', ?4)");
            for (int n = 0; n < 150; ++n) {
                ids << send_journal::new_message_id();
                for (int attempt = random.bounded(4); attempt > 0; --attempt) {
                    const QString state = QString::fromLatin1(states[random.bounded(6)]);
                    // SQLite refuses new bindings on a stepped statement until it is reset. A
                    // reset keeps the old values, so parameter 4 is bound on both branches;
                    // otherwise a pending attempt would inherit the previous completion time.
                    insert.reset();
                    insert.bind_text(1, ids.last());
                    insert.bind_text(2, random.bounded(4) == 0 ? other_queue : QUEUE);
                    insert.bind_text(3, state);
                    // Besides the pending attempts, about one in five of the others has no
                    // completion time, which brings in accepted attempts without a date.
                    if (state == u"pending" || random.bounded(5) == 0)
                        insert.bind_null(4);
                    else
                        insert.bind_text(
                            4, QStringLiteral("2024-05-01T09:%1:00").arg(n % 60, 2, 10, QChar(u'0')));
                    QVERIFY(insert.step() == SqliteStatement::Step::Done);
                }
            }
            QVERIFY(db.exec("COMMIT"));
        }
        // With the empty id there are 151 ids, and six statuses for each make 906 rows. One
        // message id therefore occurs six times in the queue.
        ids << QString();
        std::vector<QueueRow> rows;
        for (const QString& id : ids) {
            for (const char* status : statuses)
                rows.push_back(row_with(id, QString::fromLatin1(status),
                                        random.bounded(2) ? QStringLiteral("2024-04-30 08:00") : QString()));
        }

        std::vector<QueueRow> per_row = rows;
        const ReconcileResult expected = reconcile_rows_per_row(db_, QUEUE, per_row);
        const ReconcileResult result = reconcile_rows(db_, QUEUE, rows);
        // Keeps the comparison from passing just because neither implementation had anything to
        // do.
        QVERIFY(expected.changed > 100 && expected.recovered > 20);
        QCOMPARE(result.changed, expected.changed);
        QCOMPARE(result.recovered, expected.recovered);
        QVERIFY(rows == per_row);
    }
};

QTEST_GUILESS_MAIN(TestQueueReconcile)
#include "test_queue_reconcile.moc"
