/*
 * Drives a MainWindow with no controller behind it and checks what a person sees and what the
 * window reports to its owner. Tests find widgets mostly by object name, push rows and texts in
 * through setters, and read back signals, answers and geometry. Measurements of a laid-out window
 * are good only after it has been shown and its events have run. Dialog requests must return at
 * once, so those tests queue a Person beforehand to act on the dialog from the event loop.
 * Functions ending in _data supply the rows for the test of the same name.
 */
#include "zizedide_zorodi/ui/app_icon.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>

#include <map>
#include <optional>

#include "zizedide_zorodi/ui/theme.h"

using namespace zorodi;

// Receives the URLs the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept as a list in order of arrival, so a link that opened twice, or not at all, shows up in
    // the comparison.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, so it has to stay a slot
    // called open that takes one QUrl.
    void open(const QUrl& url) { urls.append(url); }
};

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void builds_with_title_size_and_tabs();
    void every_command_button_is_present_data();
    void every_command_button_is_present();
    void start_and_pause_follow_the_engine();
    void queue_file_busy_holds_the_file_switches_then_gives_them_back();
    void queue_table_shows_cells_headings_widths_and_keys();
    void accounts_table_shows_cells_headings_and_widths();
    void log_appends_and_scrolls_to_the_end();
    void wheel_scrolls_the_command_column_only_over_it();
    void extra_height_goes_to_the_queue_panel_alone();
    void missing_icons_change_nothing_and_say_nothing();
    void footer_link_opens_the_service_page();
    void close_handler_can_keep_the_window_open();
    void opening_geometry_fits_the_content_to_the_screen_data();
    void opening_geometry_fits_the_content_to_the_screen();
    void a_short_window_takes_queue_rows_then_log_lines_before_it_scrolls();
    void long_next_send_label_gives_way_to_the_addresses_data();
    void long_next_send_label_gives_way_to_the_addresses();
    void tables_show_every_column_without_a_horizontal_bar_data();
    void tables_show_every_column_without_a_horizontal_bar();
    void tab_leaves_a_table_and_the_current_row_is_drawn_data();
    void tab_leaves_a_table_and_the_current_row_is_drawn();
    void every_focusable_control_and_table_has_a_name();
    void controls_are_named_by_their_visible_labels_data();
    void controls_are_named_by_their_visible_labels();
    void section_labels_are_capitals_by_font_only();
    void campaign_selector_lists_its_campaigns_and_picks_one();
    void footer_link_is_reached_with_tab();
    void footer_link_opens_from_the_keyboard_data();
    void footer_link_opens_from_the_keyboard();
    void boxes_and_questions_do_not_wait_data();
    void boxes_and_questions_do_not_wait();
    void file_chooser_answers_once_data();
    void file_chooser_answers_once();
    void file_chooser_never_proposes_a_missing_folder_as_a_name_data();
    void file_chooser_never_proposes_a_missing_folder_as_a_name();
    void text_prompt_answers_once_data();
    void text_prompt_answers_once();
};

namespace {

// Compares the whole text, dots included, so "Remove selected" does not find "Remove selected
// row". Gives the first match, or null when there is none, which callers check before use.
QPushButton* button_with_text(const QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QStringList headings(const TextTable* table) {
    QStringList texts;
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        texts.append(table->heading(column));
    }
    return texts;
}

// Widths come in the model's column order, so an index here means the same column as in headings
// and cell_text.
QList<int> widths(const TextTable* table) {
    QList<int> result;
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        result.append(table->header()->sectionSize(column));
    }
    return result;
}

// Builds a wheel turn at the middle of the target. The pixel delta stays empty and delta is the
// angle, 120 for one notch, negative towards the user. sendEvent delivers it before returning, so
// a scroll bar can be read on the next line.
void send_wheel(QWidget* target, int delta) {
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Goes through the accessibility interface rather than the widget's accessibleName property, so
// that a name the interface works out by itself counts too. Empty when the widget has no
// interface.
QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Rows of a table's area that show whole.
int visible_rows(const TextTable* table) {
    // Integer division drops a row that is only partly in view: room for 3.9 rows counts as 3.
    return table->viewport()->height() / TextTable::ROW_HEIGHT;
}

int log_lines(const QPlainTextEdit* log) {
    // The document keeps a margin above and below its text, so both are taken off before dividing.
    // With a margin of 4 and lines of 15, a viewport of 128 gives (128 - 8) / 15 = 8 lines.
    return (log->viewport()->height() - 2 * static_cast<int>(log->document()->documentMargin())) /
           log->fontMetrics().lineSpacing();
}

// Whether a widget lies wholly inside the content area's visible part.
bool shown_whole(MainWindow& window, const char* name) {
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("contentScroll"));
    QWidget* widget = window.findChild<QWidget*>(QString::fromLatin1(name));
    // Mapped to the viewport, a widget scrolled off the top gets a negative y and one below the
    // edge reaches past the rectangle. Either way contains says no.
    const QRect in_view(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return scroll->viewport()->rect().contains(in_view);
}

// Runs the pending events in several rounds so that widths and heights can be read afterwards. A
// failed check in here leaves only this function: the calling test is marked as failed but runs
// on.
void settle(MainWindow& window) {
    // The queue's button row takes its height in a second layout pass.
    QTest::qWait(0);
    QApplication::sendPostedEvents();
    QTest::qWait(0);
    QVERIFY(window.isVisible());
}

// Handles every event the last change set off, so that a layout is judged where it comes to rest rather
// than in passing. False when it never comes to rest.
bool layout_rests() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // The limit turns a layout that keeps moving between two states into a plain failure instead
    // of a test that hangs.
    for (int pass = 0; pass < 1000; ++pass) {
        QApplication::sendPostedEvents();
        // processEvents gives false when it had nothing to handle, and that is what counts as
        // being at rest.
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return true;
    }
    return false;
}

// Nine cells a row, in the order of the accounts table's headings. The texts are of realistic
// length because the width tests measure them, and the last cell of the last row is the one
// replaced by a long label in the next-send test.
const std::vector<TableCells> SAMPLE_ACCOUNTS{
    {QStringLiteral("hello@northfield-design.co"), QStringLiteral("Spring launch"), QStringLiteral("12"),
     QStringLiteral("2.5"), QStringLiteral("40"), QStringLiteral("1"), QStringLiteral("Yes"),
     QStringLiteral("Needs test"), QStringLiteral("Needs test")},
    {QStringLiteral("team@northfield-studio.com"), QStringLiteral("(any)"), QStringLiteral("6"),
     QStringLiteral("4.0"), QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("No"),
     QStringLiteral("Verified"), QStringLiteral("Cap reached")},
};
// Six cells in the order of the queue's headings. The subject is the long one, in the column that
// takes up the spare width.
const std::vector<TableCells> SAMPLE_QUEUE{
    {QStringLiteral("Tomás Ortega"), QStringLiteral("tomas@ortega-build.es"),
     QStringLiteral("A shorter path from quote to signed contract"), QStringLiteral("approved"),
     QStringLiteral("2026-12-21T01:06:58"), QStringLiteral("hello@northfield-design.co")},
};

// The visible top-level dialog of type D, if one is open.
template <class D> D* open_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Visibility matters because a dialog that has been answered can still exist until its
        // deletion is carried out.
        if (auto* dialog = qobject_cast<D*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs act on the dialog the next request opens, from the event loop, and notes whether the request had
// returned by then: a request that waited in an event loop of its own would not have.
template <class D> struct Person {
    // Set by the test on the line after its request. If the request waited in a loop of its own,
    // the timer would fire while this is still false.
    bool request_returned = false;
    // Tells a dialog that never opened from one that opened too early. Tests wait for it before
    // they look at returned_first.
    bool found = false;
    bool returned_first = false;
    explicit Person(std::function<void(D*)> act) {
        // A Person has to be made before the request, so that the timer is already waiting when
        // the dialog opens. The timer holds a pointer to this object, which therefore has to stay
        // in scope until it has fired.
        QTimer::singleShot(0, [this, act = std::move(act)] {
            D* dialog = open_dialog<D>();
            found = dialog != nullptr;
            // Noted before act runs, since act may close the dialog and set off the answer.
            returned_first = request_returned;
            if (dialog)
                act(dialog);
        });
    }
};

// Looks for a visible message box of any kind, for the check that a failed icon load is not
// announced.
bool message_box_open() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

} // namespace

void TestMainWindow::builds_with_title_size_and_tabs() {
    MainWindow window;
    // The title carries the version number, so this text has to follow when the version in the
    // window changes.
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvane Zizedide Zorodi — by Tarrowind  (v1.1.1)"));
    // Sizes on screens of their own: test_window_fit.
    QVERIFY(window.width() >= 880);
    // The opening size depends on the screen, so only its lower bounds are checked here. The
    // minimum size does not, and is compared exactly.
    QVERIFY(window.height() >= 600);
    QCOMPARE(window.minimumSize(), QSize(880, 600));
    QTabWidget* tabs = window.notebook();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Zorodi"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Corvane Health Check"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Dashboard"));
    auto* heading = window.findChild<QLabel*>(QStringLiteral("healthHeading"));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("Corvane Health Check"));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A widget gets its real width from the layout, which is why the window is shown before this
    // is measured.
    QCOMPARE(window.findChild<QWidget*>(QStringLiteral("commandColumnCard"))->width(), 196);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("statusLine"))->text(), QStringLiteral("Stopped."));
    // Two dashes stand for a figure nobody has set yet, which is different from a count of zero.
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("statQueued"))->text(), QStringLiteral("--"));
}

// The second column is the state in a window that has just been built: only Start is on. Pause is
// off because nothing is running yet.
void TestMainWindow::every_command_button_is_present_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // Start and Pause work now; the other commands are wired by their own modules later.
    const QList<std::pair<const char*, bool>> buttons{
        {"Manage campaigns...", false},
        {"Browse / Load CSV", false},
        {"Reload", false},
        {"Create sample CSV...", false},
        {"Add message to queue...", false},
        {"Replies and bounces...", false},
        {"Start", true},
        {"Pause", false},
        {"Domain caps...", false},
        {"Business address...", false},
        {"Check for updates...", false},
        {"Getting Started...", false},
        {"Troubleshooting...", false},
        {"Add account...", false},
        {"Import accounts from CSV...", false},
        {"Remove selected", false},
        {"Toggle enabled", false},
        {"Edit cap/interval/stagger...", false},
        {"Remove selected row", false},
        {"Suppress selected contact", false},
        {"Suppression list...", false},
        {"Approve draft rows...", false},
        {"Resolve unknown deliveries...", false},
    };
    // The button's text is also the row's name, so a failure names the button, and it has to be
    // unique in this list.
    for (const auto& [text, enabled] : buttons) {
        QTest::newRow(text) << QString::fromUtf8(text) << enabled;
    }
}

void TestMainWindow::every_command_button_is_present() {
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    MainWindow window;
    QPushButton* button = button_with_text(window, text);
    QVERIFY2(button, qPrintable(text));
    QCOMPARE(button->isEnabled(), enabled);
}

// The window reports clicks as signals, and the buttons are switched from outside. The test plays
// the engine: it sees the request, then calls set_start_pause_enabled as the engine's owner would.
void TestMainWindow::start_and_pause_follow_the_engine() {
    MainWindow window;
    window.show();
    auto* start = window.findChild<QPushButton*>(QStringLiteral("startButton"));
    auto* pause = window.findChild<QPushButton*>(QStringLiteral("pauseButton"));
    QSignalSpy started(&window, &MainWindow::startRequested);
    QSignalSpy paused(&window, &MainWindow::pauseRequested);

    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(started.count(), 1);
    window.set_start_pause_enabled(false, true);
    QVERIFY(!start->isEnabled());
    QVERIFY(pause->isEnabled());
    // A disabled button ignores clicks, so this one counts only because Pause was switched on just
    // before.
    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(paused.count(), 1);
    window.set_start_pause_enabled(true, false);
    QVERIFY(start->isEnabled());
    QVERIFY(!pause->isEnabled());

    window.set_status_line(QStringLiteral("Paused."));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("statusLine"))->text(), QStringLiteral("Paused."));
}

void TestMainWindow::queue_file_busy_holds_the_file_switches_then_gives_them_back() {
    MainWindow window;
    // Reload stays off, as for a command nothing answers; the others are wired.
    for (const WindowCommand command :
         {WindowCommand::LoadCsv, WindowCommand::CreateSampleCsv, WindowCommand::CampaignSelected,
          WindowCommand::OpenAddMessage})
        window.set_command_enabled(command, true);
    window.show();
    QPushButton* load = button_with_text(window, QStringLiteral("Browse / Load CSV"));
    QPushButton* reload = button_with_text(window, QStringLiteral("Reload"));
    QPushButton* sample = button_with_text(window, QStringLiteral("Create sample CSV..."));
    QPushButton* add = button_with_text(window, QStringLiteral("Add message to queue..."));
    auto* campaigns = window.findChild<QComboBox*>(QStringLiteral("campaignCombo"));
    QVERIFY(load && reload && sample && add && campaigns);
    // Reload is the control case: off before the busy spell, it has to be off after it. Ending the
    // spell must restore each command's own state, not switch them all on.
    QVERIFY(!reload->isEnabled());

    window.set_queue_file_busy(true);
    QVERIFY(!load->isEnabled() && !reload->isEnabled() && !sample->isEnabled() && !campaigns->isEnabled());
    // Adding a message does not change which file is in use, so it stays available while the file
    // is busy.
    QVERIFY(add->isEnabled());
    QCOMPARE(window.cursor().shape(), Qt::BusyCursor);

    window.set_queue_file_busy(false);
    QVERIFY(load->isEnabled() && sample->isEnabled() && campaigns->isEnabled() && add->isEnabled());
    QVERIFY(!reload->isEnabled());
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

void TestMainWindow::queue_table_shows_cells_headings_widths_and_keys() {
    MainWindow window;
    // Wide enough for every named width; the subject takes the rest.
    window.resize(1600, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* table = window.findChild<TextTable*>(QStringLiteral("queueTable"));
    QCOMPARE(headings(table),
             (QStringList{QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Subject"),
                          QStringLiteral("Status"), QStringLiteral("Date Sent"),
                          QStringLiteral("Preferred Account")}));
    // The subject gets what the five fixed columns leave. They add up to 130 + 190 + 80 + 130 +
    // 160 = 690, so a viewport of 1300 would give it 610.
    const QList<int> shown = widths(table);
    QCOMPARE(shown.mid(0, 2), (QList<int>{130, 190}));
    QCOMPARE(shown.mid(3), (QList<int>{80, 130, 160}));
    QCOMPARE(shown.at(2), table->viewport()->width() - (130 + 190 + 80 + 130 + 160));
    // Makes sure the window really was wide enough, with the subject beyond 260 and no other
    // column squeezed to make room.
    QVERIFY(shown.at(2) > 260);

    const std::vector<TableCells> rows{
        {QStringLiteral("Ana"), QStringLiteral("ana@example.com"), QStringLiteral("Hello"),
         QStringLiteral("approved"), QString(), QString()},
        {QStringLiteral("Bo"), QStringLiteral("bo@example.com"), QStringLiteral("Hi"),
         QStringLiteral("error"), QStringLiteral("2024-05-14T09:00:00"), QStringLiteral("me@example.com")},
    };
    const QString attention = QStringLiteral("⚠ 1 need attention (status=error)");
    window.show_queue_table(rows, attention);
    QCOMPARE(table->row_count(), 2);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(table->cell_text(row, column), rows[row].at(column));
        }
        // Each row carries its key as text in the user role of its first cell. Keys here are the
        // positions in the list that was passed in, and selection and double clicks report them.
        QCOMPARE(table->model()->index(row, 0).data(Qt::UserRole).toString(), QString::number(row));
    }
    QCOMPARE(table->visualRect(table->model()->index(0, 0)).height(), TextTable::ROW_HEIGHT);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("attentionLine"))->text(), attention);

    QSignalSpy activated(&window, &MainWindow::queueRowActivated);
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(window.selected_queue_key(), std::optional<int>(1));
    // The view's signal is emitted directly, so no pointer position is needed. What is tested is
    // the step from the row to its key in queueRowActivated.
    emit table->doubleClicked(table->model()->index(1, 0));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), 1);

    // A refresh rebuilds the rows and clears the selection; an empty queue empties the line.
    window.show_queue_table({}, QString());
    // With no rows left there is no selection either, and the key must be nullopt rather than 0,
    // because 0 is the key of the first row.
    QCOMPARE(table->row_count(), 0);
    QCOMPARE(window.selected_queue_key(), std::nullopt);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("attentionLine"))->text(), QString());
}

void TestMainWindow::accounts_table_shows_cells_headings_and_widths() {
    MainWindow window;
    auto* table = window.findChild<TextTable*>(QStringLiteral("accountsTable"));
    QCOMPARE(headings(table),
             (QStringList{QStringLiteral("Account"), QStringLiteral("Campaign"), QStringLiteral("Daily cap"),
                          QStringLiteral("Interval (hrs)"), QStringLiteral("Stagger (min)"),
                          QStringLiteral("Sent today"), QStringLiteral("Enabled"), QStringLiteral("Status"),
                          QStringLiteral("Next send")}));
    // The window is not shown in this test, so these are the widths the columns start with, before
    // the account column takes up spare width.
    QCOMPARE(widths(table), (QList<int>{200, 110, 75, 110, 100, 80, 65, 100, 110}));
    // The table keeps the height of four rows even while it is empty, as it is here.
    QCOMPARE(table->height(), table->height_for_rows(4));

    const TableCells row{
        QStringLiteral("a@example.com"), QStringLiteral("(any)"),    QStringLiteral("3"),
        QStringLiteral("3.0"),           QStringLiteral("0"),        QStringLiteral("0"),
        QStringLiteral("Yes"),           QStringLiteral("Verified"), QStringLiteral("Ready now")};
    const QString capacity = QStringLiteral("Combined daily capacity across enabled accounts: 3/day (grows "
                                            "as you add accounts or raise individual "
                                            "caps while each domain warms up)");
    window.show_accounts_table({row}, capacity);
    QCOMPARE(table->row_count(), 1);
    for (int column = 0; column < row.size(); ++column) {
        QCOMPARE(table->cell_text(0, column), row.at(column));
    }
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("capacityLine"))->text(), capacity);
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Compared as an optional so that the first row's key 0 is not mistaken for having no
    // selection.
    QCOMPARE(window.selected_account_key(), std::optional<int>(0));
}

void TestMainWindow::log_appends_and_scrolls_to_the_end() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    QVERIFY(log->isReadOnly());
    // Forty lines are far more than the log shows at once, so it has to scroll.
    for (int line = 0; line < 40; ++line) {
        window.append_log_line(QStringLiteral("[2024-05-14 10:00:00] line %1").arg(line));
    }
    // One block for each line: an empty first block or a trailing line break would make it 41.
    QCOMPARE(log->document()->blockCount(), 40);
    QCOMPARE(log->document()->lastBlock().text(), QStringLiteral("[2024-05-14 10:00:00] line 39"));
    QScrollBar* bar = log->verticalScrollBar();
    // Without this the next check would prove nothing, since a bar with no range has both its
    // value and its maximum at 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestMainWindow::wheel_scrolls_the_command_column_only_over_it() {
    MainWindow window;
    // The smallest allowed size, at which the command column is taller than its view and has
    // something to scroll.
    window.resize(880, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* column = window.findChild<QScrollArea*>(QStringLiteral("commandColumn"));
    QScrollBar* bar = column->verticalScrollBar();
    // The range appears once the layout has run, so it is waited for.
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    // A notch towards the user scrolls down by one unit; away from the user back up.
    send_wheel(column->viewport(), -120);
    // The length of one step is not laid down here but measured, and the later turns are judged by
    // it.
    const int one_unit = bar->value();
    QVERIFY(one_unit > 0);
    send_wheel(column->viewport(), -240);
    // Two more notches make three steps from the top. The bar stops at its maximum if the column
    // is shorter than that.
    QCOMPARE(bar->value(), std::min(bar->maximum(), 3 * one_unit));
    send_wheel(column->viewport(), 360);
    // Three notches back undo all three steps, whether or not the bar stopped early on the way
    // down.
    QCOMPARE(bar->value(), 0);
    // Less than a notch is dropped.
    send_wheel(column->viewport(), -60);
    QCOMPARE(bar->value(), 0);

    // Turned over the panels beside it, the wheel must leave the command column where it is.
    send_wheel(window.findChild<QWidget*>(QStringLiteral("resultsPanel")), -240);
    send_wheel(window.findChild<QWidget*>(QStringLiteral("accountsPanel")), -240);
    QCOMPARE(bar->value(), 0);
}

void TestMainWindow::extra_height_goes_to_the_queue_panel_alone() {
    MainWindow window;
    window.resize(1040, 1100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList names{QStringLiteral("accountsPanel"), QStringLiteral("resultsPanel"),
                            QStringLiteral("queuePanel"), QStringLiteral("logPanel")};
    // Gives the heights in the order of names, so index 2 is the queue and 0, 1 and 3 are the
    // panels that must not grow.
    auto heights = [&] {
        QList<int> result;
        for (const QString& name : names) {
            result.append(window.findChild<QWidget*>(name)->height());
        }
        return result;
    };
    QTRY_VERIFY(window.findChild<QWidget*>(QStringLiteral("footerLink"))->isVisible());
    const QList<int> before = heights();
    window.resize(1040, 1300);
    // All of the 200 extra pixels must arrive at the queue. The layout may follow the resize with
    // a delay, so the value is polled, and the other panels are read only after it has settled.
    QTRY_COMPARE(heights().at(2), before.at(2) + 200);
    const QList<int> after = heights();
    QCOMPARE(after.at(0), before.at(0));
    QCOMPARE(after.at(1), before.at(1));
    QCOMPARE(after.at(3), before.at(3));
    // The log stays eight lines high.
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    QVERIFY(log->height() >= 8 * log->fontMetrics().lineSpacing());
}

void TestMainWindow::missing_icons_change_nothing_and_say_nothing() {
    QWidget window;
    const QIcon before = window.windowIcon();
    apply_window_icons(&window, QStringLiteral("/nonexistent/corvane_app.ico"),
                       QStringLiteral("/nonexistent/icon_256.png"));
    // An icon's cache key changes with its contents, so equal keys mean the window's icon was left
    // alone.
    QCOMPARE(window.windowIcon().cacheKey(), before.cacheKey());
    QVERIFY(!message_box_open());

    // The environment variable has to name the folder that holds icons, because this half of the
    // test loads the real files.
    const QString source = qEnvironmentVariable("ZORODI_TEST_SOURCE_DIR");
    QWidget themed;
    apply_window_icons(&themed, source + QStringLiteral("/icons/corvane_app.ico"),
                       source + QStringLiteral("/icons/icon_256.png"));
    QVERIFY(!themed.windowIcon().availableSizes().isEmpty());
    // The largest and the smallest size are both asked for, so that a big picture alone, to be
    // scaled down for title bars, is not enough.
    QVERIFY(themed.windowIcon().availableSizes().contains(QSize(256, 256)));
    QVERIFY(themed.windowIcon().availableSizes().contains(QSize(16, 16)));
}

void TestMainWindow::footer_link_opens_the_service_page() {
    UrlCatcher catcher;
    // The handler takes https links away from the desktop, so the test sees the address and no
    // browser opens.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    MainWindow window;
    auto* link = window.findChild<QLabel*>(QStringLiteral("footerLink"));
    // The label holds rich text, so its ampersand is written as an entity. The accessible name of
    // the same link has the plain character.
    QVERIFY(
        link->text().contains(QStringLiteral("Powered by Corvane -- domain &amp; email health monitoring")));
    // The signal is sent with an empty link, so the address that arrives has to come from the
    // window and not from the label's text.
    emit link->linkActivated(QString());
    // Removed before the checks, because a failed check leaves the function at once and would
    // leave the handler pointing at a catcher that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.first();
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.path(), QStringLiteral("/"));
    QCOMPARE(url.query(), QStringLiteral("ref=zizedide_zorodi_footer"));
}

void TestMainWindow::close_handler_can_keep_the_window_open() {
    MainWindow window;
    window.show();
    int asked = 0;
    // Keeps the window's callback past the end of the handler, which is how an owner answers after
    // asking the user.
    zorodi::Answer<bool> pending;
    window.set_close_handler([&](zorodi::Answer<bool> may_close) {
        ++asked;
        pending = std::move(may_close);
    });
    // The handler answers later: the close request returns at once and the window stays.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(!window.close()); // a second request while the first waits asks nothing more
    QCOMPARE(asked, 1);
    // The callback is moved out before it is called, so pending is empty again by the time the
    // window reacts. The answer no keeps the window open.
    std::exchange(pending, {})(false);
    QVERIFY(window.isVisible());

    // The refusal has ended the first request, so this one asks again and the count goes to 2.
    QVERIFY(!window.close());
    QCOMPARE(asked, 2);
    // The answer yes closes the window by itself, without another call to close.
    std::exchange(pending, {})(true);
    QVERIFY(!window.isVisible());

    // An answer given at once closes at once.
    MainWindow other;
    other.show();
    other.set_close_handler([](zorodi::Answer<bool> may_close) { may_close(true); });
    // With the answer given inside the handler, close can report success itself, unlike the
    // requests above that had to wait.
    QVERIFY(other.close());
}

void TestMainWindow::opening_geometry_fits_the_content_to_the_screen_data() {
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    const QRect laptop(0, 0, 1366, 728);
    // The size is raised to the default of 1040 by 700 and the rest of the screen is halved: (1366
    // - 1040) / 2 = 163 and (728 - 700) / 2 = 14.
    QTest::newRow("content smaller than the default: the default, centred")
        << QSize(900, 650) << laptop << QRect(163, 14, 1040, 700);
    QTest::newRow("content of its own size: that size, centred")
        << QSize(1300, 720) << laptop << QRect(33, 4, 1300, 720);
    // The width fits and is centred, (1366 - 1340) / 2 = 13. The height is cut from 1035 to 728,
    // which leaves y at 0.
    QTest::newRow("content taller than the screen: the screen's height")
        << QSize(1340, 1035) << laptop << QRect(13, 0, 1340, 728);
    // The area begins at y 40, and centring counts from there: 40 + (1040 - 1035) / 2 = 42 in
    // whole pixels.
    QTest::newRow("large screen beside a taskbar: centred in what is left")
        << QSize(1340, 1035) << QRect(0, 40, 1920, 1040) << QRect(290, 42, 1340, 1035);
    QTest::newRow("screen below the default: the screen")
        << QSize(1340, 1035) << QRect(0, 0, 1024, 676) << QRect(0, 0, 1024, 676);
    // The least size of 880 by 600 wins over the screen. The window then starts in the corner, so
    // that the part that does not fit lies to the right and below.
    QTest::newRow("screen below the least size: the least size from the corner")
        << QSize(1340, 1035) << QRect(0, 0, 800, 560) << QRect(0, 0, 880, 600);
}

void TestMainWindow::opening_geometry_fits_the_content_to_the_screen() {
    QFETCH(QSize, natural);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    // A static function of two plain values, so screens of any size can be tried without having
    // them.
    QCOMPARE(MainWindow::opening_geometry(natural, available), expected);
}

void TestMainWindow::a_short_window_takes_queue_rows_then_log_lines_before_it_scrolls() {
    MainWindow window;
    window.resize(1040, 1200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(layout_rests());
    auto* queue = window.findChild<TextTable*>(QStringLiteral("queueTable"));
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("contentScroll"));
    // Starting point with plenty of height: the queue shows more than its least four rows and the
    // log its full eight lines.
    QVERIFY(visible_rows(queue) >= 10);
    QCOMPARE(log_lines(log), 8);

    // Describes the layout in words for two uses: as the text of a failure, and as the record that
    // is compared when the window grows again.
    auto layout_at = [&](int height) -> QByteArray {
        const bool scrolls = scroll->verticalScrollBar()->maximum() > 0;
        return "at height " + QByteArray::number(height) + ": " + QByteArray::number(visible_rows(queue)) +
               " rows, " + QByteArray::number(log_lines(log)) + " log lines" + (scrolls ? ", scrolling" : "");
    };
    // What is wrong with the layout at this height, or nothing once it holds.
    auto layout_problem = [&](int height) -> QByteArray {
        // The checks follow the order in which the window gives up space as it gets lower: first
        // queue rows down to four, then log lines from eight to three, and only then the scroll
        // bar.
        const int rows = visible_rows(queue);
        const int lines = log_lines(log);
        const bool scrolls = scroll->verticalScrollBar()->maximum() > 0;
        const QByteArray where = " (" + layout_at(height) + ")";
        if (rows < 4)
            return "fewer than four queue rows" + where;
        if (lines < 3 || lines > 8)
            return "log lines out of range" + where;
        // The log gives up lines only once the queue is down to its four rows ...
        if (lines != 8 && rows != 4)
            return "the log gave up lines before the queue" + where;
        // ... and the content scrolls only once the log is down to three.
        if (scrolls && lines != 3)
            return "scrolling before the log is down to three lines" + where;
        // Without a scroll bar nothing can be brought into view, so the footer, which comes last,
        // has to be visible already.
        if (!scrolls && !shown_whole(window, "footerLink"))
            return "the footer is cut" + where;
        // The line count comes from the log's own size and would not show that its panel covers
        // part of it, so the two rectangles are compared as well.
        if (!log->parentWidget()->rect().contains(log->geometry()))
            return "the log is cut by its panel" + where;
        return {};
    };
    // The layout found at each height on the way down, looked up again on the way up.
    std::map<int, QByteArray> going_down;
    // Small steps from 1000 down to the least height of 600, so that the heights where one rule
    // takes over from another are passed closely.
    for (int height = 1000; height >= 600; height -= 10) {
        window.resize(1040, height);
        QVERIFY2(layout_rests(), QByteArray("never comes to rest " + layout_at(height)).constData());
        const QByteArray problem = layout_problem(height);
        QVERIFY2(problem.isEmpty(), problem.constData());
        going_down[height] = layout_at(height);
    }
    // Where the layout comes to rest follows from the height alone, not from the way there.
    for (int height = 610; height <= 1000; height += 10) {
        window.resize(1040, height);
        QVERIFY2(layout_rests(), QByteArray("never comes to rest " + layout_at(height)).constData());
        // A layout that depended on its last state could rest differently at the same height when
        // coming from below. Comparing the whole text catches a change in rows, lines or
        // scrolling.
        QCOMPARE(layout_at(height), going_down[height]);
    }
    // Back up again, the log takes its eight lines back before the queue grows.
    window.resize(1040, 1200);
    QVERIFY(layout_rests());
    QCOMPARE(log_lines(log), 8);
    QVERIFY(visible_rows(queue) >= 10);
}

void TestMainWindow::long_next_send_label_gives_way_to_the_addresses_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("whole");
    // The same label is tried at a width where it has to be cut and at one where it has to fit.
    QTest::newRow("default width: cut, the addresses keep their room") << 1040 << false;
    QTest::newRow("wide: shown whole") << 1800 << true;
}

void TestMainWindow::long_next_send_label_gives_way_to_the_addresses() {
    QFETCH(int, width);
    QFETCH(bool, whole);
    MainWindow window;
    window.resize(width, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tree = window.findChild<TextTable*>(QStringLiteral("accountsTable"));
    window.show_accounts_table(SAMPLE_ACCOUNTS, QString());
    settle(window);
    // Measured with the short labels first, to have something to compare with once the long one is
    // in.
    const int address_width = tree->header()->sectionSize(0);

    const QString label = QStringLiteral("Outside window (opens Wed 22:00)");
    std::vector<TableCells> rows = SAMPLE_ACCOUNTS;
    // The last cell of the last account, which is row 1, column 8 in the table.
    rows.back().back() = label;
    window.show_accounts_table(rows, QString());
    settle(window);
    const QModelIndex cell = tree->model()->index(1, 8);
    // The text needs the cell's padding on both sides as well as its own width. The local name
    // hides the helper function shown_whole for the rest of this test.
    const bool shown_whole = tree->visualRect(cell).width() >=
                             QFontMetrics(tree->font()).horizontalAdvance(label) + 2 * CELL_PADDING_X;
    QCOMPARE(shown_whole, whole);
    if (!whole)
        QCOMPARE(tree->header()->sectionSize(0), address_width);
    // Matters for the wide case only, where the address column must have at least its 200 pixels
    // although the label is shown whole.
    QVERIFY(tree->header()->sectionSize(0) >= 200 || !whole);
    // The tooltip carries the full label in both cases, so a cut text can still be read.
    QCOMPARE(tree->model()->data(cell, Qt::ToolTipRole).toString(), label);
    QVERIFY(!tree->horizontalScrollBar()->isVisible());
}

void TestMainWindow::tables_show_every_column_without_a_horizontal_bar_data() {
    QTest::addColumn<QString>("table");
    // Index of the column that takes the spare width: the address in the accounts table, the
    // subject in the queue.
    QTest::addColumn<int>("stretch");
    QTest::addColumn<int>("width");
    QTest::newRow("accounts, default width") << QStringLiteral("accountsTable") << 0 << 1040;
    QTest::newRow("queue, default width") << QStringLiteral("queueTable") << 2 << 1040;
    QTest::newRow("accounts, wide") << QStringLiteral("accountsTable") << 0 << 1500;
    QTest::newRow("queue, wide") << QStringLiteral("queueTable") << 2 << 1500;
}

void TestMainWindow::tables_show_every_column_without_a_horizontal_bar() {
    QFETCH(QString, table);
    QFETCH(int, stretch);
    QFETCH(int, width);
    MainWindow window;
    window.resize(width, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.show_accounts_table(SAMPLE_ACCOUNTS, QStringLiteral("Combined daily capacity"));
    window.show_queue_table(SAMPLE_QUEUE, QString());
    settle(window);
    auto* tree = window.findChild<TextTable*>(table);
    // The widths depend on the font, so its size and family are settled before anything is
    // measured.
    QCOMPARE(font_base().pointSizeF(), 9.0);
    QCOMPARE(tree->font().family(), ui_font_family());

    const QList<int> shown = widths(tree);
    int total = 0;
    for (const int column : shown) {
        total += column;
    }
    // The columns have to fill the viewport exactly. A larger sum would call for the horizontal
    // bar, a smaller one would leave a gap at the right.
    QTRY_COMPARE(total, tree->viewport()->width());
    QVERIFY(!tree->horizontalScrollBar()->isVisible());
    // Every heading and every cell outside the stretch column is shown whole.
    const QFontMetrics heading(font_section());
    // Headings and cells are drawn in different fonts, so each is measured with its own metrics
    // and its own padding.
    const QFontMetrics cell(tree->font());
    for (int column = 0; column < tree->model()->columnCount(); ++column) {
        const QString text = tree->heading(column);
        // Checked before the stretch column is skipped, so that column's heading has to fit too.
        QVERIFY2(shown.at(column) >= heading.horizontalAdvance(text) + 2 * HEADING_PADDING_X,
                 qPrintable(text));
        // Texts in this column may be cut, since it gives way to the others. For it there is only
        // the lower limit of 60 pixels at the end.
        if (column == stretch) {
            continue;
        }
        for (int row = 0; row < tree->row_count(); ++row) {
            const QString value = tree->cell_text(row, column);
            const QRect area = tree->visualRect(tree->model()->index(row, column));
            QVERIFY2(area.width() >= cell.horizontalAdvance(value) + 2 * CELL_PADDING_X, qPrintable(value));
        }
    }
    QVERIFY(shown.at(stretch) >= 60);
}

void TestMainWindow::tab_leaves_a_table_and_the_current_row_is_drawn_data() {
    QTest::addColumn<QString>("table");
    QTest::newRow("accounts") << QStringLiteral("accountsTable");
    QTest::newRow("queue") << QStringLiteral("queueTable");
}

void TestMainWindow::tab_leaves_a_table_and_the_current_row_is_drawn() {
    QFETCH(QString, table);
    MainWindow window;
    window.show();
    // Waits for an active window and not merely a visible one, because keyboard focus is given
    // only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.show_accounts_table(SAMPLE_ACCOUNTS, QString());
    window.show_queue_table(SAMPLE_QUEUE, QString());
    settle(window);
    auto* tree = window.findChild<TextTable*>(table);
    // Reached with Tab from the control before it, as a person would.
    QWidget* before = tree->previousInFocusChain();
    // The focus chain also holds widgets that cannot take the focus, such as plain labels, and
    // these are stepped over backwards.
    while (before->focusPolicy() == Qt::NoFocus || !before->isEnabled() || !before->isVisible())
        before = before->previousInFocusChain();
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), tree);
    // Arriving with Tab makes the first row current without any arrow key, so the keyboard user
    // can see a starting place.
    QCOMPARE(tree->currentIndex().row(), 0);

    // The row the keyboard is on is framed in the accent colour, and only while the table has the focus.
    const QRect row = tree->visualRect(tree->model()->index(0, 1));
    // A point on the top edge of the row, halfway along its second cell, where the frame's upper
    // line must pass.
    const QPoint on_frame(row.center().x(), row.top());
    QTRY_COMPARE(tree->viewport()->grab().toImage().pixelColor(on_frame),
                 QColor(QString::fromLatin1(COLOR_ACCENT)));

    // One Tab leaves the table.
    QTest::keyClick(tree, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != tree);
    // The same pixel is looked at again, so the accent colour there came from the focus and not
    // from the row's normal drawing.
    QTRY_VERIFY(tree->viewport()->grab().toImage().pixelColor(on_frame) !=
                QColor(QString::fromLatin1(COLOR_ACCENT)));
}

void TestMainWindow::every_focusable_control_and_table_has_a_name() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList unnamed;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // A widget that hands its focus on (the notebook to its tab bar) is reached through that one.
        const bool focusable = (widget->focusPolicy() & Qt::TabFocus) != 0 && !widget->focusProxy();
        // Tables and lists need a name even if Tab passes them by. Header views and views placed
        // directly in a combo box are not counted as tables of their own.
        const bool table = qobject_cast<QAbstractItemView*>(widget) != nullptr &&
                           !qobject_cast<QHeaderView*>(widget) &&
                           !qobject_cast<QComboBox*>(widget->parentWidget());
        // Asks what would be visible within the window. The pages of the notebook that are not in
        // front are hidden and so left out.
        if (!widget->isVisibleTo(&window) || (!focusable && !table)) {
            continue;
        }
        if (accessible_name(widget).trimmed().isEmpty()) {
            // Gathers every unnamed widget before failing, so one run shows the whole list with
            // class and object name.
            unnamed.append(QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                           widget->objectName());
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

    // Tab walks the command column, then the content area from top to bottom.
    const QStringList order{QStringLiteral("campaignCombo"), QStringLiteral("csvPathEntry"),
                            QStringLiteral("startButton"),   QStringLiteral("accountsTable"),
                            QStringLiteral("queueTable"),    QStringLiteral("logBox"),
                            QStringLiteral("footerLink")};
    QStringList seen;
    QWidget* first = window.findChild<QWidget*>(order.first());
    QWidget* step = first;
    // The focus chain is a ring, so the walk ends when it is back at its start. The body runs
    // before the test because the start is itself the first entry looked for.
    do {
        // Controls that are not in the list are passed over, so new ones may be added in between
        // as long as these seven keep their order.
        if (order.contains(step->objectName()) && !seen.contains(step->objectName())) {
            seen.append(step->objectName());
        }
        step = step->nextInFocusChain();
    } while (step != first);
    QCOMPARE(seen, order);
}

void TestMainWindow::controls_are_named_by_their_visible_labels_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");
    QTest::newRow("queue path") << QStringLiteral("csvPathEntry") << QStringLiteral("CSV file");
    QTest::newRow("accounts table") << QStringLiteral("accountsTable") << QStringLiteral("Sending accounts");
    QTest::newRow("queue table") << QStringLiteral("queueTable") << QStringLiteral("Zizedide Queue");
    QTest::newRow("sent today") << QStringLiteral("statSentToday") << QStringLiteral("Sent today");
    // A single ampersand: the name is the text as it is read, without the doubling Qt uses to show
    // one in a label.
    QTest::newRow("queued") << QStringLiteral("statQueued") << QStringLiteral("Approved & queued");
    QTest::newRow("attention") << QStringLiteral("statAttention") << QStringLiteral("Need attention");
    QTest::newRow("total sent") << QStringLiteral("statTotalSent")
                                << QStringLiteral("Total sent (this list)");
    QTest::newRow("replies and bounces today")
        << QStringLiteral("resultsMailbox") << QStringLiteral("Replies and bounces today");
    QTest::newRow("status line") << QStringLiteral("statusLine") << QStringLiteral("Status");
    QTest::newRow("activity log") << QStringLiteral("logBox") << QStringLiteral("Activity log");
    QTest::newRow("footer link") << QStringLiteral("footerLink")
                                 << QStringLiteral("Powered by Corvane -- domain & email health monitoring");
}

void TestMainWindow::controls_are_named_by_their_visible_labels() {
    QFETCH(QString, object);
    QFETCH(QString, name);
    MainWindow window;
    window.set_campaigns({QStringLiteral("Default"), QStringLiteral("Spring launch")},
                         QStringLiteral("Default"));
    QWidget* widget = window.findChild<QWidget*>(object);
    QVERIFY(widget);
    // The window is not shown here, so the names have to be in place as soon as it has been built.
    QCOMPARE(accessible_name(widget), name);
}

void TestMainWindow::section_labels_are_capitals_by_font_only() {
    MainWindow window;
    window.show();
    QStringList sections;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // Section labels are recognised by their style property, so a label given another style
        // drops out of the list compared below.
        if (label->property(STYLE_PROPERTY).toString() == QStringLiteral("Section")) {
            sections.append(label->text());
            // The font draws the capitals while the text keeps its ordinary spelling, so assistive
            // tools read words and not strings of capitals.
            QCOMPARE(label->font().capitalization(), QFont::AllUppercase);
        }
    }
    QCOMPARE(sections,
             (QStringList{QStringLiteral("Campaign"), QStringLiteral("Contacts"), QStringLiteral("Sending"),
                          QStringLiteral("Setup"), QStringLiteral("Help")}));
    // The labels are tied to the fields they name.
    auto* csv_entry = window.findChild<QLineEdit*>(QStringLiteral("csvPathEntry"));
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("campaignCombo"));
    QStringList buddies;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() == csv_entry || label->buddy() == combo) {
            buddies.append(label->text());
        }
    }
    // Each field has exactly one label tied to it. This is the visible text with its colon, while
    // the accessible name of the path field is "CSV file" without it.
    QCOMPARE(buddies, (QStringList{QStringLiteral("Campaign"), QStringLiteral("CSV file:")}));
}

void TestMainWindow::campaign_selector_lists_its_campaigns_and_picks_one() {
    MainWindow window;
    // Switched on first, because a disabled selector would not take the keys sent below.
    window.set_command_enabled(WindowCommand::CampaignSelected, true);
    window.set_campaigns({QStringLiteral("Default"), QStringLiteral("Spring launch")},
                         QStringLiteral("Default"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("campaignCombo"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(combo);
    QCOMPARE(face->role(), QAccessible::ComboBox);
    QCOMPARE(face->text(QAccessible::Value), QStringLiteral("Default"));

    // The section label is its caption.
    const auto captions = face->relations(QAccessible::Label);
    // Exactly one caption, so that the name is not announced twice.
    QCOMPARE(captions.size(), 1);
    QCOMPARE(captions.first().first->text(QAccessible::Name), QStringLiteral("Campaign"));

    // The list it opens is its child, with every campaign in it.
    QAccessibleInterface* list = face->child(0);
    QVERIFY(list);
    // The child is compared with the combo's real view, so the entries read next are those the
    // user will see.
    QCOMPARE(list->object(), combo->view());
    QStringList entries;
    for (int i = 0; i < list->childCount(); ++i)
        entries << list->child(i)->text(QAccessible::Name);
    QCOMPARE(entries, (QStringList{QStringLiteral("Default"), QStringLiteral("Spring launch")}));

    // Opened through its action, the list takes the keys that pick an entry.
    QSignalSpy picked(&window, &MainWindow::campaignSelected);
    // The action is looked for by name before it is used, since asking for an unknown action would
    // simply do nothing.
    QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_VERIFY(combo->view()->isVisible());
    // Down moves from Default, the current entry, to Spring launch, and Return picks it.
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    // The spy was made after set_campaigns, so filling the list is not counted, and the pick must
    // be reported once only.
    QTRY_COMPARE(picked.size(), 1);
    QCOMPARE(picked.first().first().toString(), QStringLiteral("Spring launch"));
    QCOMPARE(face->text(QAccessible::Value), QStringLiteral("Spring launch"));
}

void TestMainWindow::footer_link_is_reached_with_tab() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    auto* link = window.findChild<QLabel*>(QStringLiteral("footerLink"));
    // Without this flag a label takes no part in keyboard use of its links, and Tab would go past
    // it.
    QVERIFY(link->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
    // The log is the stop just before the link, so one Tab must be enough to reach it.
    log->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(log->hasFocus());
    QTest::keyClick(log, Qt::Key_Tab);
    QTRY_VERIFY(link->hasFocus());
    QTest::keyClick(link, Qt::Key_Return);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The whole list is compared, so one press of Return has to open the page exactly once.
    QCOMPARE(catcher.urls, QList<QUrl>{MainWindow::footer_url()});
}

void TestMainWindow::footer_link_opens_from_the_keyboard_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestMainWindow::footer_link_opens_from_the_keyboard() {
    QFETCH(int, key);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* link = window.findChild<QLabel*>(QStringLiteral("footerLink"));
    QVERIFY(link->focusPolicy() & Qt::TabFocus);
    // The focus is set directly, so this test judges the keys alone and does not depend on the Tab
    // order.
    link->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(link->hasFocus());
    QTest::keyClick(link, static_cast<Qt::Key>(key));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.urls, QList<QUrl>{MainWindow::footer_url()});
}

void TestMainWindow::boxes_and_questions_do_not_wait_data() {
    QTest::addColumn<QString>("kind");
    // Icon and button travel as plain integers and are turned back into the message box's own
    // types where they are used.
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("button"); // clicked; NoButton closes the box from its title bar
    QTest::addColumn<bool>("yes");
    QTest::newRow("error") << u"error"_qs << int(QMessageBox::Critical) << int(QMessageBox::Ok) << false;
    QTest::newRow("warning") << u"warning"_qs << int(QMessageBox::Warning) << int(QMessageBox::Ok) << false;
    QTest::newRow("info") << u"info"_qs << int(QMessageBox::Information) << int(QMessageBox::Ok) << false;
    QTest::newRow("question, yes") << u"question"_qs << int(QMessageBox::Question) << int(QMessageBox::Yes)
                                   << true;
    QTest::newRow("question, no") << u"question"_qs << int(QMessageBox::Question) << int(QMessageBox::No)
                                  << false;
    // Closing the question without choosing has to count as no, so an accidental close never
    // confirms.
    QTest::newRow("question, closed")
        << u"question"_qs << int(QMessageBox::Question) << int(QMessageBox::NoButton) << false;
}

void TestMainWindow::boxes_and_questions_do_not_wait() {
    QFETCH(QString, kind);
    QFETCH(int, icon);
    QFETCH(int, button);
    QFETCH(bool, yes);
    MainWindow window;
    window.show();
    const QString title = u"Sends in progress"_qs;
    const QString text = u"Wait a few seconds and try again, or close anyway?"_qs;
    // A QPointer becomes null when its object is deleted, which is how the test sees that the box
    // has really gone and is not merely hidden.
    QPointer<QMessageBox> shown;
    // Made before the request, and run from the event loop only after it. A check that fails
    // inside leaves only this function, not the test.
    Person<QMessageBox> person([&](QMessageBox* box) {
        shown = box;
        QCOMPARE(int(box->icon()), icon);
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->accessibleName(), title);
        // No is the default, so pressing Enter without reading does not go ahead.
        if (kind == u"question"_qs)
            QCOMPARE(box->standardButton(box->defaultButton()), QMessageBox::No);
        if (button == int(QMessageBox::NoButton))
            box->close();
        else
            box->button(QMessageBox::StandardButton(button))->click();
    });
    // A list and not a single value, so that no answer and two answers can both be told from the
    // right one.
    QList<bool> answers;
    if (kind == u"error"_qs)
        window.show_error(title, text);
    else if (kind == u"warning"_qs)
        window.show_warning(title, text);
    else if (kind == u"info"_qs)
        window.show_info(title, text);
    else
        window.ask_yes_no(title, text, [&](bool answer) { answers.append(answer); });
    person.request_returned = true;
    // Nothing may be answered before the event loop has run, because the user has not had a chance
    // to see the question yet.
    QVERIFY(answers.isEmpty());
    QTRY_VERIFY(person.found);
    QVERIFY(person.returned_first);
    // Answered once, and the box goes away with its answer.
    QTRY_VERIFY(!shown);
    // Only the question has a callback. For the three plain boxes it is enough that they opened
    // without waiting and went away.
    if (kind == u"question"_qs)
        QCOMPARE(answers, QList<bool>{yes});
}

void TestMainWindow::file_chooser_answers_once_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("chosen"); // file name in the start folder; empty for nothing
    QTest::newRow("open, chosen") << false << true << u"contacts.csv"_qs;
    QTest::newRow("open, cancelled") << false << false << QString();
    QTest::newRow("save, proposed name kept") << true << true << u"contacts.csv"_qs;
    QTest::newRow("save, cancelled") << true << false << QString();
}

void TestMainWindow::file_chooser_answers_once() {
    QFETCH(bool, save);
    QFETCH(bool, accept);
    QFETCH(QString, chosen);
    QTemporaryDir folder;
    const QString existing = folder.filePath(u"contacts.csv"_qs);
    // The file has to exist for opening, because the chooser accepts existing files only. For
    // saving it must not, or the chooser would ask about overwriting and the answer would wait.
    if (!save) {
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    MainWindow window;
    window.show();
    FileChooserRequest request;
    request.mode = save ? FileChooserRequest::Mode::Save : FileChooserRequest::Mode::OpenExisting;
    request.title = save ? u"Save the queue as"_qs : u"Choose a queue file"_qs;
    request.filter = u"CSV files (*.csv)"_qs;
    request.start_folder = folder.path();
    if (save) {
        request.proposed_name = u"contacts.csv"_qs;
        request.default_suffix = u"csv"_qs;
    }
    QPointer<QFileDialog> shown;
    Person<QFileDialog> person([&](QFileDialog* chooser) {
        shown = chooser;
        QCOMPARE(chooser->windowTitle(), request.title);
        QCOMPARE(chooser->accessibleName(), request.title);
        QCOMPARE(chooser->nameFilters(), QStringList{request.filter});
        // Canonical paths are compared because a temporary folder may be reached through a
        // symbolic link, which would make equal folders look different.
        QCOMPARE(QDir(chooser->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        QCOMPARE(chooser->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(chooser->fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (save) {
            QCOMPARE(chooser->defaultSuffix(), u"csv"_qs);
            // value(0) gives an empty text when nothing is selected, so a missing proposal fails
            // the comparison instead of reading past the end.
            QCOMPARE(QFileInfo(chooser->selectedFiles().value(0)).fileName(), request.proposed_name);
        } else if (accept) {
            // Opening has no proposed name, so the file is selected here. When saving, the
            // proposal is left as it stands.
            chooser->selectFile(existing);
        }
        // As the chooser's own Open/Save button does.
        QMetaObject::invokeMethod(chooser, accept ? "accept" : "reject");
    });
    QList<std::optional<QString>> answers;
    window.choose_file(request, [&](std::optional<QString> path) { answers.append(path); });
    person.request_returned = true;
    QVERIFY(answers.isEmpty());
    QTRY_VERIFY(person.found);
    QVERIFY(person.returned_first);
    QTRY_VERIFY(!shown);
    // One answer in each case, cancelling included, so the caller is never left waiting.
    QCOMPARE(answers.size(), 1);
    if (chosen.isEmpty()) {
        // Cancelling gives no value at all, which a caller can tell from an empty path.
        QVERIFY(!answers.first().has_value());
    } else {
        QVERIFY(answers.first().has_value());
        QCOMPARE(QFileInfo(*answers.first()).fileName(), chosen);
        QCOMPARE(QFileInfo(*answers.first()).dir().canonicalPath(), QDir(folder.path()).canonicalPath());
    }
}

void TestMainWindow::file_chooser_never_proposes_a_missing_folder_as_a_name_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

void TestMainWindow::file_chooser_never_proposes_a_missing_folder_as_a_name() {
    QFETCH(bool, save);
    QTemporaryDir folder;
    MainWindow window;
    window.show();
    FileChooserRequest request;
    request.mode = save ? FileChooserRequest::Mode::Save : FileChooserRequest::Mode::OpenExisting;
    request.title = u"Choose a queue file"_qs;
    request.filter = u"CSV files (*.csv)"_qs;
    // The folder is named but never created. A chooser handed such a path could take its last part
    // for a file name and propose "Documents".
    request.start_folder = folder.filePath(u"Documents"_qs);
    if (save)
        request.proposed_name = u"contacts.csv"_qs;
    QString directory;
    QString name;
    Person<QFileDialog> person([&](QFileDialog* chooser) {
        directory = chooser->directory().canonicalPath();
        // This is the name of the entry inside Qt's own dialog, so the test relies on the window
        // using that dialog rather than the system's.
        name = chooser->findChild<QLineEdit*>(u"fileNameEdit"_qs)->text();
        QMetaObject::invokeMethod(chooser, "reject");
    });
    window.choose_file(request, [](std::optional<QString>) {});
    QTRY_VERIFY(person.found);
    // The chooser has to start in the nearest folder that exists, here the parent of the missing
    // one.
    QCOMPARE(directory, QDir(folder.path()).canonicalPath());
    // For saving the proposed name survives the change of folder, and for opening the entry stays
    // empty.
    QCOMPARE(name, save ? u"contacts.csv"_qs : QString());
}

void TestMainWindow::text_prompt_answers_once_data() {
    QTest::addColumn<QString>("typed"); // empty: cancelled
    QTest::newRow("typed") << u"Autumn follow-ups"_qs;
    QTest::newRow("cancelled") << QString();
}

void TestMainWindow::text_prompt_answers_once() {
    QFETCH(QString, typed);
    MainWindow window;
    window.show();
    // The fields are filled by position: title, label, initial text.
    const TextPromptRequest request{u"New campaign"_qs, u"Campaign name:"_qs, u"Spring"_qs};
    QPointer<QInputDialog> shown;
    Person<QInputDialog> person([&](QInputDialog* prompt) {
        shown = prompt;
        QCOMPARE(prompt->windowTitle(), request.title);
        QCOMPARE(prompt->labelText(), request.label);
        QCOMPARE(prompt->textValue(), request.initial_text);
        auto* entry = prompt->findChild<QLineEdit*>();
        QVERIFY(entry);
        QCOMPARE(entry->accessibleName(), request.label);
        if (typed.isEmpty()) {
            prompt->reject();
        } else {
            // The initial text is selected first so that typing replaces it. Otherwise the answer
            // could be "Spring" with the typed words added.
            entry->selectAll();
            QTest::keyClicks(entry, typed);
            prompt->accept();
        }
    });
    QList<std::optional<QString>> answers;
    window.prompt_text(request, [&](std::optional<QString> text) { answers.append(text); });
    person.request_returned = true;
    // As with the other dialogs, the answer must not come from within the call itself.
    QVERIFY(answers.isEmpty());
    QTRY_VERIFY(person.found);
    QVERIFY(person.returned_first);
    QTRY_VERIFY(!shown);
    QCOMPARE(answers.size(), 1);
    // Cancelling gives no value, not the initial text. Accepting gives exactly what was typed.
    if (typed.isEmpty())
        QVERIFY(!answers.first().has_value());
    else
        QCOMPARE(answers.first(), std::optional<QString>(typed));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
