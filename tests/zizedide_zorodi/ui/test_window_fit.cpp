// The main window on a screen of a given size (run once per screen, see CMakeLists.txt): it keeps the
// design's font sizes, opens centred at the size its content needs within the screen, and scrolls its
// content only when the screen is too small for that. The "Replies and bounces" window, the widest of the
// others, fits each screen too.
#include "zizedide_zorodi/ui/mailbox/replies_and_bounces_window.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

using namespace zorodi;
using namespace Qt::StringLiterals;

namespace {

const std::vector<TableCells> ACCOUNTS{
    {u"dana@northfield-studio.com"_s, u"(any)"_s, u"12"_s, u"2.5"_s, u"0"_s, u"1"_s, u"Yes"_s, u"Verified"_s,
     u"in 2h 30m"_s},
    {u"outreach@nf-labs.io"_s, u"Spring launch"_s, u"5"_s, u"0.25"_s, u"40"_s, u"0"_s, u"Yes"_s,
     u"Needs test"_s, u"Needs test"_s},
    {u"a.very.long.sending.address@mail.northfield-studio-international.example"_s, u"(any)"_s, u"6"_s,
     u"4.0"_s, u"10"_s, u"0"_s, u"No"_s, u"Verified"_s, u"Disabled"_s},
};

// The window as the desktop application shows it: filled, then shown.
struct ShownWindow {
    MainWindow window;
    ShownWindow() {
        window.show_accounts_table(ACCOUNTS, u"Combined daily capacity across enabled accounts: 17/day"_s);
        window.show_queue_table({{u"Mei Chen"_s, u"mei.chen@harborline.io"_s, u"Harborline + Northfield"_s,
                                  u"approved"_s, QString(), QString()}},
                                QString());
        window.show();
    }
};

QScrollArea* content_scroll(MainWindow& window) {
    return window.findChild<QScrollArea*>(u"contentScroll"_s);
}

// The screen the window is natural on, when the screen has room for the content at the design's sizes.
bool screen_has_room() {
    return QGuiApplication::primaryScreen()->availableGeometry().width() >= 1366;
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT
private slots:
    void fonts_keep_the_design_sizes() {
        ShownWindow shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCOMPARE(font_base().pointSizeF(), 9.0);
        QCOMPARE(font_section().pointSizeF(), 8.0);
        QCOMPARE(font_heading().pointSizeF(), 10.0);
        QCOMPARE(QApplication::font().pointSizeF(), 9.0);
        // No text of the window is drawn below the section size, on any screen.
        for (const QWidget* widget : shown.window.findChildren<QWidget*>()) {
            if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QPushButton*>(widget)) {
                QVERIFY2(widget->font().pointSizeF() >= 8.0, qPrintable(widget->objectName()));
            }
        }
        QCOMPARE(shown.window.findChild<TextTable*>(u"queueTable"_s)->font().pointSizeF(), 9.0);
    }

    void opens_centred_within_the_screen() {
        ShownWindow shown;
        MainWindow& window = shown.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        const QRect placed = window.geometry();
        // The frame the platform draws around it may reach past the area by its own width.
        const QMargins frame(placed.left() - window.frameGeometry().left(),
                             placed.top() - window.frameGeometry().top(),
                             window.frameGeometry().right() - placed.right(),
                             window.frameGeometry().bottom() - placed.bottom());
        // A screen below the least window size shows it from its corner.
        if (available.width() >= 880 && available.height() >= 640) {
            QVERIFY(available.marginsAdded(frame).contains(placed));
            QVERIFY(std::abs(placed.center().x() - available.center().x()) <= frame.left() + 1);
        }
        QVERIFY(placed.width() >= std::min(1040, available.width()));
        QVERIFY(placed.height() >= std::min(700, available.height() - 40));
        if (screen_has_room()) {
            // Wider than the default where the accounts panel needs it, never sideways scrolling.
            QTRY_COMPARE(content_scroll(window)->horizontalScrollBar()->maximum(), 0);
        }
        if (available.height() >= 1000) {
            QTRY_COMPARE(content_scroll(window)->verticalScrollBar()->maximum(), 0);
        }
    }

    void account_column_gets_room_first() {
        ShownWindow shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        auto* accounts = shown.window.findChild<TextTable*>(u"accountsTable"_s);
        QTest::qWait(0);
        QVERIFY(accounts->header()->sectionSize(0) >= 200);
        // A long address loses its middle, so both its name and its domain stay in view; whole in the
        // tooltip.
        const QModelIndex cell = accounts->model()->index(2, 0);
        QCOMPARE(accounts->model()->data(cell, Qt::ToolTipRole).toString(), ACCOUNTS[2].at(0));
        QCOMPARE(accounts->elide_mode(0), Qt::ElideMiddle);
        QCOMPARE(accounts->elide_mode(8), Qt::ElideRight);
        // Every other heading of the accounts table is whole.
        const QFontMetrics heading(font_section());
        for (int column = 1; column < accounts->model()->columnCount(); ++column) {
            QVERIFY2(accounts->header()->sectionSize(column) >=
                         heading.horizontalAdvance(accounts->heading(column)) + 2 * HEADING_PADDING_X,
                     qPrintable(accounts->heading(column)));
        }
    }

    void health_subtitle_is_shown_whole() {
        ShownWindow shown;
        MainWindow& window = shown.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.notebook()->setCurrentIndex(1);
        auto* subtitle = window.findChild<QLabel*>(u"healthSubtitle"_s);
        QTRY_VERIFY(subtitle->isVisible());
        const int room = window.health_tab_page()->width() - 32;
        QCOMPARE(subtitle->width(), std::min(760, room));
        QVERIFY(subtitle->height() >= subtitle->heightForWidth(subtitle->width()));
        QVERIFY(subtitle->height() >= subtitle->fontMetrics().height());
    }

    void replies_window_fits_the_screen() {
        MainWindow main;
        std::shared_ptr<ListWindow> handle = main.open_replies_and_bounces_window({});
        handle->set_rows({{u"2026-12-21 13:39"_s, u"team@northfield-studio.com"_s, u"Automatic reply"_s,
                           u"sofia.rossi@vitaverde.it"_s, u"Out of office until Monday"_s}});
        RepliesAndBouncesWindow* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* replies = qobject_cast<RepliesAndBouncesWindow*>(top))
                window = replies;
        }
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QSize room = window->screen()->availableGeometry().size();
        QVERIFY2(window->width() <= room.width() && window->height() <= room.height(),
                 qPrintable(u"%1x%2"_s.arg(window->width()).arg(window->height())));
        // Every heading and every cell but the detail is whole; the buttons are inside the window.
        auto* table = window->findChild<TextTable*>(u"repliesTable"_s);
        const QFontMetrics heading(font_section());
        const QFontMetrics cell(table->font());
        for (int column = 0; column < 4; ++column) {
            const int section = table->header()->sectionSize(column);
            QVERIFY2(section >= heading.horizontalAdvance(table->heading(column)) + 2 * HEADING_PADDING_X,
                     qPrintable(table->heading(column)));
            QVERIFY2(section > cell.horizontalAdvance(table->cell_text(0, column)),
                     qPrintable(table->heading(column)));
        }
        QVERIFY(table->horizontalScrollBar()->maximum() == 0);
        for (QPushButton* button : window->findChildren<QPushButton*>())
            QVERIFY2(window->rect().contains(button->geometry()), qPrintable(button->text()));
    }
};

QTEST_MAIN(TestWindowFit)
#include "test_window_fit.moc"
