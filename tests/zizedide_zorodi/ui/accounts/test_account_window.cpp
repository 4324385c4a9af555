// The sending-account commands through the real window: the five panel buttons, an account added with a
// real test send against the scripted SMTP server, a toggle of the selected row, and the import's progress
// window with its Cancel.
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scheduler_fixture.h"
#include "tests/support/test_ca.h"
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"
#include "zizedide_zorodi/ui/accounts/account_form_fields.h"
#include "zizedide_zorodi/ui/accounts/add_account_dialog.h"
#include "zizedide_zorodi/ui/accounts/import_progress_dialog.h"
#include "zizedide_zorodi/ui/desktop_app.h"
#include "zizedide_zorodi/ui/main_window.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

// Compares the shown label exactly, character by character and with the trailing dots, and returns
// the first match among all descendants, or null when there is none. A reworded button therefore
// has to be changed in the tests as well.
QPushButton* button_labelled(QWidget& parent, const QString& text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Labels as the main window shows them; the click tests below repeat two of them and must stay in
// step.
const QStringList ACCOUNT_BUTTONS{u"Add account..."_s, u"Import accounts from CSV..."_s, u"Remove selected"_s,
                                  u"Toggle enabled"_s, u"Edit cap/interval/stagger..."_s};

} // namespace

// The tests drive the window as a user would, by clicks and typed text, then look for the effect
// in up to four places: the controller's settings, the settings file, the vault and the log box.
// The last test needs no DesktopApp, because the progress window belongs to MainWindow alone.
class TestAccountWindow : public QObject {
    Q_OBJECT

private slots:
    // Tests in this class show windows and drop them again inside one application; the last window
    // closing must not ask the event loop to quit while later tests still need it.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    void panel_buttons_are_enabled() {
        SchedulerFixture f;
        // Declared after the fixture so that it is destroyed first, while the vault, clock and
        // timers it was given still exist.
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        for (const QString& text : ACCOUNT_BUTTONS) {
            QPushButton* button = button_labelled(desktop.window(), text);
            QVERIFY2(button, qPrintable(text));
            QVERIFY2(button->isEnabled(), qPrintable(text));
        }
    }

    void add_account_with_a_real_test_send() {
        TestCa* ca = TestCa::shared();
        QVERIFY(ca);
        // The server below presents a certificate from this CA, so trust has to be in place before
        // the test send connects.
        ca->trust();
        FakeSmtpServer::Script script;
        script.certificate = ca->serverCertificate();
        script.key = ca->serverKey();
        FakeSmtpServer server(script);
        QVERIFY2(server.listening(), qPrintable(server.listenError()));
        SchedulerFixture f;
        // Written before DesktopApp is built, so the app starts with one account and the added one
        // lands at index 1.
        f.write_settings(list({f.account(u"old@example.com"_s)}));
        // Takes the place of the fixture's own tester, so the message really travels to the server
        // above.
        ThreadTestSender tester;
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, tester}, f.paths);
        MainWindow& window = desktop.window();
        window.show();

        button_labelled(window, u"Add account..."_s)->click();
        // The pointer turns null when the dialog is deleted, which is how the test later tells
        // that OK disposed of the form and did not merely hide it.
        QPointer<AddAccountDialog> form = window.findChild<AddAccountDialog*>();
        QVERIFY(form);
        QTRY_VERIFY(form->isVisible());
        // This default is left untouched, so the same 15 must turn up in the saved settings and in
        // the log line.
        QCOMPARE(form->findChild<NumberEntry*>(u"staggerEntry"_s)->text(), u"15"_s);
        form->findChild<QLineEdit*>(u"emailEntry"_s)->setText(u"New@Example.com"_s);
        form->findChild<QLineEdit*>(u"hostEntry"_s)->setText(u"127.0.0.1"_s);
        form->findChild<NumberEntry*>(u"portEntry"_s)->set_text(server.portText());
        form->findChild<QLineEdit*>(u"passwordEntry"_s)->setText(u"app-pw"_s);
        form->findChild<QPushButton*>(u"testButton"_s)->click();
        auto* status = form->findChild<QLabel*>(u"testStatus"_s);
        // The answer arrives after click() has returned, so the wait keeps the event loop turning;
        // a status that starts with a check mark means the send succeeded.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(u"\u2713"_s), 20000);
        form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();

        QTRY_COMPARE(desktop.controller().settings().account_count(), 2);
        QTRY_VERIFY(form.isNull());
        // The address is stored as typed, capitals included, and the vault entry is looked up
        // under the same spelling.
        QCOMPARE(f.saved_settings()["accounts"][1]["email"], "New@Example.com");
        QCOMPARE(f.saved_settings()["accounts"][1]["stagger_minutes"], 15);
        QCOMPARE(f.vault.stored(u"New@Example.com"_s), std::optional<QString>(u"app-pw"_s));
        const QString log = window.findChild<QPlainTextEdit*>(u"logBox"_s)->toPlainText();
        QVERIFY2(log.contains(u"Added sending account: New@Example.com (cap 3/day, interval 3.0h, stagger "
                              u"15min)."_s),
                 qPrintable(log));
        // Seen from the server's side: the password typed in the form is the one that was used to
        // log in.
        QCOMPARE(server.finish().auth_password, QByteArray("app-pw"));
    }

    void toggle_acts_on_the_selected_row() {
        SchedulerFixture f;
        f.write_settings(list({f.account(u"a@example.com"_s), f.account(u"b@example.com"_s)}));
        DesktopApp desktop(AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        MainWindow& window = desktop.window();
        window.show();
        auto* table = window.findChild<QAbstractItemView*>(u"accountsTable"_s);
        // Picks the second row, so a toggle that ignored the selection and took the first account
        // would be caught.
        table->setCurrentIndex(table->model()->index(1, 0));

        button_labelled(window, u"Toggle enabled"_s)->click();

        QCOMPARE(desktop.controller().settings().account(1)->enabled(), false);
        QCOMPARE(desktop.controller().settings().account(0)->enabled(), true);
        // The change has to reach the settings file too, not just the settings in memory.
        QCOMPARE(f.saved_settings()["accounts"][1]["enabled"], false);
    }

    void progress_window_reports_and_cancels_once() {
        int cancels = 0;
        MainWindow window;
        window.show();
        const std::shared_ptr<ProgressWindow> handle =
            window.open_progress_window(u"Importing sending accounts"_s, [&cancels] { ++cancels; });
        QPointer<ImportProgressDialog> dialog = window.findChild<ImportProgressDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        handle->set_progress(u"Testing a@x.org (1 of 4)..."_s, 1, 4);
        QCOMPARE(dialog->findChild<QLabel*>()->text(), u"Testing a@x.org (1 of 4)..."_s);
        QCOMPARE(dialog->findChild<QProgressBar*>()->value(), 1);
        QCOMPARE(dialog->findChild<QProgressBar*>()->maximum(), 4);
        // Labels and progress bars are checked as well although they take no focus, because they
        // carry the message and the progress a screen reader has to announce.
        for (QWidget* control : dialog->findChildren<QWidget*>())
            if (control->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(control) ||
                qobject_cast<QProgressBar*>(control))
                QVERIFY2(!QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty(),
                         control->metaObject()->className());

        QDialogButtonBox* buttons = dialog->findChild<QDialogButtonBox*>();
        buttons->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(cancels, 1);
        // The dialog goes away through the event loop, so its end is waited for before the handle
        // is used again.
        QTRY_VERIFY(dialog.isNull());
        handle->set_progress(u"late"_s, 2, 4); // the handle outlives the window
        handle->close();
        QCOMPARE(cancels, 1);

        // The controller's own close is no Cancel.
        const std::shared_ptr<ProgressWindow> second =
            window.open_progress_window(u"Again"_s, [&cancels] { ++cancels; });
        second->close();
        QCOMPARE(cancels, 1);
    }
};

QTEST_MAIN(TestAccountWindow)
#include "test_account_window.moc"
