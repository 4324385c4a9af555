// Faults while a send result is applied, with the sends stubbed out: an outcome the journal refuses, a
// settings file that cannot be written, a queue save that fails while paused, a status value this build
// does not know, and a row or account that changed while the send was out. Also the save after a result
// of a hand-edited queue file, which must keep every column of the user's, and what the window shows after
// a result.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using smtp_zorodi::SendStatus;

namespace {

// One account and one approved row, Start pressed: one send in flight.
void one_send_in_flight(SchedulerFixture& f) {
    f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
    QueueRow row = f.row(u"r@x.org"_s);
    row.name = u"Rae"_s;
    f.write_queue({row});
    f.start_app().on_start();
    QCOMPARE(f.stub.sent.size(), std::size_t(1));
}

// A folder where a file must go makes every write of that file fail, whoever runs the test.
void block(const QString& path) {
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path + u"/blocker"_s));
}

} // namespace

class TestResultHandling : public QObject {
    Q_OBJECT

private slots:
    void journal_refuses_the_outcome_data() {
        QTest::addColumn<bool>("paused_first");
        QTest::newRow("running") << false;
        QTest::newRow("already paused") << true;
    }

    void journal_refuses_the_outcome() {
        QFETCH(bool, paused_first);
        SchedulerFixture f;
        one_send_in_flight(f);
        auto& app = f.app();
        if (paused_first)
            app.on_pause();
        block(f.paths.send_journal_file);
        const int paused_lines = f.view.count_starting(u"Scheduler paused."_s);
        f.stub.deliver(0, SendStatus::Accepted, u"250 ok"_s);

        const QStringList messages = f.view.messages();
        const QString critical = u"CRITICAL: could not durably record the outcome of the send to r@x.org "
                                 u"from a@example.com -- pausing. "
                                 "The attempt is still on file as pending and will be treated as an "
                                 "unresolved/unknown delivery the next "
                                 "time contacts load."_s;
        QVERIFY(messages.contains(critical));
        QCOMPARE(messages.indexOf(u"Scheduler paused."_s, messages.indexOf(critical)),
                 messages.indexOf(critical) + 1);
        QCOMPARE(f.view.count_starting(u"Scheduler paused."_s), paused_lines + 1);
        QVERIFY(!app.is_running());
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
        // The result is applied and saved all the same.
        QVERIFY((app.sends_in_flight() == 0) && (rows_in_flight(app) == 0));
        QCOMPARE(f.saved_queue()[0].status, u"sent"_s);
        QCOMPARE(f.saved_settings()["accounts"][0]["sent_today"].get<int>(), 1);
        QCOMPARE(messages.last(),
                 u"Sent to r@x.org (Rae) from a@example.com -- 1/3 today on that account."_s);
    }

    void settings_that_cannot_be_saved_reach_the_error_handler() {
        SchedulerFixture f;
        one_send_in_flight(f);
        block(f.paths.settings_file + u".tmp"_s);
        const int queue_redraws = f.view.queue_redraws;
        const QString status_before = f.view.status_line;
        f.stub.deliver(0, SendStatus::Accepted, u"250 ok"_s);

        QCOMPARE(f.view.count_starting(u"Sent to r@x.org (Rae) from a@example.com"_s), 1);
        QCOMPARE(f.saved_queue()[0].status, u"sent"_s);
        // The settings are written in the background; their failure is told once it is known.
        QTRY_COMPARE(f.view.boxes.size(), std::size_t(1));
        const QStringList messages = f.view.messages();
        const qsizetype error_at = messages.indexOf(u"ERROR: an unexpected problem occurred:"_s);
        QVERIFY2(error_at >= 0, qPrintable(messages.join(u'\n')));
        QVERIFY(!messages.value(error_at + 1).isEmpty());
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, u"Something went wrong"_s);
        // The tables were redrawn before the write failed; the change stays in memory for the next save.
        QVERIFY(f.view.queue_redraws > queue_redraws);
        QVERIFY(f.view.status_line != status_before);
        QCOMPARE(f.app().settings().accounts()[0]->sent_today(), 1);
        QCOMPARE(f.saved_settings()["accounts"][0]["sent_today"].get<int>(), 0);
        QVERIFY(f.app().is_running());
    }

    void queue_save_that_fails_while_paused_does_not_pause_again() {
        SchedulerFixture f;
        one_send_in_flight(f);
        f.app().on_pause();
        block(f.paths.default_csv + u".tmp"_s);
        const int paused_lines = f.view.count_starting(u"Scheduler paused."_s);
        f.stub.deliver(0, SendStatus::RecipientPermanent, u"550 no such user"_s);
        QCOMPARE(
            f.view.count_starting(u"CRITICAL: could not save the queue file after marking a recipient error "
                                  "for r@x.org ("_s),
            1);
        QCOMPARE(f.view.count_starting(u"Scheduler paused."_s), paused_lines);
        // A failed save logs nothing more than its CRITICAL line; the hint still follows.
        QCOMPARE(f.view.count_starting(u"ERROR sending to"_s), 0);
        QVERIFY(f.view.messages().last().startsWith(u"Tip: "_s));
        QCOMPARE(f.app().row(0).status, u"error"_s);
        QCOMPARE(f.journal_state(f.app().row(0).message_id), u"recipient_permanent"_s);
    }

    void a_status_value_this_build_does_not_know_counts_as_an_account_error() {
        SchedulerFixture f;
        one_send_in_flight(f);
        f.stub.deliver(0, SendStatus(99), u"strange"_s);
        QCOMPARE(f.view.count_starting(
                     u"ACCOUNT ERROR on a@example.com (row for r@x.org left untouched for another "
                     "account/attempt): strange"_s),
                 1);
        QCOMPARE(f.saved_settings()["accounts"][0]["consecutive_account_failures"].get<int>(), 1);
        QCOMPARE(f.app().row(0).status, u"approved"_s);
        QCOMPARE(f.journal_state(f.app().row(0).message_id), u"unknown"_s);
        QVERIFY((f.app().sends_in_flight() == 0));
    }

    // A result may come back for records that are no longer the listed ones (the queue reloaded, the account
    // removed and added again): it goes to the row that was sent, not to a listed one with the same content,
    // and to the listed account with the same address, not to the record picked at dispatch.
    void result_for_records_no_longer_listed() {
        SchedulerFixture f;
        one_send_in_flight(f);
        auto& app = f.app();
        const auto sent_row = std::make_shared<QueueRow>(app.row(0));
        const auto picked = std::make_shared<zorodi::SendingAccount>(*app.settings().accounts()[0]);
        app._on_send_result(sent_row, picked, SendStatus::Accepted, u"250 ok"_s, 0,
                            smtp_zorodi::AccountFailure::None);
        QCOMPARE(sent_row->status, u"sent"_s);
        QCOMPARE(app.row(0).status, u"approved"_s);
        QCOMPARE(app.settings().accounts()[0]->sent_today(), 1);
        QCOMPARE(picked->sent_today(), 0);
    }

    // A result works out only what it can change. The window then shows what a full refresh would: after
    // rows were removed and added while the sends were out, and for the accounts that share a capped domain.
    void a_result_shows_what_a_full_refresh_shows() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array(
            {f.account(u"a@example.com"_s), f.account(u"b@example.com"_s), f.account(u"c@other.example"_s)}));
        auto doc = nlohmann::ordered_json::parse(read_file_bytes(f.paths.settings_file).toStdString());
        doc["domain_daily_caps"] = {{"example.com", 1}};
        QVERIFY(write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2))));
        f.write_queue({f.row(u"d@x.org"_s, u"draft"_s), f.row(u"r1@x.org"_s), f.row(u"r2@x.org"_s),
                       f.row(u"r3@x.org"_s)});
        auto& app = f.start_app();
        app.on_start();
        // a's send counts towards example.com's cap, which holds b.
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        QCOMPARE(f.view.account_rows.at(1).at(8), u"Cap reached"_s);
        f.view.answers = {true};
        f.view.selected_queue = {0};
        app.on_remove_queue_row();
        app.on_open_add_message();
        QVERIFY(f.view.add_message_forms.back().on_add({u"N"_s, u"n@x.org"_s, u"S"_s, u"B"_s, {}}));

        const auto shown = [&f] {
            const zorodi::DashboardTexts& d = f.view.dashboard;
            return std::tuple(f.view.account_rows, f.view.queue_rows,
                              QStringList{d.sent_today, d.queued, d.attention, d.total_sent, d.detail,
                                          f.view.status_line, f.view.attention_line});
        };
        const auto same_as_a_full_refresh = [&] {
            const auto after_result = shown();
            app._refresh_table();
            app._refresh_accounts_table();
            return after_result == shown();
        };
        f.stub.deliver(0, SendStatus::RecipientTemporary, u"451 later"_s);
        QVERIFY(same_as_a_full_refresh());
        QCOMPARE(f.view.account_rows.at(1).at(8), u"Ready now"_s);
        f.stub.deliver(1, SendStatus::Accepted, u"250 ok"_s);
        QVERIFY(same_as_a_full_refresh());
        QCOMPARE(f.view.dashboard.total_sent, u"1"_s);
        QCOMPARE(f.view.dashboard.queued, u"3"_s);
        // And the file holds each result at its row.
        QStringList in_memory, on_disk;
        for (std::size_t i = 0; i < app.row_count(); ++i)
            in_memory << app.row(i).email + u' ' + app.row(i).status;
        for (const QueueRow& row : f.saved_queue())
            on_disk << row.email + u' ' + row.status;
        QCOMPARE(on_disk, in_memory);
    }

    void hand_edited_columns_survive_a_send_result_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("extra_headings");
        QTest::addColumn<QStringList>("extra_values");
        // Every file holds Rae's approved row and no identifiers, so start-up writes it back at once.
        QTest::newRow("capitals") << QByteArray(
                                         "NAME,Email,Subject,BODY,Status\r\nRae,r@x.org,S,B,approved\r\n")
                                  << QStringList{} << QStringList{};
        QTest::newRow("blanks") << QByteArray(
                                       " name ,\temail, subject,body ,status\r\nRae,r@x.org,S,B,approved\r\n")
                                << QStringList{} << QStringList{};
        QTest::newRow("extra column behind")
            << QByteArray("name,Email,subject,body,status,company\r\nRae,r@x.org,S,B,approved,Acme\r\n")
            << QStringList{u"company"_s} << QStringList{u"Acme"_s};
        QTest::newRow("extra columns in front, kept as written")
            << QByteArray("notes, Rank ,,name,email,subject,body,status\r\n"
                          "\"call, \"\"first\"\"\r\nthen write\", 2 ,x,Rae,r@x.org,S,B,approved\r\n")
            << QStringList{u"notes"_s, u" Rank "_s, QString()}
            << QStringList{u"call, \"first\"\r\nthen write"_s, u" 2 "_s, u"x"_s};
        QTest::newRow("extra columns in front and behind, one missing from the record")
            << QByteArray("id,name,email,subject,body,status,notes\r\n7,Rae,r@x.org,S,B,approved\r\n")
            << QStringList{u"id"_s, u"notes"_s} << QStringList{u"7"_s, QString()};
        QTest::newRow("duplicate heading: the first is the address")
            << QByteArray("name,email,subject,body,status,Email\r\nRae,r@x.org,S,B,approved,rae@home.org\r\n")
            << QStringList{u"Email"_s} << QStringList{u"rae@home.org"_s};
    }

    void hand_edited_columns_survive_a_send_result() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, extra_headings);
        QFETCH(QStringList, extra_values);
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
        QVERIFY(write_file_bytes(f.paths.default_csv, file));
        f.start_app().on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QCOMPARE(f.stub.sent[0].request.to_addr, u"r@x.org"_s);
        f.stub.deliver(0, SendStatus::Accepted, u"250 ok"_s);

        const QString no_journal = f.dir.filePath(u"no-journal/none.sqlite3"_s);
        const zorodi::LoadedRows saved = zorodi::load_rows(f.paths.default_csv, no_journal);
        QCOMPARE(saved.extra_headings, extra_headings);
        QCOMPARE(saved.rows.size(), std::size_t(1));
        const QueueRow& r = saved.rows[0];
        QCOMPARE((QStringList{r.name, r.email, r.subject, r.body, r.status, r.date_sent, r.preferred_account,
                              r.message_id}),
                 (QStringList{u"Rae"_s, u"r@x.org"_s, u"S"_s, u"B"_s, u"sent"_s, f.app().row(0).date_sent,
                              QString(), f.app().row(0).message_id}));
        QCOMPARE(r.extra, extra_values);
        // The known columns go under their own names; the user's follow, and stay put on later saves.
        const QByteArray bytes = read_file_bytes(f.paths.default_csv);
        QVERIFY(bytes.startsWith("name,email,subject,body,status,date_sent,preferred_account,message_id"));
        zorodi::save_rows(f.paths.default_csv, saved.rows, saved.extra_headings);
        QCOMPARE(read_file_bytes(f.paths.default_csv), bytes);
    }
};

QTEST_GUILESS_MAIN(TestResultHandling)
#include "test_result_handling.moc"
