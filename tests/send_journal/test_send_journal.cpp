#include "send_journal/reconcile_per_row.h"
#include "send_journal/send_journal.h"
#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"

#include "tests/support/temp_data_folder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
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

const QString QUEUE = QStringLiteral("/home/user/outreach/contacts.csv");
const QRegularExpression SECOND_TIMESTAMP(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));

// Every result row of a query on its own connection, columns joined by '|', SQL NULL shown as "NULL".
QStringList query(const QString& db_path, const char* sql) {
    SqliteDb db(db_path, 1000);
    SqliteStatement statement(db, sql);
    QStringList result;
    if (!statement.is_prepared())
        return {QStringLiteral("ERROR ") + db.error()};
    while (statement.step() == SqliteStatement::Step::Row) {
        QStringList columns;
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
    return state == u"pending" || complete_attempt(db_path, *attempt_id, state, QStringLiteral("reason"));
}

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

class TestSendJournal : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString db_;

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        db_ = dir_->filePath(QStringLiteral("send_journal.sqlite3"));
    }

    void new_message_id_is_random_v4_hex() {
        const QString a = new_message_id();
        const QString b = new_message_id();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"))
                     .match(a)
                     .hasMatch(),
                 qPrintable(a));
        QVERIFY(a != b);
    }

    void attempt_is_recorded_then_completed() {
        const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        const auto first =
            begin_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("Sender@Example.com"),
                          QStringLiteral("lead@example.org"), QStringLiteral("Grüße, Ada"),
                          QStringLiteral("Body\r\nline 2"));
        QVERIFY(first);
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
        const QStringList fields = done.first().split(u'|');
        QCOMPARE(fields.mid(0, 2),
                 (QStringList{QStringLiteral("recipient_permanent"), QStringLiteral("550 no such user")}));
        for (const QString& stamp : fields.mid(2)) {
            QVERIFY2(SECOND_TIMESTAMP.match(stamp).hasMatch(), qPrintable(stamp));
            QVERIFY(before <= stamp && stamp <= after);
        }

        const auto latest = latest_attempt_state(db_, QStringLiteral("id1"), QUEUE);
        QVERIFY(latest);
        QCOMPARE(latest->state, QStringLiteral("recipient_permanent"));
        QCOMPARE(latest->result_message, std::optional<QString>(QStringLiteral("550 no such user")));
        QCOMPARE(latest->completed_at, std::optional<QString>(fields.at(3)));
        QCOMPARE(latest->to_addr, QStringLiteral("lead@example.org"));

        const auto second = begin_attempt(db_, QStringLiteral("id1"), QUEUE, {}, {}, {}, {});
        QVERIFY(second && *second > *first);
    }

    // Only the latest attempt of each identifier in this queue file names the recipient.
    void latest_recipients_follow_the_latest_attempt() {
        for (const auto& [id, queue, to] :
             {std::tuple{"id1", QUEUE, "old@example.org"}, std::tuple{"id1", QUEUE, "new@example.org"},
              std::tuple{"id2", QUEUE, "two@example.org"},
              std::tuple{"id3", QStringLiteral("/other.csv"), "x@y.z"}})
            QVERIFY(begin_attempt(db_, QString::fromLatin1(id), queue, {}, QString::fromLatin1(to), {}, {}));
        const QHash<QString, QString> recipients = latest_recipients(
            db_, QUEUE, {QStringLiteral("id1"), QStringLiteral("id2"), QStringLiteral("id3")});
        QCOMPARE(recipients,
                 (QHash<QString, QString>{{QStringLiteral("id1"), QStringLiteral("new@example.org")},
                                          {QStringLiteral("id2"), QStringLiteral("two@example.org")}}));
    }

    void missing_journal_is_created_by_any_operation_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("begin_attempt") << 0;
        QTest::newRow("complete_attempt") << 1;
        QTest::newRow("latest_attempt_state") << 2;
        QTest::newRow("reconcile_rows") << 3;
    }
    void missing_journal_is_created_by_any_operation() {
        QFETCH(int, operation);
        QVERIFY(!QFile::exists(db_));
        std::vector<QueueRow> rows{row_with(QStringLiteral("id1"), QStringLiteral("approved"))};
        switch (operation) {
        case 0:
            QVERIFY(begin_attempt(db_, QStringLiteral("id1"), QUEUE, {}, {}, {}, {}));
            break;
        case 1:
            QVERIFY(complete_attempt(db_, 1, QStringLiteral("accepted"), {}));
            break;
        case 2:
            QVERIFY(!latest_attempt_state(db_, QStringLiteral("id1"), QUEUE));
            break;
        case 3:
            QCOMPARE(reconcile_rows(db_, QUEUE, rows).changed, 0);
            break;
        }
        QCOMPARE(query(db_, "SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name"),
                 (QStringList{QStringLiteral("index|idx_send_attempts_message|send_attempts"),
                              QStringLiteral("table|send_attempts|send_attempts"),
                              // made by AUTOINCREMENT: attempt ids are never reused
                              QStringLiteral("table|sqlite_sequence|sqlite_sequence")}));
        QCOMPARE(
            query(db_, "SELECT name, type, \"notnull\", pk FROM pragma_table_info('send_attempts')"),
            (QStringList{QStringLiteral("attempt_id|INTEGER|0|1"), QStringLiteral("message_id|TEXT|1|0"),
                         QStringLiteral("queue_path|TEXT|1|0"), QStringLiteral("account_email|TEXT|1|0"),
                         QStringLiteral("to_addr|TEXT|1|0"), QStringLiteral("subject_snapshot|TEXT|1|0"),
                         QStringLiteral("body_snapshot|TEXT|1|0"), QStringLiteral("state|TEXT|1|0"),
                         QStringLiteral("result_message|TEXT|0|0"), QStringLiteral("dispatched_at|TEXT|1|0"),
                         QStringLiteral("completed_at|TEXT|0|0")}));
        QCOMPARE(query(db_, "SELECT name FROM pragma_index_info('idx_send_attempts_message')"),
                 (QStringList{QStringLiteral("message_id"), QStringLiteral("queue_path")}));
    }

    void completing_unknown_attempt_reports_success() {
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("pending")));
        QVERIFY(complete_attempt(db_, 4242, QStringLiteral("accepted"), QStringLiteral("250 ok")));
        QCOMPARE(query(db_, "SELECT attempt_id, state FROM send_attempts"),
                 QStringList{QStringLiteral("1|pending")});
    }

    void non_terminal_state_is_refused_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("pending") << QStringLiteral("pending")
                                 << QStringLiteral("not a terminal state: 'pending'");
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
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        QCOMPARE(query(db_, "SELECT state, result_message FROM send_attempts"),
                 QStringList{QStringLiteral("pending|NULL")});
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
        const Line table[] = {
            {"none", true, {"-", "-", "-", "-", "-", "-"}},
            {"accepted", false, {"-", "-", "-", "-", "-", "-"}},
            {"pending", true, {"unknown", "unknown", "unknown", "unknown", "-", "-"}},
            {"accepted", true, {"sent", "sent", "sent", "sent", "-", "sent"}},
            {"recipient_permanent", true, {"error", "error", "error", "-", "-", "error"}},
            {"recipient_temporary", true, {"-", "-", "-", "-", "-", "approved"}},
            {"account_error", true, {"-", "-", "-", "-", "-", "-"}},
            {"unknown", true, {"unknown", "unknown", "unknown", "unknown", "-", "-"}},
        };
        for (const Line& line : table) {
            for (int i = 0; i < 6; ++i) {
                QTest::addRow("%s%s x %s", line.latest, line.row_has_id ? "" : " (row without id)",
                              statuses[i])
                    << QString::fromLatin1(line.latest) << line.row_has_id << QString::fromLatin1(statuses[i])
                    << QString() << QString::fromLatin1(line.expected[i]);
            }
        }
        QTest::newRow("accepted x approved, date kept")
            << QStringLiteral("accepted") << true << QStringLiteral("approved")
            << QStringLiteral("2024-05-01 09:30") << QStringLiteral("sent");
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
        if (latest != u"none")
            QVERIFY(record_attempt(db_, id, QUEUE, latest));
        std::vector<QueueRow> rows{row_with(id, status, date_in)};
        const QueueRow before = rows.front();

        const ReconcileResult result = reconcile_rows(db_, QUEUE, rows);

        QueueRow wanted = before;
        if (expected != u"-") {
            wanted.status = expected;
            if (expected == u"sent" && date_in.isEmpty())
                wanted.date_sent = *latest_attempt_state(db_, id, QUEUE)->completed_at;
        }
        QCOMPARE(rows.front(), wanted);
        QCOMPARE(result.changed, expected == u"-" ? 0 : 1);
        QCOMPARE(result.recovered, expected == u"sent" ? 1 : 0);
        if (expected == u"sent" && date_in.isEmpty())
            QVERIFY(SECOND_TIMESTAMP.match(rows.front().date_sent).hasMatch());
    }

    void accepted_without_completion_time_is_marked_recovered() {
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("pending")));
        SqliteDb db(db_, 1000);
        QVERIFY(db.exec("UPDATE send_attempts SET state = 'accepted'"));
        std::vector<QueueRow> rows{row_with(QStringLiteral("id1"), QStringLiteral("approved"))};
        QCOMPARE(reconcile_rows(db_, QUEUE, rows).recovered, 1);
        QCOMPARE(rows.front().date_sent, QStringLiteral("(recovered from send journal)"));
    }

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
        QCOMPARE(latest_attempt_state(db_, QStringLiteral("id1"), QUEUE)->state, second);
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
        QTest::newRow("other letter case")
            << QStringLiteral("/home/user/outreach/Contacts.csv") << QString() << QStringLiteral("approved");
        QTest::newRow("other separators")
            << QStringLiteral("/home/user//outreach/contacts.csv") << QString() << QStringLiteral("approved");
    }
    void queue_paths_keep_separate_histories() {
        QFETCH(QString, queue_path);
        QFETCH(QString, latest);
        QFETCH(QString, expected);
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("accepted")));
        QVERIFY(record_attempt(db_, QStringLiteral("id1"),
                               QStringLiteral("/home/user/outreach/contacts_b.csv"),
                               QStringLiteral("recipient_permanent")));
        const auto state = latest_attempt_state(db_, QStringLiteral("id1"), queue_path);
        QCOMPARE(state ? state->state : QString(), latest);
        std::vector<QueueRow> rows{row_with(QStringLiteral("id1"), QStringLiteral("approved"))};
        reconcile_rows(db_, queue_path, rows);
        QCOMPARE(rows.front().status, expected);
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
            QVERIFY(write_file_bytes(dir_->filePath(QStringLiteral("data")), "plain file"));
            path = dir_->filePath(QStringLiteral("data/send_journal.sqlite3"));
        } else if (fault == u"no path") {
            path.clear();
        } else {
            garbage = QByteArray("this is a spreadsheet, not a journal\n").repeated(200);
            QVERIFY(write_file_bytes(path, garbage));
        }

        QVERIFY(!begin_attempt(path, QStringLiteral("id1"), QUEUE, {}, {}, {}, {}));
        QVERIFY(!complete_attempt(path, 1, QStringLiteral("accepted"), {}));
        QVERIFY(!latest_attempt_state(path, QStringLiteral("id1"), QUEUE));
        QVERIFY(latest_recipients(path, QUEUE, {QStringLiteral("id1")}).isEmpty());
        std::vector<QueueRow> rows{row_with(QStringLiteral("id1"), QStringLiteral("approved")),
                                   row_with(QStringLiteral("id2"), QStringLiteral("unknown"))};
        const std::vector<QueueRow> loaded = rows;
        const ReconcileResult result = reconcile_rows(path, QUEUE, rows);
        QCOMPARE(result.changed, 0);
        QCOMPARE(result.recovered, 0);
        QVERIFY(rows == loaded);
        if (!garbage.isEmpty())
            QCOMPARE(read_file_bytes(path), garbage);
    }

    void briefly_busy_journal_only_delays() {
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("accepted")));
        std::promise<void> locked;
        std::thread holder([this, &locked] {
            SqliteDb other(db_, 1000);
            other.exec("BEGIN EXCLUSIVE");
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.exec("ROLLBACK");
        });
        locked.get_future().wait();
        const auto attempt_id = begin_attempt(db_, QStringLiteral("id2"), QUEUE, {}, {}, {}, {});
        holder.join();
        QCOMPARE(attempt_id, std::optional<std::int64_t>(2));
    }

    // Waits out the whole 10-second busy time-out once.
    void journal_locked_beyond_timeout_records_nothing() {
        QVERIFY(record_attempt(db_, QStringLiteral("id1"), QUEUE, QStringLiteral("accepted")));
        SqliteDb other(db_, 1000);
        QVERIFY(other.exec("BEGIN EXCLUSIVE"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!begin_attempt(db_, QStringLiteral("id2"), QUEUE, {}, {}, {}, {}));
        QVERIFY2(timer.elapsed() >= 9'500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(other.exec("ROLLBACK"));
        QCOMPARE(query(db_, "SELECT message_id FROM send_attempts"), QStringList{QStringLiteral("id1")});
    }

    void one_connection_matches_per_row_reconciliation() {
        const char* states[] = {"pending",       "accepted", "recipient_permanent", "recipient_temporary",
                                "account_error", "unknown"};
        const char* statuses[] = {"approved", "draft", "skip", "error", "sent", "unknown"};
        const QString other_queue = QStringLiteral("/home/user/outreach/contacts_b.csv");
        QVERIFY(!latest_attempt_state(db_, {}, QUEUE)); // creates the table

        QRandomGenerator random(20240501);
        QStringList ids;
        {
            SqliteDb db(db_, 1000);
            QVERIFY(db.exec("BEGIN"));
            SqliteStatement insert(db,
                                   "INSERT INTO send_attempts (message_id, queue_path, account_email, "
                                   "to_addr, subject_snapshot, body_snapshot, state, result_message, "
                                   "dispatched_at, completed_at) VALUES (?1, ?2, '', '', '', '', ?3, NULL, "
                                   "'2024-05-01T09:00:00', ?4)");
            for (int n = 0; n < 150; ++n) {
                ids << new_message_id();
                for (int attempt = random.bounded(4); attempt > 0; --attempt) {
                    const QString state = QString::fromLatin1(states[random.bounded(6)]);
                    insert.reset();
                    insert.bind_text(1, ids.last());
                    insert.bind_text(2, random.bounded(4) == 0 ? other_queue : QUEUE);
                    insert.bind_text(3, state);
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
        QVERIFY(expected.changed > 100 && expected.recovered > 20);
        QCOMPARE(result.changed, expected.changed);
        QCOMPARE(result.recovered, expected.recovered);
        QVERIFY(rows == per_row);
    }
};

QTEST_GUILESS_MAIN(TestSendJournal)
#include "test_send_journal.moc"
