// The scheduler pass with the sends stubbed out: Start and Pause, which accounts and rows a pass takes,
// the faults that end or pause a pass, and the chain of passes.
#include "send_journal/sqlite_db.h"
#include "send_journal/sqlite_statement.h"
#include "smtp_zorodi/message_id.h"
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

using smtp_zorodi::SendStatus;

namespace {

// The closing log line of a pass that started three sends. Tests match it by its beginning with
// count_starting, which counts the lines that start this way.
const QString DISPATCHED_3 =
    QStringLiteral("Dispatched 3 send(s) this pass -- results will log as each one completes.");

} // namespace

// Drives the scheduler through SchedulerFixture, which supplies stubbed sends, a settable clock,
// timers fired by hand and a recording view. A test writes settings and queue files first, then
// starts the app and presses Start, whose first pass has run by the time on_start returns. Later
// passes come from firing the pending timer, and results arrive when the test delivers them.
// Checks compare the log, the stub's sends, the journal, the saved files and the timers still
// pending, since one pending 60000 ms timer is what shows that a single chain of passes is alive.
class TestSchedulerPass : public QObject {
    Q_OBJECT

private:
    // Three usable accounts and n approved rows, Start pressed.
    static void three_accounts(SchedulerFixture& f, int rows) {
        // The files have to be in place before start_app loads them. A test that swaps the journal
        // must set f.journal before calling this helper, because the app starts here.
        f.write_settings(
            list({f.account(QStringLiteral("a@example.com")), f.account(QStringLiteral("b@example.com")),
                  f.account(QStringLiteral("c@example.com"))}));
        std::vector<QueueRow> queue;
        for (int i = 0; i < rows; ++i)
            queue.push_back(f.row(QStringLiteral("r%1@x.org").arg(i)));
        f.write_queue(queue);
        f.start_app().on_start();
    }

private slots:
    // Each case breaks one condition and keeps the other two good, so the title of the box shows
    // which check refused.
    void start_refusals_data() {
        QTest::addColumn<bool>("vault_available");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        QTest::newRow("vault unavailable")
            << false << true << QStringLiteral("1 Main St") << QStringLiteral("Credential vault unavailable");
        QTest::newRow("no enabled account")
            << true << false << QStringLiteral("1 Main St") << QStringLiteral("No sending accounts");
        // Two spaces rather than an empty string: an address made of blanks counts as missing.
        QTest::newRow("blank business address")
            << true << true << QStringLiteral("  ") << QStringLiteral("Business address required");
    }

    void start_refusals() {
        QFETCH(bool, vault_available);
        QFETCH(bool, enabled);
        QFETCH(QString, address);
        QFETCH(QString, title);
        SchedulerFixture f;
        auto acct = f.account(QStringLiteral("a@example.com"));
        acct["enabled"] = enabled;
        f.write_settings(list({acct}), address);
        f.vault.set_available(vault_available);
        auto& app = f.start_app();
        app.on_start();
        // Exactly one box: a refusal stops at the condition that failed and does not go on to
        // report others.
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, title);
        QVERIFY(!app.is_running());
        // A refused Start leaves nothing behind. A pending timer here would run a pass later
        // although the app says it is not running.
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
        // The list of calls is compared rather than the final state, so switching keep-awake on
        // and off again would fail too.
        QVERIFY(f.keep_awake.calls().empty());
        QVERIFY(f.stub.sent.empty());
    }

    // Four rows for three accounts: the first pass gives one row to each account and leaves r3
    // waiting. The two later passes check that accounts with a send in flight are passed over.
    void three_due_accounts_take_three_rows() {
        SchedulerFixture f;
        three_accounts(f, 4);
        auto& app = f.app();
        // Cuts the log at the Start line so that messages from loading do not shift the positions.
        // The value(1) below gives an empty string if the list is too short, so a lost line fails
        // the comparison instead of stopping the program.
        const QStringList first =
            f.view.messages().mid(f.view.messages().indexOf(QStringLiteral("Scheduler started.")));
        QCOMPARE(first.value(1), QStringLiteral("Keeping this computer awake while the scheduler runs."));
        QVERIFY(f.keep_awake.awake());
        QCOMPARE(f.stub.sent.size(), std::size_t(3));
        // A set, because which account got which row does not matter here. A row sent twice would
        // collapse into one entry and leave fewer than three.
        QSet<QString> recipients;
        for (const auto& s : f.stub.sent)
            recipients.insert(s.request.to_addr);
        QCOMPARE(recipients, (QSet<QString>{u"r0@x.org"_s, u"r1@x.org"_s, u"r2@x.org"_s}));
        QCOMPARE(f.stub.sent[0].request.from_addr, QStringLiteral("a@example.com"));
        QCOMPARE(f.stub.sent[0].request.password, QStringLiteral("secret"));
        QCOMPARE(f.view.count_starting(DISPATCHED_3), 1);
        QCOMPARE(app.sends_in_flight(), 3);
        QCOMPARE(rows_in_flight(app), std::size_t(3));
        // Every attempt is on record before its send starts.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.journal_state(app.row(i).message_id), QStringLiteral("pending"));
        // Nothing has been accepted yet, so the day's count is 0 of 3 accounts times a cap of 3.
        // The three rows in flight are still approved and are counted with r3, which gives 4
        // queued.
        QCOMPARE(
            f.view.status_line,
            QStringLiteral("Sending 3 message(s) now... Today: 0/9 across all accounts. 4 still queued."));
        // One timer, a minute ahead: the pass arranges its successor even while its sends are
        // unfinished.
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{60000});

        // The next pass, on the next day: every account is in flight, so none is even reset.
        f.clock.set_now(f.clock.now().addDays(1));
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.stub.sent.size(), std::size_t(3));
        // The clock now reads a day later, so the expected date is the day before it: the daily
        // reset has not touched accounts whose sends are still out.
        for (const auto& acct : app.settings().accounts())
            QCOMPARE(acct->last_reset_date(), zorodi::format_iso_date(f.clock.now().date().addDays(-1)));

        // Once a's result is in, a is reset and takes the fourth row, not one in flight.
        f.stub.deliver(0, SendStatus::RecipientTemporary, QStringLiteral("450 try later"));
        // Only a has its result, so this pass can add one send at most; b and c are still waiting
        // for theirs.
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.stub.sent.size(), std::size_t(4));
        QCOMPARE(f.stub.sent[3].request.to_addr, QStringLiteral("r0@x.org"));
        QCOMPARE(app.settings().accounts()[0]->last_reset_date(),
                 zorodi::format_iso_date(f.clock.now().date()));
        // b is still in flight and keeps the old date, which shows that the reset is made per
        // account and not for the whole list at once.
        QCOMPARE(app.settings().accounts()[1]->last_reset_date(),
                 zorodi::format_iso_date(f.clock.now().date().addDays(-1)));
    }

    // The index counts from zero, so 1 lets the first account send and fails the commit of the
    // second.
    void each_send_waits_for_its_commit_data() {
        QTest::addColumn<int>("failing"); // the commit that cannot be made; -1: none
        QTest::newRow("every commit made") << -1;
        QTest::newRow("the second cannot be made") << 1;
    }

    // With commits answered later: one account at a time, its row taken at once but its send started only
    // once its attempt is on record; a tick meanwhile starts no second pass, and a failed commit stops the
    // rest of the pass.
    void each_send_waits_for_its_commit() {
        QFETCH(int, failing);
        // Declared before the fixture so that it is destroyed after it: the fixture keeps a
        // pointer to this journal.
        HoldingJournal journal;
        SchedulerFixture f;
        f.journal = &journal;
        three_accounts(f, 4);
        auto& app = f.app();
        // The number of sends that should start: three when nothing fails, otherwise the accounts
        // served before the failing commit, so failing = 1 expects 1.
        const int sends = failing < 0 ? 3 : failing;
        // With no failure, sends is 3 and the second condition ends the loop after i = 2. With
        // failing = 1 the loop runs for i = 0 and i = 1, and the second round takes the failing
        // branch.
        for (int i = 0; i <= sends && i < 3; ++i) {
            // A tick while the commit is held. If it began a pass of its own, the next account
            // would add a second held attempt and the count below would be 2.
            app._tick();
            QCOMPARE(journal.held.size(), std::size_t(1));
            QCOMPARE(f.stub.sent.size(), std::size_t(i));
            // The i rows already sent plus the one whose commit is held. The row has to be
            // reserved before its send starts, or another account could choose it.
            QCOMPARE(rows_in_flight(app), std::size_t(i + 1));
            // A copy, since answering the commit takes the entry out of held while its address and
            // ID are still needed below.
            const zorodi::PendingAttempt attempt = journal.held[0].attempt;
            // An empty state means the journal has no record yet, so the send must not have
            // started either.
            QVERIFY(f.journal_state(attempt.message_id).isEmpty());
            if (i == failing) {
                journal.fail();
                break;
            }
            journal.commit();
            QCOMPARE(f.stub.sent.size(), std::size_t(i + 1));
            QCOMPARE(f.stub.sent[std::size_t(i)].request.to_addr, attempt.to_addr);
            QCOMPARE(f.journal_state(attempt.message_id), u"pending"_s);
        }
        // After the failure nothing new is held: the third account was not tried.
        QVERIFY(journal.held.empty());
        QCOMPARE(f.stub.sent.size(), std::size_t(sends));
        // In the failing case the row whose commit failed is no longer in flight, which leaves
        // just the one that was sent.
        QCOMPARE(rows_in_flight(app), std::size_t(sends));
        // The closing line is written for the cut-short pass as well, with the number of sends
        // that did start.
        QCOMPARE(f.view.count_starting(u"Dispatched %1 send(s) this pass"_s.arg(sends)), 1);
        QCOMPARE(f.view.count_starting(u"CRITICAL: could not durably record a send attempt"_s),
                 failing < 0 ? 0 : 1);
        QCOMPARE(app.is_running(), failing < 0);
        // A failed commit pauses the scheduler, so no further pass may be pending; otherwise the
        // chain goes on with its one timer.
        QCOMPARE(f.timers.pending_delays(), failing < 0 ? std::vector<int>{60000} : std::vector<int>{});
    }

    // Pause while a commit is out: that send goes ahead as one under way and no later account sends. A
    // Start meanwhile is a new pass, which goes on only with its own commits.
    void pause_while_a_commit_is_out() {
        HoldingJournal journal;
        SchedulerFixture f;
        f.journal = &journal;
        three_accounts(f, 4);
        auto& app = f.app();
        // At this point a's attempt for r0 is held and its send has not started, yet Pause already
        // counts it as in progress.
        app.on_pause();
        QCOMPARE(f.view.count_starting(u"Note: 1 send(s) already in progress will still finish"_s), 1);
        // The held send goes out, but the paused pass does not go on to b: nothing new is held and
        // no timer is set.
        journal.commit();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QVERIFY(journal.held.empty());
        QCOMPARE(f.timers.pending_count(), std::size_t(0));

        // a is still in flight, so the new pass begins with b and stops at b's commit.
        app.on_start();
        QCOMPARE(journal.held.size(), std::size_t(1));
        // Pause and Start again while b's commit is out. The third pass finds a and b busy and
        // goes on to c, so two commits are held that belong to different passes.
        app.on_pause();
        app.on_start();
        QCOMPARE(journal.held.size(), std::size_t(2));
        QCOMPARE(journal.held[0].attempt.account, u"b@example.com"_s);
        QCOMPARE(journal.held[1].attempt.account, u"c@example.com"_s);
        // Answers b's commit. Its send starts, but its pass has been replaced, so it neither takes
        // another account nor sets a timer; doing so would make a second chain beside the current
        // pass.
        journal.commit();
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        QCOMPARE(journal.held.size(), std::size_t(1));
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
        // c's commit belongs to the current pass, which can now finish, write its closing line and
        // set the next timer.
        journal.commit();
        QCOMPARE(f.stub.sent.size(), std::size_t(3));
        QSet<QString> recipients;
        for (const auto& s : f.stub.sent)
            recipients.insert(s.request.to_addr);
        QCOMPARE(recipients, (QSet<QString>{u"r0@x.org"_s, u"r1@x.org"_s, u"r2@x.org"_s}));
        // Three sends but one closing line: the two passes overtaken by Pause write none, and the
        // last one counts only its own send.
        QCOMPARE(f.view.count_starting(u"Dispatched "_s), 1);
        QCOMPARE(f.view.count_starting(u"Dispatched 1 send(s) this pass"_s), 1);
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{60000});
    }

    // An entry added while the pass waits for a commit keeps the later accounts off that row, which stays
    // approved rather than being chosen and refused.
    void suppression_edited_while_the_pass_waits() {
        HoldingJournal journal;
        SchedulerFixture f;
        f.journal = &journal;
        f.write_suppression("x@x.org\n");
        three_accounts(f, 3);
        auto& app = f.app();
        QCOMPARE(journal.held.at(0).attempt.to_addr, u"r0@x.org"_s);
        // Rewrites the file while r0's commit is held, after the pass has begun. The next
        // account's choice must rest on the new content.
        f.write_suppression("r1@x.org\nx@x.org\n");
        journal.commit();
        // r1 is now listed, so b passes over it and takes r2.
        QCOMPARE(journal.held.size(), std::size_t(1));
        QCOMPARE(journal.held[0].attempt.account, u"b@example.com"_s);
        QCOMPARE(journal.held[0].attempt.to_addr, u"r2@x.org"_s);
        QCOMPARE(app.row(1).status, u"approved"_s);
        // c then finds nothing: r0 and r2 are in flight and r1 is suppressed, so no third attempt
        // is made.
        journal.commit();
        QVERIFY(journal.held.empty());
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
    }

    // Just the JSON value false turns the header off. An absent setting and a value of the wrong
    // type both act as on, so a slip in a hand-edited file does not drop the header.
    void list_unsubscribe_names_the_sending_account_data() {
        QTest::addColumn<QByteArray>("setting"); // the top-level value as JSON; empty: absent
        QTest::addColumn<QString>("mailto");
        QTest::newRow("absent") << QByteArray() << u"b@example.com"_s;
        QTest::newRow("on") << QByteArray("true") << u"b@example.com"_s;
        QTest::newRow("off") << QByteArray("false") << QString();
        QTest::newRow("not a boolean") << QByteArray("\"no\"") << u"b@example.com"_s;
    }

    void list_unsubscribe_names_the_sending_account() {
        QFETCH(QByteArray, setting);
        QFETCH(QString, mailto);
        SchedulerFixture f;
        f.write_settings(list({f.account(u"b@example.com"_s)}));
        // Edits the saved file before the app starts, as a user might. The value is parsed as
        // JSON, so "no" with its quotes goes in as a string and not as a boolean.
        if (!setting.isEmpty()) {
            auto doc = nlohmann::ordered_json::parse(read_file_bytes(f.paths.settings_file).toStdString());
            doc["list_unsubscribe_header"] = nlohmann::ordered_json::parse(setting.toStdString());
            QVERIFY(write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2))));
        }
        f.write_queue({f.row(u"r@x.org"_s)});
        f.start_app().on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QCOMPARE(f.stub.sent[0].request.list_unsubscribe_mailto, mailto);
    }

    // The Message-ID that goes out is the one the pending record already holds.
    void message_id_is_recorded_before_the_send() {
        SchedulerFixture f;
        f.write_settings(list({f.account(u"b@example.com"_s)}));
        f.write_queue({f.row(u"r@x.org"_s)});
        f.start_app().on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        const QString id = f.stub.sent[0].request.message_id;
        QVERIFY2(id.endsWith(u"@example.com"_s) && smtp_zorodi::is_usable_message_id(id), qPrintable(id));
        // Reads the journal file directly through a connection of its own, so the check covers
        // what is stored rather than what the app holds in memory.
        send_journal::SqliteDb db(f.paths.send_journal_file, 1000);
        send_journal::SqliteStatement stored(db, "SELECT message_id_header, state FROM send_attempts");
        QVERIFY(stored.step() == send_journal::SqliteStatement::Step::Row);
        // column_text gives an optional, so a column without a value cannot pass for the expected
        // ID.
        QCOMPARE(stored.column_text(0), std::optional(id));
        QCOMPARE(stored.column_text(1), std::optional(u"pending"_s));
    }

    // Two rows for three accounts: the third finds both rows in flight and sends nothing, although
    // they are still marked approved.
    void a_row_in_flight_is_not_chosen_twice() {
        SchedulerFixture f;
        three_accounts(f, 2);
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        QCOMPARE(f.stub.sent[0].request.to_addr, QStringLiteral("r0@x.org"));
        QCOMPARE(f.stub.sent[1].request.to_addr, QStringLiteral("r1@x.org"));
        QCOMPARE(f.view.count_starting(QStringLiteral("Dispatched 2 send(s)")), 1);
    }

    // The table keeps the cells of the previous refresh; every change to a row must still show.
    void queue_table_follows_every_change_to_the_rows() {
        SchedulerFixture f;
        f.write_settings(
            list({f.account(QStringLiteral("a@example.com")), f.account(QStringLiteral("b@example.com"))}));
        QueueRow long_subject = f.row(u"r2@x.org"_s);
        long_subject.subject = QString(70, u's');
        f.write_queue({f.row(u"r0@x.org"_s), f.row(u"r1@x.org"_s), long_subject});
        auto& app = f.start_app();
        // Builds the cells afresh from the app's rows at each call, so it can be compared again
        // after the rows change.
        const auto expected = [&app]() {
            std::vector<zorodi::TableCells> cells;
            for (std::size_t i = 0; i < app.row_count(); ++i) {
                const QueueRow& row = app.row(i);
                cells.push_back({row.name, row.email, row.subject.left(60), row.status, row.date_sent,
                                 row.preferred_account});
            }
            return cells;
        };
        QCOMPARE(f.view.queue_rows, expected());
        // Checks the cut against a fixed text of 60 letters out of 70, since expected() shortens
        // the subject itself and would agree with a table that made the same mistake.
        QCOMPARE(f.view.queue_rows[2][2], QString(60, u's'));
        // Kept from before the sends, to compare with after the statuses change.
        const std::vector<zorodi::TableCells> before = f.view.queue_rows;

        app.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        f.stub.deliver(0, SendStatus::Accepted, u"250 ok"_s);
        // One accepted and one refused for good, so both ways a row can end are seen in the table.
        f.stub.deliver(1, SendStatus::RecipientPermanent, u"550 no such user"_s);
        QCOMPARE(app.row(0).status, u"sent"_s);
        QCOMPARE(app.row(1).status, u"error"_s);
        QCOMPARE(f.view.queue_rows, expected());
        QCOMPARE(before[0][3], u"approved"_s); // a copy the view kept is not changed under it
    }

    // Each case changes one field of an otherwise usable account; the usable and active campaign
    // cases show that the row would go out without the change.
    void accounts_the_pass_skips_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value"); // JSON
        QTest::addColumn<int>("dispatched");
        QTest::newRow("usable") << QStringLiteral("email") << QStringLiteral("\"a@example.com\"") << 1;
        QTest::newRow("cap reached") << QStringLiteral("sent_today") << QStringLiteral("3") << 0;
        QTest::newRow("disabled") << QStringLiteral("enabled") << QStringLiteral("false") << 0;
        QTest::newRow("not verified") << QStringLiteral("verified") << QStringLiteral("false") << 0;
        QTest::newRow("other campaign") << QStringLiteral("campaign") << QStringLiteral("\"Spring\"") << 0;
        QTest::newRow("active campaign") << QStringLiteral("campaign") << QStringLiteral("\"Default\"") << 1;
        // NOW-1H is a placeholder that the test replaces, because the time has to be counted from
        // the fixture's clock.
        QTest::newRow("interval not over")
            << QStringLiteral("last_send_time") << QStringLiteral("\"NOW-1H\"") << 0;
    }

    void accounts_the_pass_skips() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, dispatched);
        SchedulerFixture f;
        auto acct = f.account(QStringLiteral("a@example.com"));
        if (value == QStringLiteral("\"NOW-1H\""))
            acct[field.toStdString()] = zorodi::format_iso_micro(f.clock.now().addSecs(-3600)).toStdString();
        else
            acct[field.toStdString()] = nlohmann::ordered_json::parse(value.toStdString());
        // For sent_today this gives 3 - 0 = 3, the cap. For last_send_time it gives 3 - 2 = 1: a
        // send was made today and the cap leaves room, so only the interval can hold the account
        // back.
        if (field == QStringLiteral("sent_today") || field == QStringLiteral("last_send_time"))
            acct["sent_today"] = 3 - (field == QStringLiteral("last_send_time") ? 2 : 0);
        f.write_settings(list({acct}));
        f.write_queue({f.row(QStringLiteral("r@x.org"))});
        f.start_app().on_start();
        QCOMPARE(int(f.stub.sent.size()), dispatched);
        // Start itself looks only for an enabled account.
        QCOMPARE(f.app().is_running(), field != QStringLiteral("enabled"));
    }

    void unusable_account_entry_is_skipped_with_one_line_per_pass() {
        SchedulerFixture f;
        auto broken = f.account(QStringLiteral("broken@example.com"));
        // Without its cap the entry cannot be used, but the accounts after it must still be
        // served.
        broken.erase("daily_cap");
        f.write_settings(list({broken, f.account(QStringLiteral("b@example.com"))}));
        f.write_queue({f.row(QStringLiteral("r@x.org")), f.row(QStringLiteral("s@x.org"))});
        auto& app = f.start_app();
        app.on_start();
        QCOMPARE(
            f.view.count_starting(QStringLiteral("WARNING: skipping sending account 1 (broken@example.com)")),
            1);
        // Two rows are waiting and one goes out, from the good account: the broken one takes no
        // row.
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QCOMPARE(f.stub.sent[0].request.from_addr, QStringLiteral("b@example.com"));
        QVERIFY(f.timers.fire_next());
        // The warning is repeated in the second pass, once more and not once per row.
        QCOMPARE(f.view.count_starting(QStringLiteral("WARNING: skipping sending account 1")), 2);
        // The entry is saved as it was found; no default is written in for the missing field.
        QVERIFY(!f.saved_settings()["accounts"][0].contains("daily_cap"));
        QVERIFY(app.is_running());
    }

    // One account outside its window, one whose hand-edited window cannot be read: nothing is due, the
    // status says why, the unreadable one is named once per pass and never sends, the other sends once
    // its window opens.
    void send_windows_hold_the_pass() {
        SchedulerFixture f;
        const QDateTime now = f.clock.now();
        auto later = f.account(QStringLiteral("later@example.com"));
        // Times are taken from the fixture's clock: the window opens an hour from now and closes
        // three hours from now.
        later["send_window_start"] = now.addSecs(3600).time().toString(u"HH:mm"_s).toStdString();
        later["send_window_end"] = now.addSecs(3 * 3600).time().toString(u"HH:mm"_s).toStdString();
        auto typo = f.account(QStringLiteral("typo@example.com"));
        // The start can be read and the end cannot. One bad half is enough to stop the account,
        // rather than leaving the window open at that side.
        typo["send_window_start"] = "08:00";
        typo["send_window_end"] = "8pm";
        f.write_settings(list({later, typo}));
        f.write_queue({f.row(QStringLiteral("r@x.org")), f.row(QStringLiteral("s@x.org"))});
        auto& app = f.start_app();
        app.on_start();
        const QString warning = QStringLiteral(
            "WARNING: sending account typo@example.com will not send -- its send window cannot be read "
            "(send_window_end \"8pm\" is not a time as HH:MM).");
        QCOMPARE(f.view.count_starting(warning), 1);
        QVERIFY(f.stub.sent.empty());
        // Both accounts count towards the daily total, 2 times a cap of 3, although neither can
        // send now.
        QVERIFY2(f.view.status_line.startsWith(u"Waiting on send windows. Today: 0/6 across all accounts."_s),
                 qPrintable(f.view.status_line));
        QCOMPARE(f.view.account_rows.at(0).at(8),
                 QStringLiteral("Outside window (opens %1)")
                     .arg(QLocale::c().toString(now.addSecs(3600), u"ddd HH:mm"_s)));
        QCOMPARE(f.view.account_rows.at(1).at(8), QStringLiteral("Send window unreadable"));
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.view.count_starting(warning), 2);

        // A minute past the opening, so the check does not hang on the exact boundary.
        f.clock.set_now(now.addSecs(3600 + 60));
        QVERIFY(f.timers.fire_next());
        // One send for two rows: the window has opened for one account, and the other still sends
        // nothing.
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QCOMPARE(f.stub.sent[0].request.from_addr, QStringLiteral("later@example.com"));
        QCOMPARE(f.view.count_starting(warning), 3);
        // A hand-edited window is kept as written.
        QCOMPARE(f.saved_settings()["accounts"][1]["send_window_end"], "8pm");
    }

    void missing_password_twice_disables_the_account() {
        SchedulerFixture f;
        f.write_settings(list({f.account(QStringLiteral("a@example.com"))}));
        // An empty password stands for one that was never saved. The failure comes up before any
        // send, so the stub stays empty to the end.
        f.vault.put(QStringLiteral("a@example.com"), QString());
        f.write_queue({f.row(QStringLiteral("r@x.org"))});
        auto& app = f.start_app();
        app.on_start();
        const QString error_line =
            QStringLiteral("ACCOUNT ERROR on a@example.com (row for r@x.org left untouched for another "
                           "account/attempt): No saved "
                           "password for a@example.com. Edit this account and enter its password.");
        QCOMPARE(f.view.count_starting(error_line), 1);
        QCOMPARE(f.view.count_starting(QStringLiteral("Tip: repeated send errors")), 1);
        // The count of failures is written to the settings file after the first one, while the
        // account stays enabled.
        QCOMPARE(f.saved_settings()["accounts"][0]["consecutive_account_failures"].get<int>(), 1);
        QVERIFY(f.saved_settings()["accounts"][0]["enabled"].get<bool>());

        // The second failure in a row reaches the limit: the error is logged again and the account
        // is switched off after it.
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.view.count_starting(error_line), 2);
        QCOMPARE(
            f.view.messages().last(),
            QStringLiteral("Disabling a@example.com after repeated failures -- fix its settings/password and "
                           "re-enable it via \"Toggle enabled\"."));
        const auto saved = f.saved_settings()["accounts"][0];
        QVERIFY(!saved["enabled"].get<bool>());
        // The reason is stored beside the disabled flag, so it is still there after a restart.
        QCOMPARE(
            QString::fromStdString(saved["paused_reason"].get<std::string>()),
            QStringLiteral("No saved password for a@example.com. Edit this account and enter its password."));
        QCOMPARE(f.view.count_starting(QStringLiteral("Tip:")), 1);
        // The fault lies with the account, so the row stays approved and another account can take
        // it.
        QCOMPARE(app.row(0).status, QStringLiteral("approved"));
        QVERIFY(f.stub.sent.empty());
    }

    void subject_with_a_line_break_fails_only_its_row_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("name");
        QTest::newRow("line feed in the cell") << u"Hello\nthere"_s << u"Ann"_s;
        QTest::newRow("carriage return in the cell") << u"Hello\rthere"_s << u"Ann"_s;
        // The subject cell itself has no line break. It appears once the name is merged in, so the
        // check has to look at the finished subject.
        QTest::newRow("brought in by a merge field") << u"Hi {{name}}"_s << u"Ann\nSmith"_s;
    }

    void subject_with_a_line_break_fails_only_its_row() {
        QFETCH(QString, subject);
        QFETCH(QString, name);
        SchedulerFixture f;
        f.write_settings(list({f.account(QStringLiteral("a@example.com"))}));
        QueueRow bad = f.row(QStringLiteral("r@x.org"));
        bad.subject = subject;
        bad.name = name;
        f.write_queue({bad, f.row(QStringLiteral("s@x.org"))});
        auto& app = f.start_app();
        app.on_start();
        // Its line waits for the file to hold the refusal.
        f.settle();
        // Nothing reaches the journal or the network for it: it is a plain refusal, not an unknown delivery.
        QCOMPARE(
            f.view.count_starting(QStringLiteral(
                "ERROR sending to r@x.org from a@example.com: The subject contains a line break, which an "
                "e-mail subject cannot hold. Edit the message, then approve it again.")),
            1);
        QCOMPARE(app.row(0).status, QStringLiteral("error"));
        // Read back from the file: the refusal must be saved, not just shown.
        QCOMPARE(f.saved_queue().at(0).status, QStringLiteral("error"));
        QVERIFY(f.journal_state(app.row(0).message_id).isEmpty());
        QVERIFY(f.stub.sent.empty());
        QVERIFY(app.is_running());
        // The next pass goes on with the next row.
        QVERIFY(f.timers.fire_next());
        // The same account sends in the next pass, so a refused row does not use up its turn or
        // start its interval.
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QCOMPARE(f.stub.sent[0].request.to_addr, QStringLiteral("s@x.org"));
    }

    void journal_that_cannot_be_written_pauses_before_any_send() {
        SchedulerFixture f;
        f.write_settings(
            list({f.account(QStringLiteral("a@example.com")), f.account(QStringLiteral("b@example.com"))}));
        f.write_queue({f.row(QStringLiteral("r@x.org")), f.row(QStringLiteral("s@x.org"))});
        auto& app = f.start_app();
        // A folder where the database should be: sqlite cannot open it, whoever runs the test.
        QFile::remove(f.paths.send_journal_file);
        // The inner folder makes the path up to the journal's name exist as a folder that is not
        // empty.
        QVERIFY(QDir().mkpath(f.paths.send_journal_file + QStringLiteral("/blocker")));
        app.on_start();
        QCOMPARE(f.view.count_starting(QStringLiteral("CRITICAL: could not durably record a send attempt for "
                                                      "r@x.org before contacting the mail server "
                                                      "-- pausing rather than sending without a record.")),
                 1);
        // One such line although two accounts were due: the first failure ends the pass before b
        // is tried.
        QCOMPARE(f.view.count_starting(QStringLiteral("CRITICAL:")), 1);
        QVERIFY(f.stub.sent.empty());
        QVERIFY(!app.is_running());
        // The pass's own summary stands in the status line here, not the "Paused." that the Pause
        // button leaves.
        QCOMPARE(f.view.status_line.left(8), QStringLiteral("Waiting "));
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
        QVERIFY(!f.keep_awake.awake());

        // Start after the self-pause: one chain of passes again, not two.
        QVERIFY(QDir(f.paths.send_journal_file).removeRecursively());
        app.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{60000});
    }

    void pause_then_start_leaves_one_chain() {
        SchedulerFixture f;
        // An empty queue: a pass that finds nothing to send must still set the next timer.
        three_accounts(f, 0);
        auto& app = f.app();
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{60000});
        app.on_pause();
        // Pause has to cancel the pending timer. Left alive, it would run beside the one that the
        // next Start sets.
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
        app.on_start();
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{60000});
        // Time passes: one pass per minute, not more.
        const int passes_before = f.view.queue_redraws;
        f.clock.advance_minutes(5);
        QCOMPARE(f.view.queue_redraws - passes_before, 5);
        QCOMPARE(f.timers.pending_count(), std::size_t(1));
    }

    void pause_with_sends_in_flight() {
        SchedulerFixture f;
        f.write_settings(
            list({f.account(QStringLiteral("a@example.com")), f.account(QStringLiteral("b@example.com"))}));
        f.write_queue({f.row(QStringLiteral("r@x.org")), f.row(QStringLiteral("s@x.org"))});
        auto& app = f.start_app();
        app.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        app.on_pause();
        // The last two lines, so the check also fixes their order and that nothing is logged after
        // the note.
        const QStringList tail = f.view.messages().mid(f.view.messages().size() - 2);
        QCOMPARE(
            tail,
            (QStringList{u"Scheduler paused."_s,
                         u"Note: 2 send(s) already in progress will still finish and log their result."_s}));
        QCOMPARE(f.view.status_line, QStringLiteral("Paused."));
        QVERIFY(f.view.start_enabled && !f.view.pause_enabled);
        // The computer may sleep again at once, without waiting for the two sends in flight.
        QVERIFY(!f.keep_awake.awake());
        // Both results are applied as usual and the summary replaces "Paused.".
        f.stub.deliver(0, SendStatus::Accepted, QStringLiteral("250 ok"));
        f.stub.deliver(1, SendStatus::Accepted, QStringLiteral("250 ok"));
        QCOMPARE(f.view.count_starting(QStringLiteral("Sent to ")), 2);
        QCOMPARE(f.view.status_line, QStringLiteral("Queue empty (no approved rows). Today: 2/6."));
        QCOMPARE(f.view.dashboard.total_sent, QStringLiteral("2"));
        // Results that arrive after Pause are recorded but must not start the chain again.
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
    }

    void unreadable_suppression_file_ends_the_pass() {
        SchedulerFixture f;
        f.write_settings(list({f.account(QStringLiteral("a@example.com"))}));
        f.write_queue({f.row(QStringLiteral("r@x.org"))});
        // The second line is not valid UTF-8: 0xC3 announces a two-byte character and 0x28 cannot
        // be its second byte. The readable first line does not save the file.
        f.write_suppression(QByteArray("x@x.org\n\xc3\x28\n"));
        auto& app = f.start_app();
        app.on_start();
        const QStringList messages = f.view.messages();
        const qsizetype at = messages.indexOf(QStringLiteral("Unexpected error in scheduler tick:"));
        QVERIFY(at >= 0);
        // The line after the heading carries the cause, so it must not be empty.
        QVERIFY(!messages.value(at + 1).isEmpty());
        QVERIFY(f.stub.sent.empty());
        // Unlike a journal or queue file that cannot be written, this ends one pass only: nothing
        // is sent without the list, and the next pass tries again.
        QVERIFY(app.is_running());
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{60000});
        QCOMPARE(app.row(0).status, QStringLiteral("approved"));
    }

    void queue_file_that_cannot_be_replaced() {
        SchedulerFixture f;
        f.write_settings(list({f.account(QStringLiteral("a@example.com"))}));
        f.write_queue({f.row(QStringLiteral("r@x.org"))});
        auto& app = f.start_app();
        app.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        // A folder in the way of the temporary file makes every save fail, whoever runs the test.
        QVERIFY(QDir().mkpath(f.paths.default_csv + QStringLiteral(".tmp/blocker")));
        // Real time, not the fixture's clock: the retries actually wait, and deliver does not
        // return until they are over.
        QElapsedTimer clock;
        clock.start();
        f.stub.deliver(0, SendStatus::Accepted, QStringLiteral("250 ok"));
        QVERIFY2(clock.elapsed() >= 1450, "three tries half a second apart");
        const QStringList messages = f.view.messages();
        const QStringList critical =
            f.view.messages_starting(QStringLiteral("CRITICAL: could not save the queue file"));
        QCOMPARE(critical.size(), 1);
        // Compared up to the bracket, because the text inside gives a cause that can differ
        // between systems.
        QCOMPARE(
            critical[0].left(critical[0].indexOf(u'(')),
            QStringLiteral(
                "CRITICAL: could not save the queue file after recording a successful send to r@x.org "));
        QVERIFY(critical[0].endsWith(
            QStringLiteral(". Pausing to avoid sending anything else until this is fixed -- "
                           "check that ") +
            f.paths.default_csv +
            QStringLiteral(" isn't open in another program or read-only, then Start again.")));
        // Pausing follows directly on the failure, before the line about the send itself, so
        // nothing else goes out in between.
        QCOMPARE(messages.indexOf(QStringLiteral("Scheduler paused.")), messages.indexOf(critical[0]) + 1);
        QCOMPARE(messages.last(),
                 QStringLiteral(
                     "Sent to r@x.org from a@example.com but could not immediately record it on disk -- see "
                     "CRITICAL line above (the send journal already has this as accepted, so a future load "
                     "will self-heal it)."));
        QVERIFY(!app.is_running());
        // The three records now differ: the row in memory is sent, the journal has it as accepted,
        // and the file still says approved. The journal entry is what keeps the mail from being
        // sent again after a reload.
        QCOMPARE(app.row(0).status, QStringLiteral("sent"));
        QCOMPARE(f.journal_state(app.row(0).message_id), QStringLiteral("accepted"));
        QCOMPARE(f.saved_queue()[0].status, QStringLiteral("approved"));
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
    }
};

// Runs without a GUI application, so no display is needed. The include below brings in the
// generated code for the Q_OBJECT class, which is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSchedulerPass)
#include "test_scheduler_pass.moc"
