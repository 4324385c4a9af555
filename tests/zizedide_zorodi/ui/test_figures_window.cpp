// The window's side of the figures, joined to the real controller: the run line under Start and Pause, a
// failing account's Status cell in the error colour with the whole reason in its tooltip, and today's
// replies and bounces with the window that lists them.
#include "tests/support/scheduler_fixture.h"

#include "send_journal/mailbox_journal.h"
#include "zizedide_zorodi/ui/desktop_app.h"
#include "zizedide_zorodi/ui/mailbox/replies_and_bounces_window.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QApplication>
#include <QBrush>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

// Zero-based place of the Status column in the accounts table, just before the last column, Next
// send. A column added in front of it shifts every status check in these tests.
constexpr int STATUS_COLUMN = 7;

// Asks the model directly because colour, tooltip and accessible texts live in item roles, which
// cell_text does not take. An invalid QVariant means the cell sets nothing for that role, and the
// tests read that as the usual colour.
QVariant status_data(TextTable* table, int row, int role) {
    return table->model()->index(row, STATUS_COLUMN).data(role);
}

} // namespace

class TestFiguresWindow : public QObject {
    Q_OBJECT

private slots:
    // Every test shows and drops windows of its own, so closing the last one must not ask the
    // application to quit while later tests still need its event loop.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    void run_line_under_the_sending_buttons() {
        SchedulerFixture f;
        f.write_settings(list({f.account(u"a@example.com"_s)}));
        // The clock is set by hand so that the time in the run line is predictable: started at
        // 14:04:10, it must name 14:05.
        f.clock.set_now(QDateTime(QDate(2024, 3, 12), QTime(14, 4, 10)));
        // The fixture is declared before the application that uses its services, so it is also
        // destroyed after it.
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        MainWindow& window = desktop.window();
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* line = window.findChild<QLabel*>(u"runState"_s);
        QVERIFY(line);
        auto* start = window.findChild<QPushButton*>(u"startButton"_s);
        auto* pause = window.findChild<QPushButton*>(u"pauseButton"_s);
        QCOMPARE(line->text(), u"Stopped"_s);
        QCOMPARE(line->accessibleName(), u"Sending"_s);
        QCOMPARE(line->accessibleDescription(), u"Stopped"_s);
        // Right under the two buttons, in their column.
        const QPoint top = line->mapTo(&window, QPoint(0, 0));
        // Both points are mapped to window coordinates so that they can be compared whatever
        // parents the widgets have. A local y equal to the button's height is the first row below
        // it.
        const QPoint below_pause = pause->mapTo(&window, QPoint(0, pause->height()));
        QVERIFY(top.y() >= below_pause.y());
        // A gap smaller than one button's height leaves no room for another button in between.
        QVERIFY(top.y() - below_pause.y() < pause->height());
        QCOMPARE(top.x(), pause->mapTo(&window, QPoint(0, 0)).x());

        QTest::mouseClick(start, Qt::LeftButton);
        // The controller is asked as well as the label, so a line that changed its text without a
        // run starting would fail.
        QVERIFY(desktop.controller().is_running());
        QCOMPARE(line->text(), u"Running -- next pass 14:05"_s);
        QCOMPARE(line->accessibleDescription(), u"Running -- next pass 14:05"_s);
        QVERIFY(line->isVisible());

        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(line->text(), u"Stopped"_s);
        QCOMPARE(line->accessibleDescription(), u"Stopped"_s);
    }

    void failing_account_status_cell() {
        SchedulerFixture f;
        f.write_settings(list({f.account(u"sales@mydomain.example"_s), f.account(u"b@example.com"_s)}));
        // An empty password makes the first account fail once a run starts, while the second keeps
        // what the fixture gave it.
        f.vault.put(u"sales@mydomain.example"_s, QString());
        f.write_queue({f.row(u"r@x.org"_s)});
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        MainWindow& window = desktop.window();
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<TextTable*>(u"accountsTable"_s);
        // Before Start the missing password has not been noticed, so the cell still reads Verified
        // in the usual colour. This is the state the later checks differ from.
        QCOMPARE(table->cell_text(0, STATUS_COLUMN), u"Verified"_s);
        QVERIFY(!status_data(table, 0, Qt::ForegroundRole).isValid());

        QTest::mouseClick(window.findChild<QPushButton*>(u"startButton"_s), Qt::LeftButton);

        const QString reason =
            u"No saved password for sales@mydomain.example. Edit this account and enter its "
            "password."_s;
        QCOMPARE(table->cell_text(0, STATUS_COLUMN), u"Needs password"_s);
        QCOMPARE(status_data(table, 0, Qt::ToolTipRole).toString(), reason);
        // Assistive tools get the same split as the eye: the short status as the text, the whole
        // reason as the description.
        QCOMPARE(status_data(table, 0, Qt::AccessibleTextRole).toString(), u"Needs password"_s);
        QCOMPARE(status_data(table, 0, Qt::AccessibleDescriptionRole).toString(), reason);
        QCOMPARE(status_data(table, 0, Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(QString::fromLatin1(COLOR_ATTENTION)));
        // The account that works keeps the usual cell.
        QCOMPARE(table->cell_text(1, STATUS_COLUMN), u"Verified"_s);
        // Without a failure the tooltip simply repeats the cell's own text.
        QCOMPARE(status_data(table, 1, Qt::ToolTipRole).toString(), u"Verified"_s);
        QVERIFY(!status_data(table, 1, Qt::ForegroundRole).isValid());
        // Only the Status cell of the failing account is marked.
        QVERIFY(!table->model()->index(0, 0).data(Qt::ForegroundRole).isValid());

        auto* attention = window.findChild<QLabel*>(u"attentionLine"_s);
        QVERIFY(attention->isVisible());
        // One of the two accounts fails, so the count must be 1 and not 2.
        QVERIFY2(attention->text().contains(u"1 sending account(s) failing"_s),
                 qPrintable(attention->text()));

        // Optional picture of the window: when the variable holds a path, the window is saved
        // there and a failed save fails the test. Unset or empty, nothing is written.
        const QString shot = qEnvironmentVariable("ZORODI_FIGURES_SHOT");
        if (!shot.isEmpty())
            QVERIFY(window.grab().save(shot));
    }

    void replies_and_bounces_in_the_results_panel_and_their_window() {
        SchedulerFixture f;
        auto reading = f.account(u"a@example.com"_s);
        reading["imap_host"] = "imap.example.com";
        f.write_settings(list({reading}));
        int uid = 0;
        // Three events go in, but today's line counts one reply and one bounce: the automatic
        // reply is listed in the window without being counted as a reply.
        for (const char* kind : {"reply", "hard_bounce", "auto_reply"}) {
            send_journal::MailboxEvent e;
            e.account_email = u"a@example.com"_s;
            e.folder = u"INBOX"_s;
            e.uid_validity = 1;
            // Raised before the address is built from it, so the first event has uid 1 and lead1,
            // the last uid 3 and lead3.
            e.uid = ++uid;
            e.kind = QString::fromLatin1(kind);
            e.address = u"lead%1@example.org"_s.arg(uid);
            // Taken from the fixture's clock, not the real one, so the events fall on the day the
            // application takes for today.
            e.found_at = f.clock.now().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s);
            QVERIFY(send_journal::record_mailbox_event(f.paths.send_journal_file, e));
        }
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        MainWindow& window = desktop.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Named by its caption; what it shows now is its description.
        auto* line = window.findChild<QLabel*>(u"resultsMailbox"_s);
        QVERIFY(line);
        QCOMPARE(line->text(), u"Today: 1 reply, 1 bounce."_s);
        QCOMPARE(line->accessibleName(), u"Replies and bounces today"_s);
        QCOMPARE(line->accessibleDescription(), u"Today: 1 reply, 1 bounce."_s);
        QVERIFY(line->isVisible());

        auto* button = [&window]() -> QPushButton* {
            for (QPushButton* b : window.findChildren<QPushButton*>()) {
                if (b->text() == u"Replies and bounces..."_s)
                    return b;
            }
            return nullptr;
        }();
        // The pointer is tested first, because the search gives null when no button has that text.
        QVERIFY(button && button->isEnabled());
        button->click();
        auto open_windows = [] {
            QList<RepliesAndBouncesWindow*> found;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // Hidden windows are left out, so the count is of what a person would see.
                if (auto* w = qobject_cast<RepliesAndBouncesWindow*>(top); w && w->isVisible())
                    found.append(w);
            }
            return found;
        };
        QCOMPARE(open_windows().size(), 1);
        auto* table = open_windows().front()->findChild<TextTable*>(u"repliesTable"_s);
        QTRY_COMPARE(table->row_count(), 3);
        // The list runs against the order of recording: the automatic reply, recorded last, is row
        // 0 and lead1, recorded first, is row 2.
        QCOMPARE(table->cell_text(0, 2), u"Automatic reply"_s);
        QCOMPARE(table->cell_text(2, 3), u"lead1@example.org"_s);
        // A second click brings the same window forward.
        button->click();
        QCOMPARE(open_windows().size(), 1);
    }
};

QTEST_MAIN(TestFiguresWindow)
#include "test_figures_window.moc"
