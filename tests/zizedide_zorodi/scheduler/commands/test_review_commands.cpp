// Draft approval and the resolve window, against the fake view, the fake list window and the real store.
#include "tests/support/scheduler_fixture.h"

#include "send_journal/send_journal.h"
#include "zizedide_zorodi/store/queue_status.h"

#include <QTest>

using namespace zorodi;
using namespace Qt::StringLiterals;
using smtp_zorodi::SendStatus;
using Action = FakeListWindow::Action;

namespace {

std::vector<QueueRow> rows_with(SchedulerFixture& f, int n, const QString& status) {
    std::vector<QueueRow> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(f.row(u"r%1@x.org"_s.arg(i), status));
    return rows;
}

// Statuses in row order, for rows read back from the queue file. The overload below does the same
// for the running controller, so one expected list can be compared with both memory and disk.
QStringList statuses(const std::vector<QueueRow>& rows) {
    QStringList out;
    for (const QueueRow& row : rows)
        out << row.status;
    return out;
}

// Reads the controller's live rows, which can differ from the file until a change has been saved.
QStringList statuses(const ZizedideApp& app) {
    QStringList out;
    for (std::size_t i = 0; i < app.row_count(); ++i)
        out << app.row(i).status;
    return out;
}

// One account, the queue as given, the controller started.
ZizedideApp& start(SchedulerFixture& f, const std::vector<QueueRow>& rows) {
    // Settings and queue go to disk before start_app, because the controller takes its rows from
    // those files when it starts.
    f.write_settings(list({f.account(u"a@example.com"_s)}));
    f.write_queue(rows);
    return f.start_app();
}

// The resolve window the last on_resolve_unknown opened.
FakeListWindow& open_resolve(SchedulerFixture& f) {
    // Needs at least one row with status unknown: otherwise the command opens no window and back()
    // would be called on an empty container. The window belongs to f.view, and a reference to it
    // stays usable when a second window is opened or this one closes.
    f.app().on_resolve_unknown();
    return *f.view.resolve_windows.back();
}

} // namespace

// Each test writes a queue, scripts the answers, calls a command or presses a window action, and
// then checks the boxes, the log and the row statuses. Answers must be in place before the call,
// since the question is asked and answered inside it. The main view and each resolve window keep
// separate answers and boxes, so a test also shows over which window a message appeared. Qt Test
// runs a slot once per row of the slot with the same name plus _data.
class TestReviewCommands : public QObject {
    Q_OBJECT
private slots:
    // The counts sit around the preview limit of 15: 20 drafts give 15 lines and "...and 5 more.",
    // exactly 15 give no closing line, and 2 answered with no must stay drafts.
    void approve_previews_fifteen_drafts_and_approves_all_data() {
        QTest::addColumn<int>("drafts");
        QTest::addColumn<bool>("yes");
        QTest::newRow("20 drafts, yes") << 20 << true;
        QTest::newRow("15 drafts, yes") << 15 << true;
        QTest::newRow("2 drafts, no") << 2 << false;
    }
    void approve_previews_fifteen_drafts_and_approves_all() {
        QFETCH(int, drafts);
        QFETCH(bool, yes);
        SchedulerFixture f;
        std::vector<QueueRow> rows = rows_with(f, drafts, u"draft"_s);
        // A row without a name must appear as "(no name)" in the preview. Index 1 exists because
        // every data row has at least two drafts.
        rows[1].name.clear();
        // A row that is not a draft: it must be left out of the count and the preview, and keep
        // its status after a yes.
        rows.push_back(f.row(u"sent@x.org"_s, u"sent"_s));
        auto& app = start(f, rows);
        f.view.answers = {yes};
        app.on_approve_drafts();

        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        const auto& question = f.view.boxes[0];
        QCOMPARE(question.kind, u"question"_s);
        QCOMPARE(question.title, u"Approve draft rows"_s);
        QStringList preview;
        // The expected preview follows queue order and stops after 15 rows, while the count in the
        // heading covers all the drafts.
        for (int i = 0; i < std::min(drafts, 15); ++i)
            preview << u"- %1 <%2>"_s.arg(i == 1 ? u"(no name)"_s : rows[std::size_t(i)].name,
                                          rows[std::size_t(i)].email);
        if (drafts > 15)
            preview << u"...and %1 more."_s.arg(drafts - 15);
        QCOMPARE(
            question.text,
            u"%1 row(s) are awaiting review:\n\n"_s.arg(drafts) + preview.join(u'\n') +
                u"\n\nApprove all of them for sending? This cannot be undone in bulk -- double-click any "
                "row in the queue table first to check its actual subject and body before approving "
                "(this list only shows names/emails)."_s);

        // One entry per draft, then the sent row, which stays as it was under either answer.
        QStringList expected(drafts, yes ? u"approved"_s : u"draft"_s);
        expected << u"sent"_s;
        QCOMPARE(statuses(app), expected);
        // The approval has to reach the queue file too; a change held only in memory would be lost
        // at the next load.
        QCOMPARE(statuses(f.saved_queue()), expected);
        QCOMPARE(f.view.count_starting(u"Approved %1 draft row(s) for sending."_s.arg(drafts)), yes ? 1 : 0);
        // Once all drafts are approved nothing is left to review, so the attention line must be
        // empty.
        if (yes)
            QVERIFY(f.view.attention_line.isEmpty());
    }

    void approve_without_drafts_says_nothing_to_review() {
        SchedulerFixture f;
        auto& app = start(f, rows_with(f, 2, u"approved"_s));
        // No answer is scripted, as approved rows are not drafts and the command should end with
        // an information box instead of a question.
        app.on_approve_drafts();
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].kind, u"info"_s);
        QCOMPARE(f.view.boxes[0].title, u"Nothing to review"_s);
        QCOMPARE(f.view.boxes[0].text, u"There are no draft rows waiting for review."_s);
    }

    // The queue was reloaded while the question was open: the rows asked about are gone, nothing is approved.
    void approve_changes_only_rows_still_listed() {
        SchedulerFixture f;
        auto& app = start(f, rows_with(f, 2, u"draft"_s));
        f.view.answers = {true};
        // The reload runs inside the question, after the drafts were collected and before the yes
        // takes effect. The file still holds the same two drafts, so the new rows look just like
        // the old ones, yet the yes must not carry over to them.
        f.view.while_question_open = [&] { app.on_reload_csv(); };
        app.on_approve_drafts();
        QCOMPARE(statuses(app), (QStringList{u"draft"_s, u"draft"_s}));
        QCOMPARE(statuses(f.saved_queue()), (QStringList{u"draft"_s, u"draft"_s}));
        // With no row approved there must be no success line in the log, even though the answer
        // was yes.
        QCOMPARE(f.view.count_starting(u"Approved"_s), 0);
    }

    void resolve_without_unknown_rows_opens_nothing() {
        SchedulerFixture f;
        auto& app = start(f, rows_with(f, 1, u"sent"_s));
        app.on_resolve_unknown();
        // The window list is checked as well as the box, because an empty window opened behind the
        // message would otherwise go unnoticed.
        QVERIFY(f.view.resolve_windows.empty());
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, u"Nothing to resolve"_s);
        QCOMPARE(f.view.boxes[0].text,
                 u"There are no messages with an unresolved ('unknown') delivery outcome right now."_s);
    }

    void resolve_window_lists_unknown_rows_in_queue_order() {
        SchedulerFixture f;
        std::vector<QueueRow> rows{f.row(u"a@x.org"_s, u"unknown"_s), f.row(u"b@x.org"_s, u"sent"_s),
                                   f.row(u"c@x.org"_s, u"unknown"_s)};
        // The last row covers the display cases: an empty name becomes "(no name)", a subject of
        // 70 characters is shown uncut, and a preferred account must not be taken for the account
        // that made an attempt.
        rows[2].name.clear();
        rows[2].subject = QString(70, u's');
        rows[2].preferred_account = u"a@example.com"_s;
        // The first row's attempt was made by one account and never answered; the last was set to
        // unknown by hand, so no account made an attempt: its preferred account is no answer either.
        QVERIFY(send_journal::begin_attempt(f.paths.send_journal_file, rows[0].message_id,
                                            f.paths.default_csv, u"sender@example.com"_s, rows[0].email,
                                            rows[0].subject, rows[0].body));
        // The attempt is already in the journal file at this point, so the controller finds it
        // whenever it reads the journal.
        start(f, rows);
        FakeListWindow& window = open_resolve(f);
        const std::vector<TableCells> expected{
            {rows[0].name, rows[0].email, rows[0].subject, u"sender@example.com"_s},
            {u"(no name)"_s, rows[2].email, QString(70, u's'), u"(not in the send journal)"_s}};
        QCOMPARE(window.rows, expected);
        // Pressed with nothing selected: the window asks for a selection and no question follows,
        // so no answer is needed.
        window.press(Action::MarkSent);
        QCOMPARE(window.boxes.back().title, u"Select rows"_s);
        QCOMPARE(window.boxes.back().text, u"Select one or more rows first."_s);
    }

    // An empty date is filled from the clock as date, blank, hours and minutes. A date already
    // present is kept exactly, even in another format with a T and seconds.
    void mark_sent_stamps_minutes_with_a_blank_data() {
        QTest::addColumn<QString>("date_sent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << u"2025-03-14 09:05"_s;
        QTest::newRow("kept") << u"2025-03-13T17:00:01"_s << u"2025-03-13T17:00:01"_s;
    }
    void mark_sent_stamps_minutes_with_a_blank() {
        QFETCH(QString, date_sent);
        QFETCH(QString, expected);
        SchedulerFixture f;
        // The 42 seconds show that the stamp is cut to the minute: 09:05:42 becomes "2025-03-14
        // 09:05".
        f.clock.set_now(QDateTime(QDate(2025, 3, 14), QTime(9, 5, 42)));
        std::vector<QueueRow> rows = rows_with(f, 2, u"unknown"_s);
        rows[0].date_sent = date_sent;
        auto& app = start(f, rows);
        FakeListWindow& window = open_resolve(f);
        // The answer goes to the resolve window, not to f.view, because the confirmation is asked
        // over that window.
        window.answers = {true};
        // The numbers are positions in the window's list, not in the queue. They agree here only
        // because both rows are unknown.
        window.press(Action::MarkSent, {0});
        QCOMPARE(window.boxes.back().title, u"Confirm delivered"_s);
        QCOMPARE(
            window.boxes.back().text,
            u"Mark 1 message(s) as successfully sent?\n\nOnly do this if you've actually confirmed delivery "
            "(e.g. found it in the sending account's Sent folder, or the recipient replied). This will NOT "
            "send anything -- it just records that it already went out."_s);
        QCOMPARE(app.row(0).status, u"sent"_s);
        QCOMPARE(app.row(0).date_sent, expected);
        QCOMPARE(f.saved_queue()[0].date_sent, expected);
        QCOMPARE(f.view.count_starting(u"Resolved 1 unknown-delivery row(s) as sent (manually confirmed)."_s),
                 1);
        // Refilled with what is left, and still open.
        QVERIFY(window.open);
        // One of the two rows is resolved, so the list shrinks to the other; cell 1 is the email.
        QCOMPARE(window.rows.size(), std::size_t(1));
        QCOMPARE(window.rows[0][1], rows[1].email);
    }

    void resolving_the_last_unknown_row_closes_the_window() {
        SchedulerFixture f;
        auto& app = start(f, rows_with(f, 2, u"unknown"_s));
        FakeListWindow& window = open_resolve(f);
        window.answers = {true};
        // Both unknown rows are selected, so after the reset nothing is left to list and the
        // window must close by itself.
        window.press(Action::ResetApproved, {0, 1});
        QCOMPARE(window.boxes.back().title, u"Confirm not delivered"_s);
        QCOMPARE(
            window.boxes.back().text,
            u"Reset 2 message(s) back to 'approved' so they'll be sent again?\n\nOnly do this if you've "
            "confirmed it was NOT delivered -- otherwise this risks sending the same contact a duplicate "
            "message."_s);
        QCOMPARE(statuses(app), (QStringList{u"approved"_s, u"approved"_s}));
        QCOMPARE(
            f.view.count_starting(
                u"Reset 2 unknown-delivery row(s) to approved for retry (manually confirmed not delivered)."_s),
            1);
        QVERIFY(!window.open);
        QVERIFY(f.view.attention_line.isEmpty());
    }

    // A no must leave the row unknown and the window open, so the user can still decide later.
    void answering_no_changes_nothing() {
        SchedulerFixture f;
        auto& app = start(f, rows_with(f, 1, u"unknown"_s));
        FakeListWindow& window = open_resolve(f);
        window.answers = {false};
        window.press(Action::MarkSent, {0});
        QCOMPARE(statuses(app), QStringList{u"unknown"_s});
        QVERIFY(window.open);
    }

    // The journal still has the attempt as unknown: only a row marked sent leaves that state for good.
    void a_reset_row_comes_back_unknown_at_the_next_load() {
        SchedulerFixture f;
        // Two accounts for two approved rows: one start then puts both messages out, as the count
        // of sent messages below confirms.
        f.write_settings(list({f.account(u"a@example.com"_s), f.account(u"b@example.com"_s)}));
        f.write_queue(rows_with(f, 2, u"approved"_s));
        auto& app = f.start_app();
        app.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        // The index is the position in the stub's list of sent messages, and the result is given
        // by hand. Both attempts end as unknown in the journal as well as in the queue.
        f.stub.deliver(0, SendStatus::Unknown, u"connection dropped"_s);
        f.stub.deliver(1, SendStatus::Unknown, u"connection dropped"_s);
        // The scheduler is paused before a row is reset to approved, so it is not running when
        // that row becomes ready to send again.
        app.on_pause();
        QCOMPARE(statuses(app), (QStringList{u"unknown"_s, u"unknown"_s}));

        FakeListWindow& window = open_resolve(f);
        // One answer for each of the two questions that follow, used in order.
        window.answers = {true, true};
        window.press(Action::ResetApproved, {0});
        window.press(Action::MarkSent, {0}); // the list was refilled: the second row is first now
        QCOMPARE(statuses(f.saved_queue()), (QStringList{u"approved"_s, u"sent"_s}));

        // A second start reads the same files. The first row was saved as approved but its journal
        // attempt is still unknown, so it turns unknown again; the second was marked sent and
        // stays sent.
        auto& again = f.start_app();
        QCOMPARE(statuses(again), (QStringList{u"unknown"_s, u"sent"_s}));
    }

    // The in-flight check has to hold at two moments: before the question is asked, and again
    // after the answer, since a send can begin while the question is open.
    void a_selected_row_in_flight_changes_none_data() {
        QTest::addColumn<bool>("during_question");
        QTest::newRow("in flight already") << false;
        QTest::newRow("sent again while the question is open") << true;
    }
    void a_selected_row_in_flight_changes_none() {
        QFETCH(bool, during_question);
        SchedulerFixture f;
        auto& app = start(f, rows_with(f, 3, u"unknown"_s));
        FakeListWindow& first = open_resolve(f);
        // Both windows are filled while all three rows are unknown. The first then resets a row,
        // which leaves the second with an outdated list to act on.
        FakeListWindow& second = open_resolve(f);
        first.answers = {true};
        first.press(Action::ResetApproved, {0});
        QCOMPARE(statuses(app), (QStringList{u"approved"_s, u"unknown"_s, u"unknown"_s}));
        // The second window still lists all three.
        QCOMPARE(second.rows.size(), std::size_t(3));
        // The first row is now approved, so on_start sends it. Depending on the case this happens
        // inside the second window's question or before the button is pressed.
        if (during_question)
            second.while_question_open = [&] { app.on_start(); };
        else
            app.on_start();

        second.answers = {true};
        // The selection mixes the row in flight with two that could be resolved. The whole action
        // is refused, so the other two must stay unknown as well.
        second.press(Action::MarkSent, {0, 1, 2});
        QCOMPARE(rows_in_flight(app), std::size_t(1));
        QVERIFY(app.is_row_in_flight(app.row(0)));
        // A send begun during the question gives two boxes, the question and then the refusal. A
        // send already under way gives the refusal alone.
        QCOMPARE(second.boxes.size(), std::size_t(during_question ? 2 : 1));
        QCOMPARE(second.boxes.back().title, u"Send in progress"_s);
        QCOMPARE(
            second.boxes.back().text,
            u"One or more selected rows are being sent again right now -- wait for that to finish before "
            "resolving them."_s);
        // The row being sent still reads approved, as its status does not change until a result
        // arrives.
        QCOMPARE(statuses(app), (QStringList{u"approved"_s, u"unknown"_s, u"unknown"_s}));
        QCOMPARE(f.view.count_starting(u"Resolved"_s), 0);
    }

    // Resolved in another window, or sent again since: such rows are passed over and counted, never changed
    // a second time.
    void rows_no_longer_unknown_are_passed_over_data() {
        QTest::addColumn<int>("first_action");  // what the other window did to the first row
        QTest::addColumn<bool>("then_sent");    // and whether the scheduler sent it since
        QTest::addColumn<int>("second_action"); // what this window now does to both rows
        QTest::addColumn<QString>("first_after");
        QTest::newRow("marked sent, marked again")
            << int(Action::MarkSent) << false << int(Action::MarkSent) << u"sent"_s;
        // A stale reset must not turn a row marked sent back to approved, which would send the
        // message a second time.
        QTest::newRow("marked sent, then reset")
            << int(Action::MarkSent) << false << int(Action::ResetApproved) << u"sent"_s;
        // Here the row became sent through a real delivery after the reset, so the outdated window
        // must not reopen it either.
        QTest::newRow("reset, sent again, then reset")
            << int(Action::ResetApproved) << true << int(Action::ResetApproved) << u"sent"_s;
    }
    void rows_no_longer_unknown_are_passed_over() {
        QFETCH(int, first_action);
        QFETCH(bool, then_sent);
        QFETCH(int, second_action);
        QFETCH(QString, first_after);
        SchedulerFixture f;
        auto& app = start(f, rows_with(f, 2, u"unknown"_s));
        FakeListWindow& first = open_resolve(f);
        FakeListWindow& second = open_resolve(f);
        first.answers = {true};
        first.press(Action(first_action), {0});
        // Only the first row is approved at this point, so delivery 0 is its message. Accepting it
        // makes the row sent before the second window acts.
        if (then_sent) {
            app.on_start();
            f.stub.deliver(0, SendStatus::Accepted, u"250 ok"_s);
            app.on_pause();
        }
        // Kept to show that the second action neither changes the status nor stamps a new date.
        const QString date_before = app.row(0).date_sent;
        QCOMPARE(app.row(0).status, first_after);

        second.answers = {true};
        // Both rows are selected from the list as it was when the window opened, though only the
        // second is still unknown.
        second.press(Action(second_action), {0, 1});
        // Asked about the one row still unknown, and told of the other.
        QVERIFY(second.boxes.front().text.startsWith(
            Action(second_action) == Action::MarkSent ? u"Mark 1 message(s)"_s : u"Reset 1 message(s)"_s));
        QCOMPARE(app.row(0).status, first_after);
        QCOMPARE(app.row(0).date_sent, date_before);
        QCOMPARE(app.row(1).status, Action(second_action) == Action::MarkSent ? u"sent"_s : u"approved"_s);
        // The last unknown row is resolved, so the window closed and the note went over the main window.
        QVERIFY(!second.open);
        QCOMPARE(f.view.boxes.back().title, u"Some rows passed over"_s);
        QCOMPARE(
            f.view.boxes.back().text,
            u"1 of the selected row(s) were no longer unresolved ('unknown') in the active queue -- resolved "
            "in another window, or sent again meanwhile -- and were passed over."_s);
    }

    void only_rows_no_longer_unknown_selected_change_nothing() {
        SchedulerFixture f;
        auto& app = start(f, rows_with(f, 2, u"unknown"_s));
        FakeListWindow& first = open_resolve(f);
        FakeListWindow& second = open_resolve(f);
        first.answers = {true};
        first.press(Action::MarkSent, {0});
        const QString stamped = app.row(0).date_sent;
        // Without these five minutes a second stamp would carry the same minute as the first, and
        // the date comparison below could not reveal it.
        f.clock.advance_minutes(5);
        // A yes is scripted although no question is expected, so a wrongly asked question would go
        // through and show up in the box count.
        second.answers = {true};
        second.press(Action::MarkSent, {0});
        QCOMPARE(second.boxes.size(), std::size_t(1)); // no question
        QCOMPARE(second.boxes[0].title, u"Already resolved"_s);
        QCOMPARE(second.boxes[0].text,
                 u"1 selected row(s) are no longer unresolved ('unknown') in the active queue -- resolved in "
                 "another window, or sent again meanwhile -- so they were passed over and nothing was "
                 "changed."_s);
        QCOMPARE(app.row(0).date_sent, stamped);
        // The window shows what is left.
        QCOMPARE(second.rows.size(), std::size_t(1));
        QCOMPARE(second.rows[0][1], app.row(1).email);
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display; all windows here
// are fakes.
QTEST_GUILESS_MAIN(TestReviewCommands)
#include "test_review_commands.moc"
