// The main window and the controller joined as the desktop runs them: the close question with sends in
// flight, an exception in a command, the log's continuation lines, an unusable data folder, and a second
// copy of the real binary.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/platform/keep_awake.h"
#include "zizedide_zorodi/ui/desktop_app.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/guarded_application.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

// Answers the next message box the window opens, as a person would, and notes what it showed. The box is
// the real window-modal QMessageBox, found while the test's event loop runs.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
        connect(&poll_, &QTimer::timeout, this, &BoxAnswerer::answer_open_box);
        poll_.start(10);
    }

    int answered = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;

private:
    void answer_open_box() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++answered;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        default_button =
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        QAbstractButton* button = box->button(answer_);
        QVERIFY2(button, "the box has no such button");
        button->click();
    }

    QMessageBox::StandardButton answer_;
    QTimer poll_;
};

// Fails the first time the scheduler asks to keep the computer awake.
class KeepAwakeFailingOnce final : public KeepAwake {
public:
    void set_keep_awake(bool on) override {
        if (++calls == 1)
            throw std::runtime_error("inhibitor refused");
        awake = on;
    }
    int calls = 0;
    bool awake = false;
};

QPushButton* button_with_text(MainWindow& window, const QString& text) {
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QPushButton* button(MainWindow& window, const char* object_name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(object_name));
}

QStringList panel_lines(MainWindow& window) {
    return window.findChild<QPlainTextEdit*>(u"logBox"_s)->toPlainText().split(u'\n');
}

// One account ready to send and one approved row: Start puts exactly one send in flight.
void one_send_ready(SchedulerFixture& f) {
    f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
    f.write_queue({f.row(u"r@x.org"_s)});
}

const QString CLOSE_QUESTION =
    u"1 message(s) are still being sent. Closing now means it won't be confirmed whether those specific "
    u"messages "
    u"went out -- they'll show up next launch as \"unknown delivery\" for you to check and resolve, rather "
    u"than "
    u"being silently resent or silently dropped. Wait a few seconds and try again, or close anyway?"_s;

} // namespace

class TestDesktopApp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A closed test window must not end the test's own event loop.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void close_request_data() {
        QTest::addColumn<bool>("send_in_flight");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("nothing in flight: closes without asking")
            << false << int(QMessageBox::NoButton) << true;
        QTest::newRow("in flight, No: everything goes on") << true << int(QMessageBox::No) << false;
        QTest::newRow("in flight, Yes: closes") << true << int(QMessageBox::Yes) << true;
    }

    void close_request() {
        QFETCH(bool, send_in_flight);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        SchedulerFixture f;
        one_send_ready(f);
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        MainWindow& window = desktop.window();
        window.show();
        button(window, "startButton")->click();
        QVERIFY(desktop.controller().is_running());
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        if (!send_in_flight) {
            f.stub.deliver(0, smtp_zorodi::SendStatus::Accepted);
            // Its queue write lands in the background; a close would wait for it.
            QTRY_VERIFY(desktop.controller().queue_writes_idle());
        }
        QCOMPARE(desktop.controller().sends_in_flight(), send_in_flight ? 1 : 0);
        QVERIFY(f.keep_awake.awake());

        BoxAnswerer person(
            QMessageBox::StandardButton(answer == int(QMessageBox::NoButton) ? QMessageBox::Ok : answer));
        // The question does not hold up the close request; the window closes once the answer is yes.
        QCOMPARE(window.close(), closes && !send_in_flight);
        QTRY_COMPARE(person.answered, send_in_flight ? 1 : 0);
        QTRY_COMPARE(window.isVisible(), !closes);
        if (send_in_flight) {
            QCOMPARE(person.title, u"Sends in progress"_s);
            QCOMPARE(person.text, CLOSE_QUESTION);
            QCOMPARE(person.default_button, QMessageBox::No);
        }
        QCOMPARE(window.isVisible(), !closes);
        QCOMPARE(f.keep_awake.awake(), !closes);
        if (!closes) {
            // The scheduler and the send go on: the result still lands.
            QVERIFY(desktop.controller().is_running());
            QVERIFY(window.findChild<QPushButton*>(u"pauseButton"_s)->isEnabled());
            f.stub.deliver(0, smtp_zorodi::SendStatus::Accepted);
            QCOMPARE(desktop.controller().sends_in_flight(), 0);
            QTRY_VERIFY(desktop.controller().queue_writes_idle());
            QCOMPARE(f.saved_queue().at(0).status, u"sent"_s);
        } else if (send_in_flight) {
            // Abandoned: nothing recorded the send's end, so the next start sees an unknown delivery.
            QCOMPARE(f.journal_state(f.saved_queue().at(0).message_id), u"pending"_s);
        }
    }

    void exception_in_a_command_logs_shows_the_box_and_the_window_stays_usable() {
        SchedulerFixture f;
        one_send_ready(f);
        KeepAwakeFailingOnce keep_awake;
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, keep_awake, f.stub, f.tester}, f.paths);
        MainWindow& window = desktop.window();
        window.show();

        {
            BoxAnswerer person(QMessageBox::Ok);
            button(window, "startButton")->click();
            // The box does not hold up the command: the click is over before anyone answers it.
            QCOMPARE(person.answered, 0);
            QTRY_COMPARE(person.answered, 1);
            QCOMPARE(person.icon, QMessageBox::Critical);
            QCOMPARE(person.title, u"Something went wrong"_s);
            QCOMPARE(
                person.text,
                u"An unexpected error occurred and the action didn't complete:\n\ninhibitor refused\n\n"
                u"Details have been written to the activity log/zizedide_log.txt so this can be reported "
                u"and fixed."_s);
        }
        const QString stamp = u"[2024-03-12 09:00:00] "_s;
        const QStringList error_lines{stamp + u"ERROR: an unexpected problem occurred:"_s,
                                      u"std::runtime_error: inhibitor refused"_s};
        QVERIFY2(panel_lines(window).join(u'\n').contains(error_lines.join(u'\n')),
                 qPrintable(panel_lines(window).join(u'\n')));
        QVERIFY(
            QString::fromUtf8(read_file_bytes(f.paths.log_file)).contains(error_lines.join(u'\n') + u'\n'));

        // Nothing is retried; the next press works as usual.
        QVERIFY(f.stub.sent.empty());
        QVERIFY(window.isVisible());
        button(window, "startButton")->click();
        QVERIFY(keep_awake.awake);
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QVERIFY(button(window, "pauseButton")->isEnabled());
        QVERIFY(!button(window, "startButton")->isEnabled());
        button(window, "pauseButton")->click();
        QVERIFY(!keep_awake.awake);
        QVERIFY(button(window, "startButton")->isEnabled());
    }

    void commands_act_on_the_row_seen_selected_whatever_the_sort_and_filter() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array());
        std::vector<QueueRow> rows;
        for (const QString& email : {u"carol@x.org"_s, u"anna@y.org"_s, u"bob@x.org"_s, u"dave@x.org"_s})
            rows.push_back(f.row(email, u"draft"_s));
        rows[2].status = u"sent"_s;
        f.write_queue(rows);
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        MainWindow& window = desktop.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<TextTable*>(u"queueTable"_s);
        QCOMPARE(table->row_count(), 4);

        // Email, descending: dave, carol, bob, anna; then only the x.org rows: dave, carol, bob.
        QHeaderView* head = table->header();
        const QPoint email_heading(head->sectionViewportPosition(1) + 10, head->height() / 2);
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, email_heading);
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, email_heading);
        QCOMPARE(head->sortIndicatorOrder(), Qt::DescendingOrder);
        QTest::keyClicks(window.findChild<QLineEdit*>(u"queueFilter"_s), u"X.ORG"_s);
        QCOMPARE(table->row_count(), 3);
        QCOMPARE((QStringList{table->cell_text(0, 1), table->cell_text(1, 1), table->cell_text(2, 1)}),
                 (QStringList{u"dave@x.org"_s, u"carol@x.org"_s, u"bob@x.org"_s}));

        // One row at a time, even with Ctrl+A.
        table->setFocus();
        table->selectRow(0);
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(window.selected_queue_key(), std::optional<int>(3));

        // The row seen selected is the one removed; the file keeps the others in their own order.
        BoxAnswerer person(QMessageBox::Yes);
        button_with_text(window, u"Remove selected row"_s)->click();
        QTRY_COMPARE(person.answered, 1);
        QVERIFY2(person.text.startsWith(u"Remove this queued message to dave@x.org?"_s),
                 qPrintable(person.text));
        QTRY_COMPARE(f.saved_queue().size(), std::size_t(3));
        QStringList kept;
        for (const QueueRow& row : f.saved_queue())
            kept << row.email;
        QCOMPARE(kept, (QStringList{u"carol@x.org"_s, u"anna@y.org"_s, u"bob@x.org"_s}));
        // The table still shows what was asked for.
        QCOMPARE(table->row_count(), 2);
        QCOMPARE(table->cell_text(0, 1), u"carol@x.org"_s);

        // A third click on the heading brings back the list order; an empty filter, every row.
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, email_heading);
        window.findChild<QLineEdit*>(u"queueFilter"_s)->clear();
        QCOMPARE((QStringList{table->cell_text(0, 1), table->cell_text(1, 1), table->cell_text(2, 1)}), kept);

        // A filter on the status finds the drafts, and a double click opens the row it is on.
        QTest::keyClicks(window.findChild<QLineEdit*>(u"queueFilter"_s), u"draft"_s);
        QCOMPARE(table->row_count(), 2);
        window.findChild<QLineEdit*>(u"queueFilter"_s)->setText(u"anna"_s);
        QCOMPARE(table->row_count(), 1);
        QSignalSpy activated(&window, &MainWindow::queueRowActivated);
        emit table->doubleClicked(table->model()->index(0, 0));
        QCOMPARE(activated.value(0).value(0).toInt(), 1);
    }

    void a_message_of_two_lines_writes_two_lines_with_one_timestamp() {
        SchedulerFixture f;
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        desktop.controller()._log(u"first line\nsecond line"_s);

        const QStringList expected{u"[2024-03-12 09:00:00] first line"_s, u"second line"_s};
        QCOMPARE(panel_lines(desktop.window()).mid(panel_lines(desktop.window()).size() - 2), expected);
        const QString file = QString::fromUtf8(read_file_bytes(f.paths.log_file));
        QVERIFY(file.endsWith(u"\n"_s + expected.join(u'\n') + u'\n'));
    }

    void selector_and_queue_path_show_the_settings() {
        SchedulerFixture f;
        nlohmann::ordered_json doc = {
            {"accounts", nlohmann::ordered_json::array()},
            {"csv_path", f.paths.default_csv.toStdString()},
            {"campaigns", {{"Default", f.paths.default_csv.toStdString()}, {"Spring", "/elsewhere/s.csv"}}},
            {"active_campaign", "Default"},
        };
        QVERIFY(write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump())));
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        auto* combo = desktop.window().findChild<QComboBox*>(u"campaignCombo"_s);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(1), u"Spring"_s);
        QCOMPARE(combo->currentText(), u"Default"_s);
        QCOMPARE(desktop.window().findChild<QLineEdit*>(u"csvPathEntry"_s)->text(), f.paths.default_csv);
    }

    void unusable_data_folder_shows_the_box_and_logs_it() {
        SchedulerFixture f;
        QTemporaryDir root;
        // A regular file where a folder should be: it stops root too, which file modes do not.
        const QString blocker = root.filePath(u"not-a-folder"_s);
        QVERIFY(write_file_bytes(blocker, "x"));
        AppPaths paths = app_paths_for(f.paths.app_dir, QDir(blocker).filePath(u"Corvane Zizedide Zorodi"_s));
        paths.data_dir_problem = prepare_data_dir(paths.data_dir);
        const QString text =
            u"The data folder "_s + paths.data_dir +
            u" cannot be created or written (Not a directory). Settings, the send journal and "
            u"the activity log cannot be saved there until it can. Make sure the folder can be "
            u"created and written to, then start Corvane Zizedide Zorodi again."_s;

        BoxAnswerer person(QMessageBox::Ok);
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, paths);
        desktop.window().show();
        QTRY_COMPARE(person.answered, 1);
        QCOMPARE(person.icon, QMessageBox::Critical);
        QCOMPARE(person.title, u"Data folder problem"_s);
        QCOMPARE(person.text, text);
        QVERIFY(panel_lines(desktop.window()).contains(u"[2024-03-12 09:00:00] ERROR: "_s + text));
        // The window stays up with the rest of the start-up done.
        QVERIFY(desktop.window().isVisible());
        QVERIFY(panel_lines(desktop.window()).join(u'\n').contains(u"] Loaded 0 rows from "_s));
    }

    void second_copy_of_the_desktop_exits_1() {
        QTemporaryDir root;
        const QString data_dir = QDir(root.path()).filePath(u"Corvane Zizedide Zorodi"_s);
        const QString binary = QString::fromLocal8Bit(qgetenv("ZORODI_BIN_DIR")) + u"/zizedide_zorodi"_s;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, root.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(binary, {});
        // The lock comes before the start-up lines, so the last of them means the first copy holds it.
        QTRY_VERIFY_WITH_TIMEOUT(read_file_bytes(QDir(data_dir).filePath(u"zizedide_log.txt"_s))
                                     .contains("] Active campaign: Default."),
                                 60000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(binary, {});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("Corvane Zizedide Zorodi is already running. Only one "
                                                       "copy can run at a time (running two copies at "
                                                       "once can send the same messages twice). Check your "
                                                       "taskbar/system tray for the existing window."));
        // The first copy is not disturbed, and the second wrote nothing to the shared log.
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(
            read_file_bytes(QDir(data_dir).filePath(u"zizedide_log.txt"_s)).count("] Loaded 0 rows from "),
            1);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    TestDesktopApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktop_app.moc"
