// What the window says about the queue and the accounts, through the real controller: the counters, the
// detail line, the status line and the attention line after every load, reload, campaign switch, removal,
// pass and result; the Sending section's run line; and an account's last account-level failure in its
// Status column until a send or a test of it succeeds.
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"

#include "zizedide_zorodi/store/queue_file.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using smtp_zorodi::AccountFailure;
using smtp_zorodi::SendStatus;

// Drives the real controller over temporary files with a fake view, vault, clock and send stub,
// and compares the text the view was last given with literal strings. A test writes settings and
// queue first, because the controller reads them when it starts, then calls the handlers a button
// would call. Send results arrive only when a test delivers them through the stub, by index into
// the sends made so far, and time moves only through the fake clock. Data-driven tests are pairs
// in which the _data slot fills the table and the other slot runs once for each row.
Q_DECLARE_METATYPE(smtp_zorodi::AccountFailure)
Q_DECLARE_METATYPE(smtp_zorodi::SendStatus)

namespace {

// Zero-based index into a row of the accounts table; it has to move with the table if columns are
// added before it.
constexpr int STATUS_COLUMN = 7;

// The command that replaces or changes the queue, picked by the data row and carried out in the
// switch of the test.
enum class Change { Load, Reload, CampaignSwitch, RemoveRow };

// A queue of n rows of each status, in that order.
std::vector<QueueRow> queue_of(SchedulerFixture& f, int approved, int errors, int sent, int drafts,
                               int unknown = 0) {
    // The number in an address is the row's index in the whole queue, not within its status, so no
    // two addresses are alike. Four sent and two unknown rows give sent0 to sent3, then unknown4
    // and unknown5.
    std::vector<QueueRow> rows;
    auto add = [&](int n, const QString& status) {
        for (int i = 0; i < n; ++i)
            rows.push_back(f.row(u"%1%2@x.org"_s.arg(status).arg(rows.size()), status));
    };
    // Approved rows come first, which the removal case relies on when it selects row 0.
    add(approved, u"approved"_s);
    add(errors, u"error"_s);
    add(sent, u"sent"_s);
    add(drafts, u"draft"_s);
    add(unknown, u"unknown"_s);
    return rows;
}

// Settings with two campaigns, Default on the default queue and B on b.csv, Default active.
void write_two_campaigns(SchedulerFixture& f, const QString& b) {
    f.write_settings(list({f.account(u"a@example.com"_s)}));
    // The campaigns are added to the JSON the fixture has already saved, so the account entry
    // stays as the fixture writes it. This has to happen before the controller starts, since it is
    // the file on disk that is changed.
    nlohmann::ordered_json doc = f.saved_settings();
    doc["campaigns"] = {{"Default", f.paths.default_csv.toStdString()}, {"B", b.toStdString()}};
    doc["active_campaign"] = "Default";
    write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2)));
}

// Reads the cell from the rows the view holds at this moment, so a test sees a change only if the
// controller redrew the accounts. The at() calls throw on a missing row or column instead of
// reading past the end.
QString status_cell(const SchedulerFixture& f, int account = 0) {
    return f.view.account_rows.at(std::size_t(account)).at(STATUS_COLUMN);
}

} // namespace

// Each test builds its own SchedulerFixture, so no queue, settings or clock carries over from one
// test or data row to the next.
class TestFigures : public QObject {
    Q_OBJECT

private slots:
    // The figures of the file a person looks at, never those of the one before it.
    void figures_follow_the_rows_data() {
        // The values streamed into each row below must follow this column order, and the names
        // must match the QFETCH calls.
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("campaign");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("attention");
        QTest::addColumn<int>("total_sent");
        QTest::addColumn<QString>("status_line");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("attention_line");

        // The 3 is the daily cap of the single fixture account; with two accounts the same line
        // reads 0/6.
        const QString empty_status = u"Queue empty (no approved rows). Today: 0/3."_s;
        const QString empty_detail =
            u"Campaign: %1 -- queue is empty. Load more approved contacts, or add one "
            "via \"Add message to queue...\"."_s;
        // Loading a file leaves the active campaign as it was, so the detail line still says
        // Default although the rows come from b.csv.
        QTest::newRow("load a file of errors")
            << Change::Load << u"Default"_s << 0 << 5 << 0 << empty_status << empty_detail.arg(u"Default"_s)
            << u"\u26A0 5 need attention (status=error)"_s;
        // Drafts do not raise the attention counter, which stays 0, but they do get an attention
        // line of their own. The 3 sent rows count in the total only.
        QTest::newRow("reload after the file changed")
            << Change::Reload << u"Default"_s << 200 << 0 << 3
            << u"Waiting on interval/caps/stagger. Today: "
               "0/3 across all accounts. 200 still queued."_s
            << u"Campaign: Default -- 1 eligible account(s), 200 approved message(s) waiting on "
               "interval/cap/stagger."_s
            << u"\u26A0 7 awaiting review (status=draft) -- see \"Approve draft rows...\""_s;
        // Here the unknown rows do count as attention: 2 of the 6 rows, while the other 4 make up
        // the total sent.
        QTest::newRow("switch to another campaign")
            << Change::CampaignSwitch << u"B"_s << 0 << 2 << 4 << empty_status << empty_detail.arg(u"B"_s)
            << u"\u26A0 2 unresolved delivery outcome -- see \"Resolve unknown deliveries...\""_s;
        QTest::newRow("remove the only approved row")
            << Change::RemoveRow << u"Default"_s << 0 << 0 << 0 << empty_status
            << empty_detail.arg(u"Default"_s) << QString();
    }

    void figures_follow_the_rows() {
        QFETCH(Change, change);
        QFETCH(QString, campaign);
        QFETCH(int, queued);
        QFETCH(int, attention);
        QFETCH(int, total_sent);
        QFETCH(QString, status_line);
        QFETCH(QString, detail);
        QFETCH(QString, attention_line);

        SchedulerFixture f;
        const QString other = f.dir.filePath(u"b.csv"_s);
        write_two_campaigns(f, other);
        // One approved message at start-up, as a first run shows it.
        f.write_queue(queue_of(f, 1, 0, 0, 0));
        auto& app = f.start_app();
        // The start shows 1, a number none of the data rows expects afterwards, so a counter left
        // over from the old rows cannot pass.
        QCOMPARE(f.view.dashboard.queued, u"1"_s);

        switch (change) {
        case Change::Load:
            // The file has to exist and its name has to be queued as the answer to the file dialog
            // before the command runs.
            zorodi::save_rows(other, queue_of(f, 0, 5, 0, 0), zorodi::NO_EXTRA_COLUMNS);
            f.view.file_answers.push_back(other);
            app.on_load_csv();
            break;
        case Change::Reload:
            // Same path, new content: only the reload can bring these rows into the window.
            f.write_queue(queue_of(f, 200, 0, 3, 7));
            app.on_reload_csv();
            break;
        case Change::CampaignSwitch:
            // B's file is written before the switch, which then reads it.
            zorodi::save_rows(other, queue_of(f, 0, 0, 4, 0, 2), zorodi::NO_EXTRA_COLUMNS);
            app.on_campaign_selected(u"B"_s);
            break;
        case Change::RemoveRow:
            // Row 0 is the only row, and the queued true stands for a yes to the removal's
            // question.
            f.view.selected_queue = {0};
            f.view.answers.push_back(true);
            app.on_remove_queue_row();
            break;
        }

        QCOMPARE(app.settings().active_campaign(), campaign);
        QCOMPARE(f.view.dashboard.queued, QString::number(queued));
        QCOMPARE(f.view.dashboard.attention, QString::number(attention));
        QCOMPARE(f.view.dashboard.total_sent, QString::number(total_sent));
        // Zero even where the file holds sent rows: this figure comes from what the accounts sent
        // today, not from counting rows.
        QCOMPARE(f.view.dashboard.sent_today, u"0"_s);
        QCOMPARE(f.view.status_line, status_line);
        QCOMPARE(f.view.dashboard.detail, detail);
        QCOMPARE(f.view.attention_line, attention_line);
    }

    // Two accounts and three approved rows give one send per account in the first pass. Messages
    // that are out still count as queued, so the line says 3 until results come in. The accepted
    // one then moves to sent and leaves 2, and the unknown one moves to attention and leaves 1.
    void figures_follow_a_pass_and_its_results() {
        SchedulerFixture f;
        f.write_settings(list({f.account(u"a@example.com"_s), f.account(u"b@example.com"_s)}));
        f.write_queue(queue_of(f, 3, 0, 0, 0));
        auto& app = f.start_app();
        app.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        QCOMPARE(f.view.status_line,
                 u"Sending 2 message(s) now... Today: 0/6 across all accounts. 3 still queued."_s);
        QCOMPARE(f.view.dashboard.detail, u"Campaign: Default -- sending 2 message(s) right now."_s);

        f.stub.deliver(0, SendStatus::Accepted, u"ok"_s);
        QCOMPARE(f.view.dashboard.sent_today, u"1"_s);
        QCOMPARE(f.view.dashboard.queued, u"2"_s);
        QCOMPARE(f.view.dashboard.total_sent, u"1"_s);
        f.stub.deliver(1, SendStatus::Unknown, u"Connection lost"_s);
        QCOMPARE(f.view.dashboard.queued, u"1"_s);
        QCOMPARE(f.view.dashboard.attention, u"1"_s);
        // Still 1/6: the unknown outcome is not added to today's count. With no send left in
        // flight the line goes back to waiting.
        QCOMPARE(f.view.status_line,
                 u"Waiting on interval/caps/stagger. Today: 1/6 across all accounts. 1 still queued."_s);
        QCOMPARE(f.view.attention_line,
                 u"\u26A0 1 unresolved delivery outcome -- see \"Resolve unknown deliveries...\""_s);
    }

    void run_line_follows_the_scheduler() {
        SchedulerFixture f;
        f.write_settings(list({f.account(u"a@example.com"_s)}));
        // A draft alone gives the pass nothing to send, while the scheduler still has to run.
        f.write_queue(queue_of(f, 0, 0, 0, 1));
        auto& app = f.start_app();
        QCOMPARE(f.view.run_state, u"Stopped"_s);

        // The clock is set before Start so that the expected times are fixed. Starting at 09:59:30
        // shows 10:00; a minute later it is 10:00:30 and the line shows 10:01.
        f.clock.set_now(QDateTime(QDate(2024, 3, 12), QTime(9, 59, 30)));
        app.on_start();
        QCOMPARE(f.view.run_state, u"Running -- next pass 10:00"_s);
        // Nothing to send is no reason to look stopped.
        QVERIFY(f.stub.sent.empty());
        f.clock.advance_secs(60);
        QCOMPARE(f.view.run_state, u"Running -- next pass 10:01"_s);

        app.on_pause();
        QCOMPARE(f.view.run_state, u"Stopped"_s);
        // No timer may survive a pause, or a later pass would run while the window says Stopped.
        QCOMPARE(f.timers.pending_count(), std::size_t(0));

        // A pass that pauses itself says so too.
        f.write_queue(queue_of(f, 1, 0, 0, 0));
        app.on_reload_csv();
        // The journal file has to go before a folder can take its name. With a folder there the
        // journal cannot be written, and the pass pauses itself instead of sending.
        QFile::remove(f.paths.send_journal_file);
        QVERIFY(QDir().mkpath(f.paths.send_journal_file + u"/blocker"_s));
        app.on_start();
        QVERIFY(!app.is_running());
        QCOMPARE(f.view.run_state, u"Stopped"_s);
    }

    // Every account-level failure names its kind in the Status column and the whole reason in the
    // tooltip, and the attention line counts the account.
    void account_problem_in_the_status_column_data() {
        QTest::addColumn<AccountFailure>("failure"); // None with no password: the pass's own refusal
        QTest::addColumn<bool>("has_password");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("label");
        // The only row whose reason is written by the pass itself and not handed in through the
        // stub, so it must name the first account's address exactly.
        QTest::newRow("no saved password")
            << AccountFailure::None << false
            << u"No saved password for a@example.com. Edit this account and enter its password."_s
            << u"Needs password"_s;
        QTest::newRow("login refused")
            << AccountFailure::Login << true
            << u"Login rejected by the mail server. Server said: 535 5.7.8 no"_s << u"Login failed"_s;
        QTest::newRow("server unreachable")
            << AccountFailure::Connect << true << u"Could not connect to 127.0.0.1:587 \u2014 refused"_s
            << u"Can't connect"_s;
        QTest::newRow("certificate refused")
            << AccountFailure::Tls << true
            << u"Server refused STARTTLS \u2014 TLS certificate verification failed"_s << u"TLS failed"_s;
        QTest::newRow("sender refused")
            << AccountFailure::Sender << true
            << u"Server refused the sending account/address \u2014 553 5.7.1 not yours"_s
            << u"Sender refused"_s;
        // Without a known kind the label is general, but the tooltip still carries the reason
        // unchanged.
        QTest::newRow("account error of no known kind")
            << AccountFailure::None << true << u"something else"_s << u"Account error"_s;
    }

    void account_problem_in_the_status_column() {
        QFETCH(AccountFailure, failure);
        QFETCH(bool, has_password);
        QFETCH(QString, reason);
        QFETCH(QString, label);

        SchedulerFixture f;
        // The second account is there to show that a problem stays with the account that had it.
        f.write_settings(list({f.account(u"a@example.com"_s), f.account(u"b@example.com"_s)}));
        // An empty string in the vault stands for no saved password.
        if (!has_password)
            f.vault.put(u"a@example.com"_s, QString());
        f.write_queue(queue_of(f, 2, 0, 0, 0));
        auto& app = f.start_app();
        // Holds for the row without a password too: the lack is noticed by the pass, not at
        // start-up.
        QCOMPARE(status_cell(f), u"Verified"_s);
        app.on_start();
        // Without a password the first account never gets a send, so index 0 in the stub would not
        // be its own.
        if (has_password)
            f.stub.deliver(0, SendStatus::AccountError, reason, failure);

        QCOMPARE(status_cell(f), label);
        QCOMPARE(f.view.account_problems.at(0), reason);
        QCOMPARE(status_cell(f, 1), u"Verified"_s);
        QCOMPARE(f.view.account_problems.at(1), QString());
        // Only the end is compared, because other notices may stand before this one in the line.
        QVERIFY2(f.view.attention_line.endsWith(
                     u"1 sending account(s) failing -- see their Status under \"Sending accounts\""_s),
                 qPrintable(f.view.attention_line));
        // Kept with the account, so a restart still shows why it stopped.
        const QString settings = QString::fromUtf8(read_file_bytes(f.paths.settings_file));
        // The settings text was read before this restart, so the check at the end shows that the
        // problem was already on disk and not written by the second start.
        app.on_pause();
        f.start_app();
        QCOMPARE(status_cell(f), label);
        QCOMPARE(f.view.account_problems.at(0), reason);
        QVERIFY(settings.contains(u"account_problem"_s));
    }

    // What proves the account works again, and what does not.
    void what_ends_an_account_problem_data() {
        QTest::addColumn<SendStatus>("outcome");
        QTest::addColumn<bool>("ended");
        // A refused recipient is proof enough: in SMTP the server judges the recipient only after
        // it has taken the login and the sender. An unknown outcome shows nothing of the kind, so
        // the problem stays.
        QTest::newRow("accepted") << SendStatus::Accepted << true;
        QTest::newRow("recipient refused") << SendStatus::RecipientPermanent << true;
        QTest::newRow("recipient refused for now") << SendStatus::RecipientTemporary << true;
        QTest::newRow("unknown delivery") << SendStatus::Unknown << false;
    }

    void what_ends_an_account_problem() {
        QFETCH(SendStatus, outcome);
        QFETCH(bool, ended);

        SchedulerFixture f;
        f.write_settings(list({f.account(u"a@example.com"_s)}));
        f.write_queue(queue_of(f, 2, 0, 0, 0));
        auto& app = f.start_app();
        app.on_start();
        // An account error leaves the row approved, so the next pass still has something to send.
        f.stub.deliver(0, SendStatus::AccountError, u"Login failed \u2014 connection closed"_s,
                       AccountFailure::Login);
        QCOMPARE(status_cell(f), u"Login failed"_s);

        // The account is due again at the next pass.
        f.clock.advance_secs(60);
        // The stub keeps earlier sends in its list, so the second pass's send is index 1.
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        f.stub.deliver(1, outcome, u"whatever the server said"_s);

        QCOMPARE(status_cell(f), ended ? u"Verified"_s : u"Login failed"_s);
        QCOMPARE(f.view.account_problems.at(0).isEmpty(), ended);
        QCOMPARE(f.view.attention_line.contains(u"sending account(s) failing"_s), !ended);
        // When the problem ends, its key is gone from the saved account, not merely emptied.
        QCOMPARE(f.saved_settings()["accounts"][0].contains("account_problem"), !ended);
    }

    // The two flags decide the outcome: a passed test gives Verified, changed settings without a
    // test give Needs test, and neither leaves the old problem standing.
    void an_edit_ends_a_problem_only_with_a_test_or_new_settings_data() {
        QTest::addColumn<bool>("settings_changed");
        QTest::addColumn<bool>("retested_ok");
        QTest::addColumn<QString>("status");
        QTest::newRow("retest passed") << false << true << u"Verified"_s;
        QTest::newRow("new password, not tested") << true << false << u"Needs test"_s;
        QTest::newRow("only the cap changed") << false << false << u"Needs password"_s;
    }

    void an_edit_ends_a_problem_only_with_a_test_or_new_settings() {
        QFETCH(bool, settings_changed);
        QFETCH(bool, retested_ok);
        QFETCH(QString, status);

        SchedulerFixture f;
        f.write_settings(list({f.account(u"a@example.com"_s)}));
        f.vault.put(u"a@example.com"_s, QString());
        f.write_queue(queue_of(f, 1, 0, 0, 0));
        auto& app = f.start_app();
        // This pass finds the empty password and records the problem; the pause after it must not
        // clear it.
        app.on_start();
        app.on_pause();
        QCOMPARE(status_cell(f), u"Needs password"_s);

        // The result the edit dialog would hand back. It is queued, and the account selected,
        // before the command asks for them.
        zorodi::EditAccountResult edit;
        edit.host = u"127.0.0.1"_s;
        edit.port = 587;
        edit.daily_cap = 5;
        edit.interval_hours = 3.0;
        edit.settings_changed = settings_changed;
        edit.retested_ok = retested_ok;
        f.view.edit_account_answers = {edit};
        f.view.selected_account = 0;
        app.on_edit_account();

        QCOMPARE(status_cell(f), status);
        // An account that merely needs a test is not counted as failing, so the line is empty for
        // it as well.
        QCOMPARE(f.view.attention_line.isEmpty(), status != u"Needs password"_s);
    }
};

// Runs with a QCoreApplication and no GUI. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFigures)
#include "test_figures.moc"
