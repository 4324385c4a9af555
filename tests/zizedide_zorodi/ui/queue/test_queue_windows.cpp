// The add-message form and the message window through the real widgets, joined to the controller as the
// desktop runs them: typing and adding a message, a refused address, opening a row by double click (and
// nothing from the heading or the empty space), saving, a save whose row is gone, and a send that starts
// while the window is open.
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"

#include "zizedide_zorodi/ui/desktop_app.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/queue/add_message_dialog.h"
#include "zizedide_zorodi/ui/queue/message_window.h"
#include "zizedide_zorodi/ui/guarded_application.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

QPushButton* button_with_text(QWidget& parent, const QString& text) {
    for (QPushButton* b : parent.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

template <class W> W* top_level() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// The visible message box whose parent is owner, or null.
QMessageBox* box_over(QWidget* owner) {
    for (QMessageBox* box : owner->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

struct Desktop {
    explicit Desktop(SchedulerFixture& f)
        : app(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths) {
        app.window().resize(1040, 700);
    }
    MainWindow& window() { return app.window(); }
    TextTable& table() { return *app.window().findChild<TextTable*>(u"queueTable"_s); }
    DesktopApp app;
};

void start_with_two_rows(SchedulerFixture& f) {
    f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
    f.write_queue({f.row(u"r@x.org"_s), f.row(u"s@x.org"_s)});
}

int row_count(const TextTable& table) {
    return table.model()->rowCount();
}

QString cell(const TextTable& table, int row, int column) {
    return table.model()->index(row, column).data().toString();
}

// A person's double click: the first click selects the row, the second opens it. (QTest's double click
// alone leaves an unselected row unselected and its view reports no double click.)
void double_click_row(TextTable& table, int index) {
    const QRect rect = table.visualRect(table.model()->index(index, 0));
    QVERIFY(rect.isValid());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, rect.center());
}

MessageWindow* open_row(Desktop& d, int index) {
    double_click_row(d.table(), index);
    return top_level<MessageWindow>();
}

} // namespace

class TestQueueWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    void add_form_queues_the_typed_message() {
        SchedulerFixture f;
        start_with_two_rows(f);
        Desktop d(f);
        QPushButton* open_form = button_with_text(d.window(), u"Add message to queue..."_s);
        QVERIFY(open_form && open_form->isEnabled());
        open_form->click();

        QPointer<AddMessageDialog> form = top_level<AddMessageDialog>();
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), u"Add a message to the queue"_s);
        QCOMPARE(form->windowModality(), Qt::ApplicationModal);
        auto* name = form->findChild<QLineEdit*>(u"nameEntry"_s);
        QTRY_COMPARE(QApplication::focusWidget(), name);
        name->setText(u"  Ann "_s);
        form->findChild<QLineEdit*>(u"emailEntry"_s)->setText(u"a@x.org, b@x.org"_s);
        form->findChild<QLineEdit*>(u"subjectEntry"_s)->setText(u"Hello"_s);
        form->findChild<QPlainTextEdit*>(u"bodyText"_s)->setPlainText(u"\nBody line\n\n"_s);
        auto* add = form->findChild<QPushButton*>(u"addToQueueButton"_s);
        QCOMPARE(add->text(), u"Add to queue (status=approved)"_s);

        // Refused: the box is up over everything and the form keeps its contents.
        add->click();
        QMessageBox* refused = box_over(&d.window());
        QVERIFY(refused);
        QCOMPARE(refused->windowTitle(), u"Invalid recipient"_s);
        QCOMPARE(QApplication::activeModalWidget(), refused);
        refused->button(QMessageBox::Ok)->click();
        QVERIFY(form && form->isVisible());
        QCOMPARE(name->text(), u"  Ann "_s);

        form->findChild<QLineEdit*>(u"emailEntry"_s)->setText(u"Ann@X.org"_s);
        add->click();
        QTRY_VERIFY(!form);
        QCOMPARE(row_count(d.table()), 3);
        QCOMPARE(cell(d.table(), 2, 1), u"ann@x.org"_s);
        const auto saved = f.saved_queue();
        QCOMPARE(saved.size(), std::size_t(3));
        QCOMPARE(saved[2].name, u"Ann"_s);
        QCOMPARE(saved[2].body, u"Body line"_s);
        QCOMPARE(saved[2].status, u"approved"_s);
    }

    void add_form_names_what_is_missing_and_cancel_changes_nothing() {
        SchedulerFixture f;
        start_with_two_rows(f);
        Desktop d(f);
        const QByteArray file = read_file_bytes(f.paths.default_csv);
        button_with_text(d.window(), u"Add message to queue..."_s)->click();
        QPointer<AddMessageDialog> form = top_level<AddMessageDialog>();
        QVERIFY(form);
        form->findChild<QLineEdit*>(u"emailEntry"_s)->setText(u"ann@x.org"_s);
        form->findChild<QPlainTextEdit*>(u"bodyText"_s)->setPlainText(u"Body"_s);
        form->findChild<QPushButton*>(u"addToQueueButton"_s)->click();
        QMessageBox* refused = box_over(&d.window());
        QVERIFY(refused);
        QCOMPARE(refused->windowTitle(), u"Missing info"_s);
        QCOMPARE(refused->text(), u"Email, subject, and body are required.\n\nStill empty: subject."_s);
        refused->button(QMessageBox::Ok)->click();
        // Back in the form, in the field still empty.
        QTRY_COMPARE(form->focusWidget(), form->findChild<QLineEdit*>(u"subjectEntry"_s));

        auto* cancel = form->findChild<QPushButton*>(u"cancelButton"_s);
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), u"Cancel"_s);
        cancel->click();
        QTRY_VERIFY(!form);
        QCOMPARE(row_count(d.table()), 2);
        QCOMPARE(read_file_bytes(f.paths.default_csv), file);
    }

    void double_click_opens_the_row_and_saves_it() {
        SchedulerFixture f;
        start_with_two_rows(f);
        Desktop d(f);
        TextTable& table = d.table();

        // The heading and the space below the rows open nothing.
        QTest::mouseDClick(table.header()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, QPoint(20, table.viewport()->height() - 3));
        QVERIFY(!top_level<MessageWindow>());

        QPointer<MessageWindow> window = open_row(d, 1);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), u"Message -- s@x.org"_s);
        QVERIFY(!window->isModal());
        QCOMPARE(window->size(), QSize(540, 520));
        QCOMPARE(table.selected_keys(), QList<int>{1});
        // The main window stays usable while it is open.
        QVERIFY(!QApplication::activeModalWidget());

        window->findChild<QLineEdit*>(u"subjectEntry"_s)->setText(u" Corrected "_s);
        window->findChild<QLineEdit*>(u"preferredEntry"_s)->setText(u"a@example.com"_s);
        button_with_text(*window, u"Save changes"_s)->click();
        QTRY_VERIFY(!window);
        QCOMPARE(f.saved_queue()[1].subject, u"Corrected"_s);
        QCOMPARE(f.saved_queue()[1].preferred_account, u"a@example.com"_s);
        QCOMPARE(cell(table, 1, 2), u"Corrected"_s);
    }

    void save_after_the_row_was_removed_keeps_the_window() {
        SchedulerFixture f;
        start_with_two_rows(f);
        Desktop d(f);
        QPointer<MessageWindow> window = open_row(d, 0);
        QVERIFY(window);

        // Removed from the main window while the message window stays open.
        button_with_text(d.window(), u"Remove selected row"_s)->click();
        QMessageBox* question = box_over(&d.window());
        QVERIFY(question);
        question->button(QMessageBox::Yes)->click();
        QTRY_COMPARE(row_count(d.table()), 1);

        window->findChild<QLineEdit*>(u"subjectEntry"_s)->setText(u"Lost"_s);
        button_with_text(*window, u"Save changes"_s)->click();
        QMessageBox* box = box_over(window);
        QVERIFY(box);
        QCOMPARE(box->text(),
                 u"This message is no longer in the active queue, so the change was not saved."_s);
        box->button(QMessageBox::Ok)->click();
        QVERIFY(window && window->isVisible());
        QCOMPARE(f.saved_queue().size(), std::size_t(1));
        QCOMPARE(f.saved_queue()[0].email, u"s@x.org"_s);
    }

    // The send starts while the window is open: the window closes, and its box stays up over the main
    // window instead of vanishing with it.
    void send_started_while_open_closes_the_window_with_its_box() {
        SchedulerFixture f;
        start_with_two_rows(f);
        Desktop d(f);
        QPointer<MessageWindow> window = open_row(d, 0);
        QVERIFY(window);
        d.app.controller().on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));

        button_with_text(*window, u"Save changes"_s)->click();
        QTRY_VERIFY(!window);
        QMessageBox* box = box_over(&d.window());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), u"Send in progress"_s);
        QVERIFY(box->text().startsWith(u"This message started sending while this dialog was open"_s));
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    TestQueueWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_queue_windows.moc"
