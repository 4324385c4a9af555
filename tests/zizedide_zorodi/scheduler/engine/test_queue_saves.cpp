// The queue file written in the background while results arrive: what waits for its writes (the close, a
// reload, a campaign switch), the lines that wait for the file, and a write that never landed repaired at
// the next start from the journal. Writes gather for a minute here unless a test says otherwise, so that
// a write is surely still pending when the command comes.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using smtp_zorodi::SendStatus;

namespace {

constexpr int A_MINUTE_MS = 60000;

// One account and one approved row, Start pressed, the send answered: its write still gathering.
void one_result_waiting_for_its_write(SchedulerFixture& f) {
    f.queue_writes.gather_ms = A_MINUTE_MS;
    f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
    QueueRow row = f.row(u"r@x.org"_s);
    row.name = u"Rae"_s;
    f.write_queue({row});
    f.start_app().on_start();
    QCOMPARE(f.stub.sent.size(), std::size_t(1));
    f.stub.after_deliver = nullptr;
    f.stub.deliver(0, SendStatus::Accepted, u"250 ok"_s);
}

std::vector<QueueRow> on_disk(SchedulerFixture& f) {
    return zorodi::load_rows(f.paths.default_csv, f.dir.filePath(u"no-journal/none.sqlite3"_s)).rows;
}

} // namespace

class TestQueueSaves : public QObject {
    Q_OBJECT

private slots:
    // The result is applied at once; the line that says it is recorded waits for the file to hold it.
    void the_sent_line_waits_for_the_file() {
        SchedulerFixture f;
        one_result_waiting_for_its_write(f);
        QCOMPARE(f.app().row(0).status, u"sent"_s);
        QCOMPARE(f.view.dashboard.total_sent, u"1"_s);
        QCOMPARE(on_disk(f)[0].status, u"approved"_s);
        QCOMPARE(f.view.count_starting(u"Sent to r@x.org"_s), 0);
        QVERIFY(!f.app().queue_writes_idle());

        bool closed = false;
        f.app()._on_close([&](bool yes) { closed = yes; });
        QTRY_VERIFY(closed);
        QCOMPARE(on_disk(f)[0].status, u"sent"_s);
        QCOMPARE(f.view.messages().last(),
                 u"Sent to r@x.org (Rae) from a@example.com -- 1/3 today on that account."_s);
    }

    // Closing the window first waits for the pending write, the window busy meanwhile; keep-awake is
    // released only then.
    void closing_waits_for_a_pending_write() {
        SchedulerFixture f;
        one_result_waiting_for_its_write(f);
        f.app().on_pause();
        std::optional<bool> answer;
        f.app()._on_close([&](bool yes) { answer = yes; });
        QVERIFY(!answer);
        QCOMPARE(f.view.queue_file_busy, QList<bool>{true});
        QTRY_VERIFY(answer.has_value());
        QVERIFY(*answer);
        QCOMPARE(f.view.queue_file_busy, (QList<bool>{true, false}));
        QCOMPARE(on_disk(f)[0].status, u"sent"_s);
        QVERIFY(!f.keep_awake.awake());
    }

    // A reload reads the file only after the write of the result, and says so in that order.
    void reload_waits_for_a_pending_write() {
        SchedulerFixture f;
        one_result_waiting_for_its_write(f);
        f.app().on_pause();
        const int loads = f.view.count_starting(u"Loaded 1 rows from "_s);
        f.app().on_reload_csv();
        QCOMPARE(f.view.queue_file_busy, QList<bool>{true});
        QCOMPARE(f.view.count_starting(u"Loaded 1 rows from "_s), loads);
        QTRY_COMPARE(f.view.count_starting(u"Loaded 1 rows from "_s), loads + 1);
        const QStringList messages = f.view.messages();
        QVERIFY2(messages.indexOf(u"Sent to r@x.org (Rae) from a@example.com -- 1/3 today on that account."_s) <
                     messages.lastIndexOf(QRegularExpression(u"Loaded 1 rows from .*"_s)),
                 qPrintable(messages.join(u'\n')));
        QCOMPARE(f.view.queue_file_busy, (QList<bool>{true, false}));
        QCOMPARE(f.app().row(0).status, u"sent"_s);
        // Nothing the load found needed writing back: the file already held the result.
        QCOMPARE(f.view.count_starting(u"NOTE: recovered"_s), 0);
    }

    // Switching campaign waits too: the switch is made once the old file holds the result.
    void campaign_switch_waits_for_a_pending_write() {
        SchedulerFixture f;
        f.queue_writes.gather_ms = A_MINUTE_MS;
        const QString other = f.dir.filePath(u"contacts_spring.csv"_s);
        f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
        nlohmann::ordered_json settings = f.saved_settings();
        settings["campaigns"] = {{"Default", f.paths.default_csv.toStdString()}, {"Spring", other.toStdString()}};
        write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(settings.dump(2)));
        f.write_queue({f.row(u"r@x.org"_s)});
        f.start_app().on_start();
        f.stub.after_deliver = nullptr;
        f.stub.deliver(0, SendStatus::Accepted, u"250 ok"_s);
        f.app().on_pause();

        f.app().on_campaign_selected(u"Spring"_s);
        QCOMPARE(f.app().active_csv_path(), f.paths.default_csv);
        QCOMPARE(f.view.queue_file_busy, QList<bool>{true});
        QTRY_COMPARE(f.app().active_csv_path(), other);
        QCOMPARE(f.view.queue_file_busy, (QList<bool>{true, false}));
        QCOMPARE(on_disk(f)[0].status, u"sent"_s);
        QCOMPARE(f.app().settings().active_campaign(), u"Spring"_s);
    }

    // The journal took the result but the file never did (its write failed, as when the process dies
    // before it): the CRITICAL line and the pause, the old bytes kept, and the next start puts the row
    // right from the journal and says so.
    void a_write_that_never_landed_is_repaired_at_the_next_start() {
        SchedulerFixture f;
        one_result_waiting_for_its_write(f);
        const QByteArray before = read_file_bytes(f.paths.default_csv);
        QVERIFY(QDir().mkpath(f.paths.default_csv + u".tmp/blocker"_s));
        bool written = false;
        f.app()._after_queue_written([&] { written = true; });
        QTRY_VERIFY_WITH_TIMEOUT(written, 10000);
        QCOMPARE(f.view.count_starting(u"CRITICAL: could not save the queue file after recording a successful "
                                       "send to r@x.org ("_s),
                 1);
        QVERIFY(!f.app().is_running());
        QCOMPARE(read_file_bytes(f.paths.default_csv), before);
        QCOMPARE(f.journal_state(f.app().row(0).message_id), u"accepted"_s);

        QVERIFY(QDir(f.paths.default_csv + u".tmp"_s).removeRecursively());
        auto& next = f.start_app();
        QCOMPARE(next.row(0).status, u"sent"_s);
        QCOMPARE(f.view.count_starting(u"NOTE: recovered 1 row(s)"_s), 1);
        QCOMPARE(on_disk(f)[0].status, u"sent"_s);
    }
};

QTEST_GUILESS_MAIN(TestQueueSaves)
#include "test_queue_saves.moc"
