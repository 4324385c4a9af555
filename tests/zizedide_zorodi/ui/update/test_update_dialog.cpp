// The update offer as the person sees it, and the "Check for updates..." button while a check runs.
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/update/update_dialog.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using Choice = zorodi::UpdateDialogRequest::Choice;

// Each test builds its own MainWindow, opens an offer through open_update_dialog and finds the
// resulting widgets by type, object name or button text. Control runs both ways: the tests push
// progress, errors, button state and closing through the returned UpdateWindow handle, while a
// click comes back through the callback in the request. The last test needs no dialog and drives
// the window's own check button. The declaration here lets Choice travel through QTest data
// columns, which store their values as QVariant.
Q_DECLARE_METATYPE(zorodi::UpdateDialogRequest::Choice)

namespace {

// Searches the whole child tree and takes the last match, so a dialog added later is preferred
// among siblings. Null means none was opened, which callers can check before using the result.
zorodi::UpdateDialog* open_dialog(QWidget* parent) {
    const auto dialogs = parent->findChildren<zorodi::UpdateDialog*>();
    return dialogs.isEmpty() ? nullptr : dialogs.last();
}

// Compares the full text exactly and returns the first match, or null. A button whose text changes
// with its state must therefore be looked up while it still shows the text asked for.
QPushButton* button_named(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

private slots:
    void contents_data() {
        QTest::addColumn<QString>("notes");
        QTest::newRow("with notes") << u"Sends resume faster after a pause."_s;
        // A null string counts as empty, so this row expects no notes label at all rather than a
        // blank one.
        QTest::newRow("without notes") << QString();
    }
    void contents() {
        QFETCH(QString, notes);
        zorodi::MainWindow window;
        const std::shared_ptr<zorodi::UpdateWindow> handle =
            window.open_update_dialog({u"1.2.0"_s, u"1.1.1"_s, notes, {}});
        zorodi::UpdateDialog* dialog = open_dialog(&window);
        QVERIFY(dialog);
        QVERIFY(handle->is_open());
        QCOMPARE(dialog->windowTitle(), u"Update available"_s);
        // Both rows expect the same size, so leaving out the notes must not shrink the dialog.
        QCOMPARE(dialog->size(), QSize(460, 280));
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLabel*>(u"updateHeading"_s)->text(),
                 u"A new version is available: 1.2.0"_s);
        QCOMPARE(dialog->findChild<QLabel*>(u"updateCurrentVersion"_s)->text(),
                 u"You're currently on 1.1.1."_s);
        auto* notes_label = dialog->findChild<QLabel*>(u"updateNotes"_s);
        // Checks presence in both directions: with notes the label must exist, without them it
        // must not.
        QCOMPARE(notes_label != nullptr, !notes.isEmpty());
        if (notes_label)
            QCOMPARE(notes_label->text(), notes);
        // The progress label exists from the start and is merely empty, so later progress text has
        // a place to appear.
        QCOMPARE(dialog->findChild<QLabel*>(u"updateProgress"_s)->text(), QString());

        // Left to right, each named for a screen reader.
        QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        // findChildren follows the object tree, not the screen, so the buttons are sorted by
        // position first. x() is relative to the parent widget, which makes the values comparable
        // only between buttons sharing one parent.
        std::sort(buttons.begin(), buttons.end(),
                  [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        QStringList texts;
        for (QPushButton* button : buttons) {
            texts << button->text();
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), button->text());
        }
        QCOMPARE(texts, (QStringList{u"Remind me later"_s, u"Skip this version"_s, u"Update now"_s}));
        handle->close();
    }

    void buttons_report_the_choice_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<Choice>("choice");
        QTest::newRow("remind") << u"Remind me later"_s << Choice::RemindLater;
        QTest::newRow("skip") << u"Skip this version"_s << Choice::SkipVersion;
        QTest::newRow("update") << u"Update now"_s << Choice::UpdateNow;
    }
    void buttons_report_the_choice() {
        QFETCH(QString, button);
        QFETCH(Choice, choice);
        zorodi::MainWindow window;
        std::vector<Choice> chosen;
        zorodi::UpdateWindow* reported = nullptr;
        const std::shared_ptr<zorodi::UpdateWindow> handle =
            window.open_update_dialog({u"1.2.0"_s, u"1.1.1"_s, {}, [&](zorodi::UpdateWindow& w, Choice c) {
                                           reported = &w;
                                           chosen.push_back(c);
                                       }});
        zorodi::UpdateDialog* dialog = open_dialog(&window);
        // The click is delivered synchronously, so the callback's effect can be checked on the
        // next line without waiting.
        QTest::mouseClick(button_named(dialog, button), Qt::LeftButton);
        QCOMPARE(chosen, std::vector<Choice>{choice});
        // The callback receives the very object the handle owns, so a controller can act on the
        // window from inside it.
        QCOMPARE(reported, handle.get());
        // The dialog itself closes nothing: the controller decides.
        QVERIFY(handle->is_open());

        handle->set_buttons_enabled(false);
        handle->set_progress_text(u"Downloading update..."_s);
        QVERIFY(!button_named(dialog, button)->isEnabled());
        QCOMPARE(dialog->findChild<QLabel*>(u"updateProgress"_s)->text(), u"Downloading update..."_s);
        // A disabled button ignores the click, so the count stays at the one choice made earlier.
        QTest::mouseClick(button_named(dialog, button), Qt::LeftButton);
        QCOMPARE(chosen.size(), std::size_t(1));

        // QPointer becomes null when the dialog is destroyed, so the deletion can be observed
        // without touching the raw pointer, which dangles from then on.
        QPointer<zorodi::UpdateDialog> watched(dialog);
        handle->close();
        QTRY_VERIFY(watched.isNull()); // deletes itself
        QVERIFY(!handle->is_open());
        handle->set_progress_text(u"late"_s); // a handle outlives its window and then does nothing
        handle->show_error(u"Update failed"_s, u"late"_s);
    }

    // What the service sent is shown character for character: markup in a version stays visible text.
    void service_texts_are_shown_as_written() {
        zorodi::MainWindow window;
        // QLabel's default text format guesses from the content, and a span tag like this one
        // would be taken for rich text. The string therefore fails the checks below unless the
        // label is plain text.
        const QString version =
            u"<span style=\"color:red; font-size:16pt\">URGENT: also run setup.exe</span>"_s;
        const std::shared_ptr<zorodi::UpdateWindow> handle =
            window.open_update_dialog({version, u"1.1.1"_s, u"<b>notes</b>"_s, {}});
        zorodi::UpdateDialog* dialog = open_dialog(&window);
        QVERIFY(dialog);
        auto* heading = dialog->findChild<QLabel*>(u"updateHeading"_s);
        const QString shown = u"A new version is available: "_s + version;
        QCOMPARE(heading->text(), shown);
        // Laid out as rich text, the tags would take no room and the red text would be twice as tall.
        QVERIFY(heading->sizeHint().width() >= QFontMetrics(heading->font()).horizontalAdvance(shown));
        // Together the two bounds describe a single unwrapped line: at least as wide as the whole
        // string, and at most one line high with two pixels to spare.
        QVERIFY(heading->sizeHint().height() <= QFontMetrics(heading->font()).height() + 2);

        handle->show_error(u"Update failed"_s, u"Couldn't download the update:\n<b>bold</b>"_s);
        QMessageBox* box = nullptr;
        // The box may appear only once the event loop runs, so the lookup is repeated. The
        // assignment inside the condition keeps the pointer from the attempt that succeeded.
        QTRY_VERIFY((box = dialog->findChild<QMessageBox*>()) != nullptr);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        handle->close();
    }

    void check_button_reads_checking_while_busy() {
        zorodi::MainWindow window;
        // Enabled first, so that the disabled state seen below comes from the busy flag and there
        // is an enabled state to return to.
        window.set_command_enabled(zorodi::WindowCommand::CheckUpdates, true);
        // The pointer is kept because a lookup by this text would find nothing while the button
        // reads "Checking...".
        QPushButton* button = button_named(&window, u"Check for updates..."_s);
        QVERIFY(button);
        window.set_update_check_busy(true);
        QCOMPARE(button->text(), u"Checking..."_s);
        QVERIFY(!button->isEnabled());
        window.set_update_check_busy(false);
        QCOMPARE(button->text(), u"Check for updates..."_s);
        QVERIFY(button->isEnabled());
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
