#include "zizedide_zorodi/ui/app_icon.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/zorodi_table.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

using namespace zorodi;

// Receives the URLs the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void builds_with_title_size_and_tabs();
    void every_command_button_is_present_data();
    void every_command_button_is_present();
    void start_and_pause_follow_the_engine();
    void queue_table_shows_cells_headings_widths_and_keys();
    void accounts_table_shows_cells_headings_and_widths();
    void log_appends_and_scrolls_to_the_end();
    void wheel_scrolls_the_command_column_only_over_it();
    void extra_height_goes_to_the_queue_panel_alone();
    void missing_icons_change_nothing_and_say_nothing();
    void footer_link_opens_the_service_page();
    void close_handler_can_keep_the_window_open();
};

namespace {

QPushButton* button_with_text(const QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QStringList headings(const QTreeWidget* table) {
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column) {
        texts.append(table->headerItem()->text(column));
    }
    return texts;
}

QList<int> widths(const QTreeWidget* table) {
    QList<int> result;
    for (int column = 0; column < table->columnCount(); ++column) {
        result.append(table->header()->sectionSize(column));
    }
    return result;
}

void send_wheel(QWidget* target, int delta) {
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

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
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvane Zizedide Zorodi — by Tarrowind  (v1.1.1)"));
    QCOMPARE(window.size(), QSize(1040, 700));
    QCOMPARE(window.minimumSize(), QSize(880, 600));
    QTabWidget* tabs = window.notebook();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Zorodi"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Corvane Health Check"));
    auto* heading = window.findChild<QLabel*>(QStringLiteral("healthHeading"));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("Corvane Health Check"));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.findChild<QWidget*>(QStringLiteral("commandColumnCard"))->width(), 196);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("statusLine"))->text(), QStringLiteral("Stopped."));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("statQueued"))->text(), QStringLiteral("--"));
}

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
        {"Start", true},
        {"Pause", false},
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
    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(paused.count(), 1);
    window.set_start_pause_enabled(true, false);
    QVERIFY(start->isEnabled());
    QVERIFY(!pause->isEnabled());

    window.set_status_line(QStringLiteral("Paused."));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("statusLine"))->text(), QStringLiteral("Paused."));
}

void TestMainWindow::queue_table_shows_cells_headings_widths_and_keys() {
    MainWindow window;
    window.show();
    auto* table = window.findChild<ZorodiTable*>(QStringLiteral("queueTable"));
    QCOMPARE(headings(table),
             (QStringList{QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Subject"),
                          QStringLiteral("Status"), QStringLiteral("Date Sent"),
                          QStringLiteral("Preferred Account")}));
    QCOMPARE(widths(table), (QList<int>{130, 190, 260, 80, 130, 160}));

    const std::vector<TableCells> rows{
        {QStringLiteral("Ana"), QStringLiteral("ana@example.com"), QStringLiteral("Hello"),
         QStringLiteral("approved"), QString(), QString()},
        {QStringLiteral("Bo"), QStringLiteral("bo@example.com"), QStringLiteral("Hi"),
         QStringLiteral("error"), QStringLiteral("2024-05-14T09:00:00"), QStringLiteral("me@example.com")},
    };
    const QString attention = QStringLiteral("⚠ 1 need attention (status=error)");
    window.show_queue_table(rows, attention);
    QCOMPARE(table->topLevelItemCount(), 2);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(table->topLevelItem(row)->text(column), rows[row].at(column));
        }
        QCOMPARE(table->topLevelItem(row)->data(0, Qt::UserRole).toString(), QString::number(row));
    }
    QCOMPARE(table->visualItemRect(table->topLevelItem(0)).height(), ZorodiTable::ROW_HEIGHT);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("attentionLine"))->text(), attention);

    QSignalSpy activated(&window, &MainWindow::queueRowActivated);
    table->topLevelItem(1)->setSelected(true);
    QCOMPARE(window.selected_queue_key(), std::optional<int>(1));
    emit table->itemDoubleClicked(table->topLevelItem(1), 0);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), 1);

    // A refresh rebuilds the rows and clears the selection; an empty queue empties the line.
    window.show_queue_table({}, QString());
    QCOMPARE(table->topLevelItemCount(), 0);
    QCOMPARE(window.selected_queue_key(), std::nullopt);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("attentionLine"))->text(), QString());
}

void TestMainWindow::accounts_table_shows_cells_headings_and_widths() {
    MainWindow window;
    auto* table = window.findChild<ZorodiTable*>(QStringLiteral("accountsTable"));
    QCOMPARE(headings(table),
             (QStringList{QStringLiteral("Account"), QStringLiteral("Campaign"), QStringLiteral("Daily cap"),
                          QStringLiteral("Interval (hrs)"), QStringLiteral("Stagger (min)"),
                          QStringLiteral("Sent today"), QStringLiteral("Enabled"), QStringLiteral("Status"),
                          QStringLiteral("Next send")}));
    QCOMPARE(widths(table), (QList<int>{200, 110, 75, 110, 100, 80, 65, 100, 110}));
    QCOMPARE(table->height(), table->height_for_rows(4));

    const TableCells row{
        QStringLiteral("a@example.com"), QStringLiteral("(any)"),    QStringLiteral("3"),
        QStringLiteral("3.0"),           QStringLiteral("0"),        QStringLiteral("0"),
        QStringLiteral("Yes"),           QStringLiteral("Verified"), QStringLiteral("Ready now")};
    const QString capacity = QStringLiteral("Combined daily capacity across enabled accounts: 3/day (grows "
                                            "as you add accounts or raise individual "
                                            "caps while each domain warms up)");
    window.show_accounts_table({row}, capacity);
    QCOMPARE(table->topLevelItemCount(), 1);
    for (int column = 0; column < row.size(); ++column) {
        QCOMPARE(table->topLevelItem(0)->text(column), row.at(column));
    }
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("capacityLine"))->text(), capacity);
    table->topLevelItem(0)->setSelected(true);
    QCOMPARE(window.selected_account_key(), std::optional<int>(0));
}

void TestMainWindow::log_appends_and_scrolls_to_the_end() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    QVERIFY(log->isReadOnly());
    for (int line = 0; line < 40; ++line) {
        window.append_log_line(QStringLiteral("[2024-05-14 10:00:00] line %1").arg(line));
    }
    QCOMPARE(log->document()->blockCount(), 40);
    QCOMPARE(log->document()->lastBlock().text(), QStringLiteral("[2024-05-14 10:00:00] line 39"));
    QScrollBar* bar = log->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestMainWindow::wheel_scrolls_the_command_column_only_over_it() {
    MainWindow window;
    window.resize(880, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* column = window.findChild<QScrollArea*>(QStringLiteral("commandColumn"));
    QScrollBar* bar = column->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    // A notch towards the user scrolls down by one unit; away from the user back up.
    send_wheel(column->viewport(), -120);
    const int one_unit = bar->value();
    QVERIFY(one_unit > 0);
    send_wheel(column->viewport(), -240);
    QCOMPARE(bar->value(), std::min(bar->maximum(), 3 * one_unit));
    send_wheel(column->viewport(), 360);
    QCOMPARE(bar->value(), 0);
    // Less than a notch is dropped.
    send_wheel(column->viewport(), -60);
    QCOMPARE(bar->value(), 0);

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
    QCOMPARE(window.windowIcon().cacheKey(), before.cacheKey());
    QVERIFY(!message_box_open());

    const QString source = qEnvironmentVariable("ZORODI_TEST_SOURCE_DIR");
    QWidget themed;
    apply_window_icons(&themed, source + QStringLiteral("/icons/corvane_app.ico"),
                       source + QStringLiteral("/icons/icon_256.png"));
    QVERIFY(!themed.windowIcon().availableSizes().isEmpty());
    QVERIFY(themed.windowIcon().availableSizes().contains(QSize(256, 256)));
    QVERIFY(themed.windowIcon().availableSizes().contains(QSize(16, 16)));
}

void TestMainWindow::footer_link_opens_the_service_page() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    MainWindow window;
    auto* link = window.findChild<QLabel*>(QStringLiteral("footerLink"));
    QVERIFY(
        link->text().contains(QStringLiteral("Powered by Corvane -- domain &amp; email health monitoring")));
    emit link->linkActivated(QString());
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
    bool answer = false;
    window.set_close_handler([&] {
        ++asked;
        return answer;
    });
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    answer = true;
    QVERIFY(window.close());
    QCOMPARE(asked, 2);
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
