// "Suppress selected contact", the suppression window and the business address, against the real list file
// and the fake view.
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"

#include "zizedide_zorodi/platform/error_guard.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Action = zorodi::SuppressionWindowRequest::Action;

namespace {

// A controller over one queue with these addresses, and the list file as given (none when null).
void start(SchedulerFixture& f, const QStringList& emails, const QByteArray& list = {}) {
    // No account is configured: the tests that use this helper never start sending.
    f.write_settings(nlohmann::ordered_json::array());
    std::vector<QueueRow> rows;
    for (const QString& email : emails)
        rows.push_back(f.row(email));
    f.write_queue(rows);
    // Null and empty differ here: QByteArray() leaves the list file absent, while an empty but
    // non-null array would create an empty file. Tests rely on the absent file to check that a
    // refused command does not create one.
    if (!list.isNull())
        f.write_suppression(list);
    f.start_app();
}

} // namespace

// The tests drive the controller through its commands and then compare the bytes of the real list
// file, the log lines and the boxes. The two ways in behave differently: suppressing a selected
// row logs and shows a box, while the window only refills its own list. Files are written before
// the start and selections set before the command, because the command reads both at once. Slots
// ending in _data supply the rows for the slot of the same name.
class TestSuppressionCommands : public QObject {
    Q_OBJECT

private slots:
    // cell is the row's email text, before the list file's content, entry the addresses as told to
    // the user, and after the file's bytes once the command is done.
    void suppress_selected_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("display name: the bare lower-case address")
            << u"Jane Doe <Jane.Doe@Example.COM>"_s << QByteArray() << u"jane.doe@example.com"_s
            << QByteArray("jane.doe@example.com\n");
        QTest::newRow("already listed: nothing written, still told")
            << u"bob@x.org"_s << QByteArray("bob@x.org\n") << u"bob@x.org"_s << QByteArray("bob@x.org\n");
        // The message keeps the order of the cell, jane then bob, while the file is sorted, bob
        // then jane.
        QTest::newRow("two addresses: each, canonical")
            << u"Jane <JANE@x.com>, bob@y.com"_s << QByteArray() << u"jane@x.com, bob@y.com"_s
            << QByteArray("bob@y.com\njane@x.com\n");
    }
    void suppress_selected() {
        QFETCH(QString, cell);
        QFETCH(QByteArray, before);
        QFETCH(QString, entry);
        QFETCH(QByteArray, after);
        SchedulerFixture f;
        // The cell under test is the second row, so a command that ignored the selection and took
        // the first row would fail.
        start(f, {u"first@x.org"_s, cell}, before);
        f.view.selected_queue = {1};
        // Taken before the command, for the case where the file already exists; with no file the
        // value is invalid and is not compared.
        const QDateTime written = QFileInfo(f.paths.suppression_file).lastModified();

        f.app().on_suppress_selected();

        QCOMPARE(read_file_bytes(f.paths.suppression_file), after);
        // Equal bytes alone would not reveal a file rewritten with the same content, so the
        // modification time is compared too.
        if (!before.isNull())
            QCOMPARE(QFileInfo(f.paths.suppression_file).lastModified(), written);
        // One line per address, each in the words the list keeps it by.
        const QStringList addresses = entry.split(u", "_s);
        // Only the last lines are compared, as many as there are addresses, since earlier messages
        // may precede them. Two addresses give two lines, in the order of the cell.
        QCOMPARE(f.view.messages().mid(f.view.messages().size() - addresses.size()),
                 [&] {
                     QStringList lines;
                     for (const QString& a : addresses)
                         lines << u"Added %1 to the suppression list -- it will never be sent to again."_s.arg(a);
                     return lines;
                 }());
        // A separate list object reads the file anew, so the check does not depend on what the
        // controller holds in memory.
        zorodi::SuppressionList list(f.paths.suppression_file);
        for (const QString& a : addresses)
            QVERIFY(list.load_suppression().contains(a));
        // One box names all the addresses together, unlike the log with its line for each.
        QCOMPARE(f.view.boxes.back().title, u"Suppressed"_s);
        QCOMPARE(f.view.boxes.back().text, u"%1 added to the suppression list."_s.arg(entry));
        // The row stays as it was, in the queue.
        QCOMPARE(f.app().row_count(), std::size_t(2));
        QCOMPARE(f.app().row(1).status, u"approved"_s);
    }

    // A cell that names no address is refused: a line stored from it would suppress nothing.
    void suppress_refused_without_an_address_data() {
        // An empty cell and one with unusable text get different messages. The second quotes the
        // cell without its outer blanks: " Sales Team " is shown as (Sales Team).
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString()
                               << u"This row's email cell is empty, so nothing was added to the suppression list."_s;
        QTest::newRow("junk") << u" Sales Team "_s
                              << u"This row's email cell (Sales Team) holds no valid address, so nothing was added "
                                 u"to the suppression list. Fix the address, or add it in \"Suppression list...\"."_s;
    }
    void suppress_refused_without_an_address() {
        QFETCH(QString, cell);
        QFETCH(QString, text);
        SchedulerFixture f;
        start(f, {u"first@x.org"_s, cell});
        f.view.selected_queue = {1};
        f.app().on_suppress_selected();
        QCOMPARE(f.view.boxes.back().kind, u"warning"_s);
        QCOMPARE(f.view.boxes.back().title, u"Nothing to suppress"_s);
        QCOMPARE(f.view.boxes.back().text, text);
        QCOMPARE(f.view.count_starting(u"Added "_s), 0);
        // The refusal comes before any write, so the list file must not even be created.
        QVERIFY(!QFileInfo::exists(f.paths.suppression_file));
    }

    void suppress_without_selection() {
        SchedulerFixture f;
        start(f, {u"a@x.org"_s});
        // The count is taken after the start, so lines logged while starting do not matter and any
        // line added by the command shows.
        const int lines = int(f.view.log_lines.size());
        f.app().on_suppress_selected();
        QCOMPARE(f.view.boxes.back().kind, u"info"_s);
        QCOMPARE(f.view.boxes.back().title, u"Select a contact"_s);
        QCOMPARE(f.view.boxes.back().text, u"Select a row in the queue table first."_s);
        QCOMPARE(int(f.view.log_lines.size()), lines);
        QVERIFY(!QFileInfo::exists(f.paths.suppression_file));
    }

    void suppress_with_unreadable_list_reports_and_logs_no_success() {
        SchedulerFixture f;
        // The bytes ff and fe never occur in valid UTF-8, so the list cannot be read as text.
        start(f, {u"a@x.org"_s}, QByteArray("\xff\xfe bad\n"));
        f.view.selected_queue = {0};
        // guarded turns the failure that leaves the command into the log line and the box checked
        // below. The missing "Added" line shows that success is not reported before the list has
        // really been updated.
        zorodi::guarded([&] { f.app().on_suppress_selected(); });
        QCOMPARE(f.view.count_starting(u"Added "_s), 0);
        QCOMPARE(f.view.count_starting(u"ERROR: an unexpected problem occurred"_s), 1);
        QCOMPARE(f.view.boxes.back().title, u"Something went wrong"_s);
    }

    void window_lists_addresses_by_code_point_then_malformed_in_load_order() {
        SchedulerFixture f;
        // Valid and malformed lines are mixed, and one address has capitals, so the test covers
        // sorting, lower case and the split into two groups at once.
        start(f, {}, QByteArray("zed@x.org\nnot valid Z\nab@x.org\nA.B@x.org\na_b@x.org\nsome junk\n"));
        f.app().on_manage_suppression();
        QCOMPARE(int(f.view.suppression_windows.size()), 1);
        auto& window = *f.view.suppression_windows[0];
        // '.' < '@' < '_' < letters by character code, whatever the locale would say.
        const QStringList expected{u"a.b@x.org"_s, u"a_b@x.org"_s, u"ab@x.org"_s, u"zed@x.org"_s};
        QCOMPARE(window.rows.mid(0, 4), expected);
        // Four addresses and two malformed lines make six rows: malformed entries are shown, not
        // dropped, so the user can see and remove them.
        QCOMPARE(window.rows.size(), 6);
        zorodi::SuppressionList reread(f.paths.suppression_file);
        // last_malformed describes the latest load, so the list has to be loaded first.
        reread.load_suppression();
        QCOMPARE(window.rows.mid(4), reread.last_malformed());
        QVERIFY(window.error.isEmpty());
    }

    void window_add_and_remove() {
        SchedulerFixture f;
        start(f, {}, QByteArray("b@x.org\n"));
        f.app().on_manage_suppression();
        auto& window = *f.view.suppression_windows[0];
        // Log and box counts from before the first press; the comparison at the end covers all the
        // presses in between.
        const int lines = int(f.view.log_lines.size());
        const auto boxes = f.view.boxes.size();

        window.press(Action::Add, u"Ann Lee <Ann@X.org>"_s);
        QCOMPARE(window.rows, (QStringList{u"ann@x.org"_s, u"b@x.org"_s}));
        // Unlike the command for a selected row, the window accepts text that is no address. It is
        // stored in lower case and listed after the valid ones.
        window.press(Action::Add, u"Not An Address"_s);
        QCOMPARE(window.rows, (QStringList{u"ann@x.org"_s, u"b@x.org"_s, u"not an address"_s}));
        // The same malformed text again is already listed, so it is written once.
        window.press(Action::Add, u"not an ADDRESS "_s);
        QCOMPARE(window.rows, (QStringList{u"ann@x.org"_s, u"b@x.org"_s, u"not an address"_s}));

        // Blank text: nothing stored, the list filled again all the same.
        const QByteArray file = read_file_bytes(f.paths.suppression_file);
        // The rows are the same before and after a refill, so only this counter can tell a refill
        // from no action.
        const int fills = window.fills;
        window.press(Action::Add, u"   "_s);
        QCOMPARE(read_file_bytes(f.paths.suppression_file), file);
        QCOMPARE(window.fills, fills + 1);

        // Without a selection "Remove selected" does nothing at all.
        window.press(Action::Remove, {}, {});
        QCOMPARE(window.fills, fills + 1);
        QCOMPARE(read_file_bytes(f.paths.suppression_file), file);

        // Remove is given the entry's text together with its position; index 2 is the malformed
        // entry behind the two addresses.
        window.press(Action::Remove, u"not an address"_s, {2});
        QCOMPARE(window.rows, (QStringList{u"ann@x.org"_s, u"b@x.org"_s}));
        window.press(Action::Remove, u"ann@x.org"_s, {0});
        QCOMPARE(window.rows, (QStringList{u"b@x.org"_s}));
        // With both additions removed, the file is back to the bytes it started with.
        QCOMPARE(read_file_bytes(f.paths.suppression_file), QByteArray("b@x.org\n"));
        // Neither adding nor removing logs or tells anything.
        QCOMPARE(int(f.view.log_lines.size()), lines);
        QCOMPARE(f.view.boxes.size(), boxes);
    }

    void window_with_unreadable_list_shows_why_and_refuses_changes() {
        SchedulerFixture f;
        // The first line is a good address and only the second is unreadable. The list is still
        // refused as a whole: showing part of it would suggest that the other entries do not
        // exist.
        const QByteArray broken("keep@x.org\n\xff\xfe\n");
        start(f, {}, broken);
        f.app().on_manage_suppression();
        auto& window = *f.view.suppression_windows[0];
        QVERIFY(window.rows.isEmpty());
        // The error names the file, so the user knows which one to repair.
        QVERIFY2(window.error.contains(f.paths.suppression_file), qPrintable(window.error));

        window.press(Action::Add, u"new@x.org"_s);
        window.press(Action::Remove, u"keep@x.org"_s, {0});
        // Saving changes on top of a list that could not be read would lose its entries, so both
        // presses must leave the file as it is.
        QCOMPARE(read_file_bytes(f.paths.suppression_file), broken);
        QVERIFY(!window.error.isEmpty());
        QVERIFY(window.rows.isEmpty());

        // Once the file can be read again, the same window works.
        f.write_suppression("keep@x.org\n");
        // The press reads the file again, which clears the error and brings back the stored
        // address next to the new one, without reopening the window.
        window.press(Action::Add, u"new@x.org"_s);
        QVERIFY(window.error.isEmpty());
        QCOMPARE(window.rows, (QStringList{u"keep@x.org"_s, u"new@x.org"_s}));
    }

    void mailing_address_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("stored");
        QTest::newRow("trimmed") << u"  12 Elm St, Oak Town  "_s << u"12 Elm St, Oak Town"_s;
        QTest::newRow("blanks clear it") << u"   "_s << QString();
    }
    void mailing_address() {
        QFETCH(QString, answer);
        QFETCH(QString, stored);
        SchedulerFixture f;
        // One account and one row ready to send, so that the address alone decides whether the
        // start below succeeds.
        f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
        f.write_queue({f.row(u"r@x.org"_s)});
        f.start_app();
        f.view.prompt_answers = {answer};

        f.app().on_set_mailing_address();

        const zorodi::TextPromptRequest& prompt = f.view.prompt_requests.at(0);
        QCOMPARE(prompt.title, u"Business mailing address"_s);
        QCOMPARE(prompt.label, u"Enter the mailing address to auto-append to every sent email\n"
                               u"(required for CAN-SPAM compliance):"_s);
        // The prompt opens with the address already in the settings, so the user edits it instead
        // of typing it again.
        QCOMPARE(prompt.initial_text, u"1 Main St, Springfield"_s);
        // The new value is checked in the running settings and then in the saved file, as both
        // must agree.
        QCOMPARE(f.app().settings().mailing_address(), stored);
        QCOMPARE(QString::fromStdString(f.saved_settings()["mailing_address"].get<std::string>()), stored);
        QCOMPARE(f.view.messages().last(), u"Updated business mailing address for the email footer."_s);

        // Shows what the setting is for: with an address the scheduler runs, and after blanks have
        // cleared it the start is refused with a box.
        f.app().on_start();
        if (stored.isEmpty()) {
            QVERIFY(!f.app().is_running());
            QCOMPARE(f.view.boxes.back().title, u"Business address required"_s);
        } else {
            QVERIFY(f.app().is_running());
        }
    }

    void mailing_address_cancel_changes_nothing() {
        SchedulerFixture f;
        start(f, {});
        // The whole file is compared, so a cancelled prompt that altered any other setting would
        // be noticed too.
        const QByteArray settings = read_file_bytes(f.paths.settings_file);
        const int lines = int(f.view.log_lines.size());
        f.app().on_set_mailing_address(); // no answer scripted: Cancel
        QCOMPARE(f.app().settings().mailing_address(), u"1 Main St, Springfield"_s);
        QCOMPARE(read_file_bytes(f.paths.settings_file), settings);
        QCOMPARE(int(f.view.log_lines.size()), lines);
    }
};

// Supplies main() without a graphical application, which is enough because the view is a fake.
QTEST_GUILESS_MAIN(TestSuppressionCommands)
#include "test_suppression_commands.moc"
