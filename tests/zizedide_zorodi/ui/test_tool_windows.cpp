// The help windows, the suppression window, the campaign manager, the domain caps window and the replies
// and bounces window as widgets, offscreen: what they show, what their buttons hand to the controller, their
// names for screen readers, and the help texts' citations of the window's own labels.
#include "tests/support/fake_imap_login_tester.h"
#include "tests/support/fake_test_sender.h"
#include "tests/support/fake_vault.h"
#include "zizedide_zorodi/help/help_texts.h"
#include "zizedide_zorodi/ui/accounts/add_account_dialog.h"
#include "zizedide_zorodi/ui/accounts/edit_account_dialog.h"
#include "zizedide_zorodi/ui/campaigns/campaign_manager_dialog.h"
#include "zizedide_zorodi/ui/domain_caps/domain_caps_window.h"
#include "zizedide_zorodi/ui/help/help_window.h"
#include "zizedide_zorodi/ui/mailbox/replies_and_bounces_window.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/suppression/suppression_window.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

using namespace Qt::StringLiterals;
using zorodi::HelpTopic;

// Runs as one Qt Test class: most tests open or build a window, push rows through its shared
// handle or read its text, click real buttons, and compare what a recording callback or the
// clipboard received. The helpers in the unnamed namespace walk a widget tree to gather visible
// words, accessible names or a button by its text. Windows are built afresh in each test, but the
// clipboard belongs to the whole process, so tests that read it first put in or clear a known
// value. Closing and prompting are waited for with polling macros. The metatype declarations let
// the two enums travel through data columns to QFETCH.
Q_DECLARE_METATYPE(zorodi::HelpTopic)
Q_DECLARE_METATYPE(zorodi::DomainCapsRequest::Action)

namespace {

// Every text a person can read on a control or label of these widgets.
QSet<QString> labels_of(const QWidget& root) {
    // The search is recursive and does not ask about visibility, so words on hidden widgets count
    // too. Mnemonic marks are stripped, so a button set as "&Close" is stored as "Close".
    QSet<QString> labels;
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        labels.insert(button->text().remove(u'&'));
    // A label "Cap:" is stored twice, as "Cap:" and as "Cap", so a text may cite either form.
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        labels.insert(label->text());
        // A form label is cited without its colon.
        if (label->text().endsWith(u':'))
            labels.insert(label->text().chopped(1));
    }
    for (const QGroupBox* box : root.findChildren<QGroupBox*>())
        labels.insert(box->title());
    // Table headings, such as the accounts table's "Next send".
    for (const QAbstractItemView* view : root.findChildren<QAbstractItemView*>()) {
        // A view may have no model yet; the null test sits in the loop condition, so such a view
        // adds nothing.
        const QAbstractItemModel* model = view->model();
        for (int column = 0; model && column < model->columnCount(); ++column)
            labels.insert(model->headerData(column, Qt::Horizontal).toString());
    }
    return labels;
}

// Asks the accessibility layer instead of the widget's own property, so a name Qt derives, such as
// a button's from its text, counts as well. A widget without an interface gives an empty string,
// which callers treat as unnamed.
QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Every button is named as it reads, and nothing that takes the focus goes without a name.
void check_names(const QWidget& root) {
    // These macros return from this helper on failure. By default the test is then marked failed,
    // but the calling test function carries on after the call.
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
        QCOMPARE(accessible_name(button), button->text().remove(u'&'));
    // Visibility is judged relative to the root, so this works on a window that has not been
    // shown. Direct children of a scroll area, such as its viewport, are skipped because the name
    // belongs to the area around them.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(&root) &&
            !qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()))
            QVERIFY2(!accessible_name(widget).isEmpty(), widget->metaObject()->className());
    }
    // This reads the property itself, so a window title alone does not satisfy it; the window must
    // set its accessible name.
    QVERIFY(!root.accessibleName().isEmpty());
}

// The match is exact, including any mnemonic mark, and the first hit wins. A null result means no
// such button, which the help window test uses to prove that one is absent.
QPushButton* button(const QWidget& root, const QString& text) {
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in "_data" fills the table for
// the test of the same name, which then runs once per row. The class has no fields, so nothing is
// carried between tests through it.
class TestToolWindows : public QObject {
    Q_OBJECT

private slots:
    // Every window that opens takes the keyboard; Escape closes each of them.
    void every_window_takes_the_keyboard_and_closes_on_escape_data() {
        // Each title does three jobs: it names the row, picks the call that opens the window, and
        // is the window title expected afterwards.
        QTest::addColumn<QString>("title");
        for (const char* title :
             {"Suppression list (never send to these)", "Domain caps", "Replies and bounces",
              "Getting Started", "Troubleshooting", "Resolve unknown deliveries", "Message -- a@x.org"})
            QTest::newRow(title) << QString::fromUtf8(title);
    }
    void every_window_takes_the_keyboard_and_closes_on_escape() {
        QFETCH(QString, title);
        zorodi::MainWindow main;
        main.show();
        // Activation arrives through the event loop. The main window must be active first, so that
        // the later wait for a different active window shows that the new one took over.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // A new title in the table needs its own branch here, since whatever matches none of them
        // falls through to the message window.
        if (title.startsWith(u"Suppression"_s)) {
            main.open_suppression_window({});
        } else if (title == u"Domain caps"_s) {
            main.open_domain_caps_window({});
        } else if (title == u"Replies and bounces"_s) {
            main.open_replies_and_bounces_window({});
        } else if (title == u"Getting Started"_s) {
            main.open_help_window(HelpTopic::GettingStarted, title, u"Text"_s);
        } else if (title == u"Troubleshooting"_s) {
            main.open_help_window(HelpTopic::Troubleshooting, title, u"## Text"_s);
        } else if (title.startsWith(u"Resolve"_s)) {
            main.open_resolve_window({});
        } else {
            // The message window takes its title from the request, so the comparison below checks
            // that it is passed through.
            zorodi::MessageWindowRequest request;
            request.title = title;
            request.row.email = u"a@x.org"_s;
            main.open_message_window(request);
        }
        QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow() != &main);
        // The window may delete itself on closing; the guarded pointer then turns null instead of
        // dangling.
        QPointer<QWidget> window = QApplication::activeWindow();
        QCOMPARE(window->windowTitle(), title);
        // Being active is not enough: some widget inside the new window must hold the focus, or
        // keys typed at once would go nowhere.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->window(), window.data());
        // The key goes to the focused widget, not to the window, so a text area or table that
        // swallowed Escape would fail the test.
        QTest::keyClick(focus, Qt::Key_Escape);
        // Deleted and merely hidden both count as closed, since the windows need not share one way
        // of closing.
        QTRY_VERIFY(window.isNull() || !window->isVisible());
        // Escape must close just the window on top and leave the main window standing.
        QVERIFY(main.isVisible());
    }

    void help_window_data() {
        QTest::addColumn<HelpTopic>("topic");
        QTest::newRow("Getting Started") << HelpTopic::GettingStarted;
        QTest::newRow("Troubleshooting") << HelpTopic::Troubleshooting;
    }
    void help_window() {
        // The same body serves both topics; the flag below switches between the formatted guide
        // with its copy button and the plain text without one.
        QFETCH(HelpTopic, topic);
        const bool guide = topic == HelpTopic::Troubleshooting;
        const QString title =
            QString::fromUtf8(guide ? zorodi::TROUBLESHOOTING_TITLE : zorodi::GETTING_STARTED_TITLE);
        const QString text = guide ? zorodi::TROUBLESHOOTING_TEXT() : zorodi::GETTING_STARTED_TEXT();
        // Made with new and never deleted here: the window has to delete itself when closed, and
        // the guarded pointer is how the last line of the test sees that it did.
        auto* window = new zorodi::HelpWindow(nullptr, topic, title, text);
        QPointer<zorodi::HelpWindow> alive(window);
        window->show();
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(window->size(), QSize(720, 600));
        check_names(*window);

        auto* area = window->findChild<QTextEdit*>(u"helpText"_s);
        // Taken before any key is sent, as the reference for the read-only check further down.
        const QString shown = area->toPlainText();
        QVERIFY(area->isReadOnly());
        QCOMPARE(area->lineWrapMode(), QTextEdit::WidgetWidth);
        area->setFocus();
        // Plain letters, both delete keys, Return and a paste each try to change the text by a
        // different route; one comparison afterwards covers them all.
        QTest::keyClicks(area, u"typed"_s);
        QTest::keyClick(area, Qt::Key_Backspace);
        QTest::keyClick(area, Qt::Key_Delete);
        QTest::keyClick(area, Qt::Key_Return);
        // The clipboard is filled first so that the paste has something to insert; with an empty
        // clipboard an unchanged text would prove nothing.
        QGuiApplication::clipboard()->setText(u"pasted"_s);
        QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(area->toPlainText(), shown);
        QCOMPARE(area->font().pointSizeF(), 10.0);
        QCOMPARE(window->findChild<QLabel*>(u"helpHeading"_s)->font().pointSizeF(), 12.0);

        if (!guide) {
            // Getting Started is shown exactly as written, with no formatting applied.
            QCOMPARE(shown, text);
        } else {
            // The guide reads as formatted text: no markup left, headings as headings, bold as bold, its
            // broken lines joined into paragraphs that wrap to the window, the code in the fixed-width font.
            for (const QString& markup : {u"**"_s, u"`"_s, u"\n## "_s, u"```"_s})
                QVERIFY2(!shown.contains(markup), qPrintable(markup));
            QVERIFY(shown.contains(u"Copy this entire document into an AI chat tool (ChatGPT, Claude, or any "
                                   u"other) and add a short note at the bottom"_s));
            // A phrase that is not found gives a null cursor with a default format, whose heading
            // level is 0 and whose weight is normal. The comparisons below therefore also fail
            // when the text itself is missing.
            QTextDocument* document = area->document();
            QTextCursor heading = document->find(u"Where its files live"_s);
            QCOMPARE(heading.blockFormat().headingLevel(), 2);
            QTextCursor bold = document->find(u"Never paste your email password into an AI chat."_s);
            QCOMPARE(bold.charFormat().fontWeight(), int(QFont::Bold));
            QTextCursor code = document->find(u"zizedide_settings.json"_s);
            // Both the fixed-pitch flag and the family are checked, so a font that merely claims
            // to be fixed-width is not enough.
            QVERIFY(code.charFormat().fontFixedPitch());
            QCOMPARE(code.charFormat().font().family(), zorodi::help_fixed_font().family());
            // The search works within one block at a time, so finding the whole column list shows
            // that it was not split across paragraphs.
            QTextCursor columns =
                document->find(u"name,email,subject,body,status,date_sent,preferred_account"_s);
            QVERIFY(!columns.isNull());
        }
        if (guide) {
            auto* status = window->findChild<QLabel*>(u"copyStatus"_s);
            // The status must start empty, so that the message checked after the click can only
            // have come from the click.
            QVERIFY(status->text().isEmpty());
            // A different value goes in first, or a leftover copy of the guide could make the next
            // comparison pass.
            QGuiApplication::clipboard()->setText(u"something else"_s);
            QTest::mouseClick(button(*window, u"Copy to clipboard"_s), Qt::LeftButton);
            // The clipboard gets the source text with its markup, not the formatted text shown in
            // the area.
            QCOMPARE(QGuiApplication::clipboard()->text(), zorodi::TROUBLESHOOTING_TEXT());
            QCOMPARE(status->text(), u"Copied to clipboard."_s);
        } else {
            QVERIFY(!button(*window, u"Copy to clipboard"_s));
        }
        QTest::mouseClick(button(*window, u"Close"_s), Qt::LeftButton);
        // The deletion takes place in the event loop, so it is polled for instead of checked at
        // once.
        QTRY_VERIFY(alive.isNull());
    }

    void two_troubleshooting_windows_copy_the_same_text() {
        const QString text = zorodi::TROUBLESHOOTING_TEXT();
        zorodi::HelpWindow first(nullptr, HelpTopic::Troubleshooting, u"Troubleshooting"_s, text);
        zorodi::HelpWindow second(nullptr, HelpTopic::Troubleshooting, u"Troubleshooting"_s, text);
        // Both windows live on the stack, so deletion on close must be off; otherwise closing one
        // would delete an object that was not made with new.
        first.setAttribute(Qt::WA_DeleteOnClose, false);
        second.setAttribute(Qt::WA_DeleteOnClose, false);
        QTest::mouseClick(button(second, u"Copy to clipboard"_s), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        // Cleared between the clicks, so the second comparison can only pass if the first window
        // copies for itself.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(button(first, u"Copy to clipboard"_s), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // Each name in double quotes is a button or label of the window, or one of the few quoted words and
    // messages listed here.
    void help_texts_cite_the_windows_own_labels() {
        // The dialogs below are built but not shown; that is enough, because the label search
        // ignores visibility.
        zorodi::MainWindow main;
        FakeVault vault;
        FakeTestSender tester;
        FakeImapLoginTester imap_tester;
        auto* add = new zorodi::AddAccountDialog(&main, {}, {vault, tester, imap_tester});
        zorodi::EditAccountRequest edited;
        edited.account.set_email(u"me@example.com"_s);
        auto* edit = new zorodi::EditAccountDialog(&main, edited, {vault, tester, imap_tester});
        // An empty text will do here, because this window is needed only for its buttons and
        // labels.
        zorodi::HelpWindow guide(&main, HelpTopic::Troubleshooting, u"Troubleshooting"_s, QString());
        guide.setAttribute(Qt::WA_DeleteOnClose, false);
        // A citation may name a control of any of these four windows; the set does not record
        // which one it came from.
        QSet<QString> labels = labels_of(main) + labels_of(*add) + labels_of(*edit) + labels_of(guide);
        // Quoted phrases that are not expected to match a control, such as status words, error
        // messages and sample values. A new quotation in a help text needs either a matching label
        // or an entry here.
        const QSet<QString> words{u"approved"_s,
                                  u"draft"_s,
                                  u"password rejected"_s,
                                  u"can't connect"_s,
                                  u"loses"_s,
                                  u"Queue empty"_s,
                                  u"Waiting on interval/caps/stagger"_s,
                                  u"Waiting on send windows"_s,
                                  u"Outside window (opens ...)"_s,
                                  u"Cap reached"_s,
                                  u"Send window unreadable"_s,
                                  u"mon,tue,wed"_s,
                                  u"Europe/Berlin"_s,
                                  u"Test failed:"_s,
                                  u"Test failed: Login rejected by the mail server"_s,
                                  u"Could not connect to"_s,
                                  u"No saved password for"_s,
                                  u"Edit this account and enter its password."_s,
                                  u"Running -- next pass ..."_s,
                                  u"Needs password"_s,
                                  u"Login failed"_s,
                                  u"Can't connect"_s,
                                  u"TLS failed"_s,
                                  u"Sender refused"_s,
                                  u"v=spf1"_s,
                                  u"+all"_s,
                                  u"DNS could not be reached -- not checked"_s};
        // Counts citations that match a real label, so the test cannot pass on the word list
        // alone.
        int cited = 0;
        for (const QString& text : {zorodi::GETTING_STARTED_TEXT(), zorodi::TROUBLESHOOTING_TEXT()}) {
            // Captures what stands between two double quotes on one line: from 'press "Close" now'
            // it takes Close. The class excludes line breaks, so a quotation broken over two lines
            // is not matched.
            QRegularExpressionMatchIterator it = QRegularExpression(u"\"([^\"\n]+)\""_s).globalMatch(text);
            while (it.hasNext()) {
                const QString name = it.next().captured(1);
                QVERIFY2(labels.contains(name) || words.contains(name), qPrintable(name));
                // A name found in both sets counts as a label. Repeated citations count each time.
                cited += labels.contains(name) ? 1 : 0;
            }
        }
        // A lower bound that fails if the pattern stops matching or the texts lose their
        // quotations; without it the loop could check nothing and still pass.
        QVERIFY(cited >= 20);
    }

    void suppression_window() {
        // Records each callback in order, so a test can check how many calls a click caused as
        // well as what they carried.
        QList<std::tuple<zorodi::SuppressionWindowRequest::Action, QString, QList<int>>> actions;
        zorodi::SuppressionWindowRequest request;
        // Stands in for the controller: it notes the call and answers at once with new rows, from
        // inside the callback. The window has to cope with its list being replaced while it is
        // still handling the click.
        request.on_action = [&actions](zorodi::ListWindow& window,
                                       zorodi::SuppressionWindowRequest::Action action, const QString& text,
                                       const QList<int>& keys) {
            actions.append({action, text, keys});
            window.set_rows({{u"a@x.org"_s}, {u"b@x.org"_s}, {u"not valid"_s}});
        };
        auto* window = new zorodi::SuppressionWindow(nullptr, std::move(request));
        // The shared handle outlives the window, which lets the end of the test ask whether it is
        // open and send it rows after closing.
        std::shared_ptr<zorodi::ListWindow> handle = window->handle();
        window->show();
        QCOMPARE(window->windowTitle(), u"Suppression list (never send to these)"_s);
        QCOMPARE(window->size(), QSize(420, 400));
        check_names(*window);
        handle->set_rows({{u"a@x.org"_s}, {u"not valid"_s}});
        auto* list = window->findChild<QListWidget*>();
        QCOMPARE(list->count(), 2);

        // Nothing selected: "Remove selected" hands nothing over.
        QTest::mouseClick(button(*window, u"Remove selected"_s), Qt::LeftButton);
        QVERIFY(actions.isEmpty());

        auto* entry = window->findChild<QLineEdit*>();
        entry->setText(u"b@x.org"_s);
        QTest::mouseClick(button(*window, u"Add"_s), Qt::LeftButton);
        QCOMPARE(actions.size(), 1);
        // The typed text is handed over as it stands, and the field is emptied for the next entry.
        // The count then rises from 2 to 3 because the callback replied with three rows.
        QCOMPARE(std::get<1>(actions[0]), u"b@x.org"_s);
        QVERIFY(entry->text().isEmpty());
        QCOMPARE(list->count(), 3);

        // Rows count from zero, so this selects "not valid", the third entry, and the key handed
        // over is its position, 2.
        list->setCurrentRow(2);
        QTest::mouseClick(button(*window, u"Remove selected"_s), Qt::LeftButton);
        QCOMPARE(actions.size(), 2);
        QCOMPARE(std::get<0>(actions[1]), zorodi::SuppressionWindowRequest::Action::Remove);
        QCOMPARE(std::get<2>(actions[1]), QList<int>{2});

        // An error takes the place of the list.
        handle->set_rows({}, u"Couldn't read the suppression list"_s);
        // With an error the list is both hidden and emptied, so no stale address stays behind it.
        QVERIFY(!list->isVisible());
        QVERIFY(window->findChild<QLabel*>(u"suppressionError"_s)->isVisible());
        QCOMPARE(list->count(), 0);

        QTest::mouseClick(button(*window, u"Close"_s), Qt::LeftButton);
        QTRY_VERIFY(!handle->is_open());
        handle->set_rows({{u"late"_s}}); // a closed window takes nothing more
    }

    void campaign_manager() {
        zorodi::MainWindow main;
        QList<std::pair<zorodi::CampaignManagerRequest::Action, QList<int>>> actions;
        zorodi::CampaignManagerRequest request;
        request.on_action = [&actions](zorodi::CampaignManagerWindow&,
                                       zorodi::CampaignManagerRequest::Action action,
                                       const QList<int>& keys) {
            actions.append({action, keys});
        };
        // The request is moved in and the caller gets the shared handle back; the dialog itself is
        // then found as a child of the main window.
        std::shared_ptr<zorodi::CampaignManagerWindow> handle =
            main.open_campaign_manager(std::move(request));
        auto* dialog = main.findChild<zorodi::CampaignManagerDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Manage campaigns"_s);
        QVERIFY(dialog->isModal());
        check_names(*dialog);
        handle->set_rows({{u"Default  --  /x/contacts.csv"_s}, {u"B  --  /x/b.csv"_s}});
        auto* list = dialog->findChild<QListWidget*>();
        QCOMPARE(list->item(1)->text(), u"B  --  /x/b.csv"_s);

        // With nothing selected this click must not reach the callback, so the two calls counted
        // below come from the later clicks.
        QTest::mouseClick(button(*dialog, u"Remove selected"_s), Qt::LeftButton);
        QVERIFY(actions.isEmpty());
        list->setCurrentRow(1);
        QTest::mouseClick(button(*dialog, u"Remove selected"_s), Qt::LeftButton);
        QTest::mouseClick(button(*dialog, u"Add campaign..."_s), Qt::LeftButton);
        QCOMPARE(actions.size(), 2);
        // The second row was selected, so the key is 1.
        QCOMPARE(actions[0].second, QList<int>{1});
        QCOMPARE(actions[1].first, zorodi::CampaignManagerRequest::Action::Add);

        // Its prompt stands over it and answers through the callback.
        std::optional<std::optional<QString>> answer;
        handle->prompt_text({u"New campaign"_s, u"Campaign name (e.g. Vet Clinics):"_s, {}},
                            [&answer](std::optional<QString> text) { answer = text; });
        QInputDialog* prompt = nullptr;
        // The prompt may appear only after the event loop has run, so the search is repeated, and
        // its result kept, until it finds one.
        QTRY_VERIFY((prompt = dialog->findChild<QInputDialog*>()) != nullptr);
        prompt->setTextValue(u"Spring"_s);
        prompt->accept();
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<QString>(u"Spring"_s));

        QTest::mouseClick(button(*dialog, u"Close"_s), Qt::LeftButton);
        QTRY_VERIFY(!handle->is_open());
    }

    // The buttons hand the selected rows over, in table order, whatever the selection; the controller
    // decides what an empty one means.
    void domain_caps_window_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<zorodi::DomainCapsRequest::Action>("action");
        QTest::newRow("set, one row")
            << u"Set cap..."_s << QList<int>{1} << zorodi::DomainCapsRequest::Action::SetCap;
        QTest::newRow("set, nothing selected")
            << u"Set cap..."_s << QList<int>{} << zorodi::DomainCapsRequest::Action::SetCap;
        // The rows are selected as 2 and then 0, but the expected keys are 0 and 2: the order of
        // selection must not show through.
        QTest::newRow("clear, two rows")
            << u"Clear cap"_s << QList<int>{2, 0} << zorodi::DomainCapsRequest::Action::ClearCap;
    }
    void domain_caps_window() {
        // This local name hides the helper function of the same name, which is why the calls below
        // are written with a leading "::".
        QFETCH(QString, button);
        QFETCH(QList<int>, selected);
        QFETCH(zorodi::DomainCapsRequest::Action, action);
        zorodi::MainWindow main;
        QList<std::pair<zorodi::DomainCapsRequest::Action, QList<int>>> actions;
        zorodi::DomainCapsRequest request;
        request.on_action = [&actions](zorodi::PromptingListWindow&, zorodi::DomainCapsRequest::Action done,
                                       const QList<int>& keys) {
            actions.append({done, keys});
        };
        std::shared_ptr<zorodi::PromptingListWindow> handle =
            main.open_domain_caps_window(std::move(request));
        QPointer<zorodi::DomainCapsWindow> window = main.findChild<zorodi::DomainCapsWindow*>();
        QVERIFY(!window); // not owned by the main window, so not kept above it
        // Having no parent to be found under, the window is looked up among the application's
        // top-level widgets.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* caps = qobject_cast<zorodi::DomainCapsWindow*>(top))
                window = caps;
        }
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), u"Domain caps"_s);
        QVERIFY(labels_of(*window).contains(
            u"A domain's cap limits the messages all its accounts together send per day."_s));
        check_names(*window);

        handle->set_rows({{u"a.example"_s, u"2"_s, u"8"_s, u"None"_s},
                          {u"b.example"_s, u"1"_s, u"3"_s, u"2"_s},
                          {u"c.example"_s, u"3"_s, u"0"_s, u"0"_s}});
        auto* table = window->findChild<zorodi::TextTable*>();
        QCOMPARE(table->row_count(), 3);
        QStringList headings;
        for (int column = 0; column < 4; ++column)
            headings.append(table->heading(column));
        QCOMPARE(headings, (QStringList{u"Domain"_s, u"Accounts"_s, u"Combined cap"_s, u"Domain cap"_s}));
        // Second row, fourth column: the domain cap of b.example.
        QCOMPARE(table->cell_text(1, 3), u"2"_s);

        // Tab goes from the table through the buttons in reading order, and back.
        QList<QWidget*> order{table};
        // The focus chain is a ring, so the walk ends when it comes back to the table. Widgets
        // that Tab skips, hidden ones, and the table's own inner parts such as its viewport are
        // left out.
        for (QWidget* step = table->nextInFocusChain(); step != table; step = step->nextInFocusChain()) {
            if ((step->focusPolicy() & Qt::TabFocus) && step->isVisibleTo(window) &&
                !table->isAncestorOf(step))
                order.append(step);
        }
        QCOMPARE(order, (QList<QWidget*>{table, ::button(*window, u"Set cap..."_s),
                                         ::button(*window, u"Clear cap"_s), ::button(*window, u"Close"_s)}));

        // Select without Clear adds to the selection, so the loop builds up several whole rows. An
        // empty list leaves nothing selected.
        for (const int row : selected)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::mouseClick(::button(*window, button), Qt::LeftButton);
        // Exactly one call is expected even with no selection, where the keys are then an empty
        // list.
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].first, action);
        // For the selection 2, 0 this gives 0, 2, which is the table order the window must
        // deliver.
        QList<int> sorted = selected;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(actions[0].second, sorted);

        // Its prompt stands over it and answers through the callback.
        std::optional<std::optional<QString>> answer;
        handle->prompt_text({u"Domain cap"_s, u"Cap:"_s, u"2"_s},
                            [&answer](std::optional<QString> text) { answer = text; });
        QInputDialog* prompt = nullptr;
        QTRY_VERIFY((prompt = window->findChild<QInputDialog*>()) != nullptr);
        // The third value of the prompt's request is the text it starts with.
        QCOMPARE(prompt->textValue(), u"2"_s);
        prompt->setTextValue(u"5"_s);
        prompt->accept();
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<QString>(u"5"_s));

        QTest::mouseClick(::button(*window, u"Close"_s), Qt::LeftButton);
        QTRY_VERIFY(!handle->is_open());
        // Closing must do more than clear the open state: the window object itself has to be gone.
        QTRY_VERIFY(window.isNull());
    }

    // The rows as given, in order; the empty text or an error in place of the list; "Refresh" asks again.
    void replies_and_bounces_window() {
        zorodi::MainWindow main;
        int refreshes = 0;
        // The request carries the text for an empty table and the refresh callback, which here
        // only counts and sends no rows back.
        zorodi::RepliesAndBouncesRequest request{u"Nothing recorded yet."_s,
                                                 [&refreshes](zorodi::ListWindow&) { ++refreshes; }};
        std::shared_ptr<zorodi::ListWindow> handle = main.open_replies_and_bounces_window(std::move(request));
        QPointer<zorodi::RepliesAndBouncesWindow> window;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* replies = qobject_cast<zorodi::RepliesAndBouncesWindow*>(top))
                window = replies;
        }
        QVERIFY(window && window->isVisible());
        QVERIFY(!main.findChild<zorodi::RepliesAndBouncesWindow*>()); // not kept above the main window
        QCOMPARE(window->windowTitle(), u"Replies and bounces"_s);
        QCOMPARE(window->accessibleName(), u"Replies and bounces"_s);
        QVERIFY(labels_of(*window).contains(
            u"What mailbox reading found in the sending accounts' mailboxes, newest first."_s));
        check_names(*window);

        auto* table = window->findChild<zorodi::TextTable*>(u"repliesTable"_s);
        QCOMPARE(accessible_name(table), u"Replies and bounces"_s);
        QStringList headings;
        for (int column = 0; column < 5; ++column)
            headings.append(table->heading(column));
        QCOMPARE(headings, (QStringList{u"Date"_s, u"Account"_s, u"Kind"_s, u"Address"_s, u"Detail"_s}));
        // Long on purpose, so that the tooltip and accessible text can be compared with a value a
        // column would not show in full.
        const QString detail =
            u"5.1.1 550 5.1.1 <bob@example.org>: Recipient address rejected: User unknown in "
            "virtual mailbox table"_s;
        handle->set_rows(
            {{u"2026-12-21 09:40"_s, u"alice@example.com"_s, u"Hard bounce"_s, u"bob@example.org"_s, detail},
             {u"2026-12-21 09:10"_s, u"alice@example.com"_s, u"Reply"_s, u"carol@example.net"_s,
              u"Re: Hello"_s}});
        QCOMPARE(table->row_count(), 2);
        QCOMPARE(table->cell_text(0, 2), u"Hard bounce"_s);
        QCOMPARE(table->cell_text(1, 3), u"carol@example.net"_s);
        // A detail cut short by its column is whole in its tooltip, and read whole.
        const QModelIndex cell = table->model()->index(0, 4);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), detail);
        QCOMPARE(cell.data(Qt::AccessibleTextRole).toString(), detail);
        auto* empty = window->findChild<QLabel*>(u"repliesEmpty"_s);
        auto* error = window->findChild<QLabel*>(u"repliesError"_s);
        // The table, the empty text and the error take turns; each state checked below leaves just
        // one of them visible.
        QVERIFY(table->isVisible() && !empty->isVisible() && !error->isVisible());

        QTest::mouseClick(button(*window, u"Refresh"_s), Qt::LeftButton);
        // Exactly one also shows that opening the window and setting its rows did not call the
        // callback.
        QCOMPARE(refreshes, 1);

        // No rows and no error brings up the empty text given in the request.
        handle->set_rows({});
        QVERIFY(!table->isVisible());
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), u"Nothing recorded yet."_s);

        // The rows are empty here too, but the error takes precedence over the empty text.
        handle->set_rows({}, u"The send journal could not be read."_s);
        QVERIFY(!table->isVisible() && !empty->isVisible());
        QVERIFY(error->isVisible());
        // The name stays a fixed phrase and the message goes into the description, so a screen
        // reader can announce both what the label is and what went wrong.
        QCOMPARE(accessible_name(error), u"Replies and bounces problem"_s);
        QCOMPARE(error->accessibleDescription(), u"The send journal could not be read."_s);

        // Rows sent without an error must clear the earlier one and bring the table back; an empty
        // detail is accepted.
        handle->set_rows({{u"2026-12-21 10:00"_s, u"alice@example.com"_s, u"Unsubscribe"_s,
                           u"dan@example.org"_s, QString()}});
        QVERIFY(table->isVisible() && !empty->isVisible() && !error->isVisible());
        QCOMPARE(table->row_count(), 1);

        // Tab goes from the table through the buttons in reading order.
        QList<QWidget*> order{table};
        // Walks the ring of focus until it returns to the table, keeping just the visible Tab
        // stops outside it.
        for (QWidget* step = table->nextInFocusChain(); step != table; step = step->nextInFocusChain()) {
            if ((step->focusPolicy() & Qt::TabFocus) && step->isVisibleTo(window) &&
                !table->isAncestorOf(step))
                order.append(step);
        }
        QCOMPARE(order, (QList<QWidget*>{table, button(*window, u"Refresh"_s), button(*window, u"Close"_s)}));

        QTest::mouseClick(button(*window, u"Close"_s), Qt::LeftButton);
        // The handle stays valid after the window closes, so the late call below must be harmless.
        QTRY_VERIFY(!handle->is_open());
        handle->set_rows({{u"late"_s}}); // a closed window takes nothing more
    }
};

// Supplies a main function that creates the application object widgets need and runs the slots.
// The generated file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestToolWindows)
#include "test_tool_windows.moc"
