// Every window read the way a screen reader reads it, offscreen: for each visible label, button, check box,
// line edit, spin box, combo box, frame title and table cell, what Qt's accessibility interface gives as
// name, description and value holds the text the widget shows (a cell's tooltip too), before and after the
// window changes its texts. A combo box lists every entry among its children, a number field reports the
// number it shows, and no secret typed into a masked field ever reaches the interface.
#include "tests/support/fake_imap_login_tester.h"
#include "tests/support/fake_test_sender.h"
#include "tests/support/fake_vault.h"
#include "zizedide_zorodi/scheduler/commands/dashboard_texts.h"
#include "zizedide_zorodi/ui/accounts/add_account_dialog.h"
#include "zizedide_zorodi/ui/accounts/edit_account_dialog.h"
#include "zizedide_zorodi/ui/accounts/import_progress_dialog.h"
#include "zizedide_zorodi/ui/campaigns/campaign_manager_dialog.h"
#include "zizedide_zorodi/ui/domain_caps/domain_caps_window.h"
#include "zizedide_zorodi/ui/help/help_window.h"
#include "zizedide_zorodi/ui/mailbox/replies_and_bounces_window.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/queue/add_message_dialog.h"
#include "zizedide_zorodi/ui/queue/message_window.h"
#include "zizedide_zorodi/ui/queue/resolve_window.h"
#include "zizedide_zorodi/ui/suppression/suppression_window.h"
#include "zizedide_zorodi/ui/update/update_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

// Typed into the password and health-key fields by the opening functions and searched for by
// unreadable() in each visible widget's reading. It must not be part of any ordinary sample text,
// or that text would be reported as a leak.
const QString SECRET = u"hunter2-secret"_s;

// One window under test with everything it needs, torn down main window first.
struct Stage {
    FakeVault vault;
    FakeTestSender tester;
    FakeImapLoginTester imap_tester;
    // Declared after the fakes because members are destroyed in reverse order: the forms opened
    // through this window were given the vault and the testers, which must outlive them.
    MainWindow main;
    // Held as void so that one field fits every kind of window. The type is lost here, so a change
    // function has to cast back to the type its matching open function stored.
    std::shared_ptr<void> handle; // the controller's handle of the window, kept while it is walked
    // Turns null when the widget is destroyed, so the check after a change catches a window that
    // closed itself and the walk does not read a dangling pointer.
    QPointer<QWidget> window;     // what is walked
};

// The shown window of a type, wherever its parent is.
template <class W> W* shown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Visibility counts as well as type, since a hidden window of the same class can still be
        // among the top-level widgets. With no match the result is null, which the test's check of
        // stage.window reports.
        if (auto* window = qobject_cast<W*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

template <class W> W* child(QWidget* root, const QString& name) {
    W* widget = root->findChild<W*>(name);
    // A missing object name ends the whole test program through qFatal, with the name and the
    // root's class in the message, so callers can use the result without a null check.
    if (!widget)
        qFatal("no %s in %s", qPrintable(name), root->metaObject()->className());
    return widget;
}

// A text as it reads on screen: a button or a buddied label draws "&x" as an underlined x.
QString without_mnemonic(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Drops the marker and keeps the character after it, whatever that is: "Save && &close"
        // becomes "Save & close", because the second "&" of a pair is appended as text. A lone "&"
        // at the very end has nothing to mark and stays.
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

QString shown_text(const QLabel* label) {
    QString text = label->text();
    // For automatic format this asks Qt's own guess about markup. Rich text then goes through a
    // document so that the comparison uses the words a person sees and not the tags around them.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    // A label treats "&" as a mnemonic only when it has a buddy. Without one the character is
    // drawn as it stands, so it must stay in the expected text too.
    return label->buddy() ? without_mnemonic(text) : text;
}

struct Reading {
    QString name, description, value;
    bool holds(const QString& text) const {
        // An empty text is contained in everything and would pass, so callers test for emptiness
        // first when an empty text needs other handling.
        return name.contains(text) || description.contains(text) || value.contains(text);
    }
    QString said() const {
        return u"name '%1', description '%2', value '%3'"_s.arg(name, description, value);
    }
};

Reading read(QAccessibleInterface* face) {
    // A widget or cell without an interface gives three empty strings. Any text it shows then
    // fails the comparison and is reported, with no null pointer to follow.
    if (!face)
        return {};
    return {face->text(QAccessible::Name), face->text(QAccessible::Description),
            face->text(QAccessible::Value)};
}

// What a number field shows as a number, if it is one.
std::optional<double> shown_number(const QString& text) {
    bool ok = false;
    // The whole trimmed text must be a number in the C locale: "3.0" gives 3, while "7 days" or a
    // word gives nothing. The caller uses that difference to decide whether the field should
    // report a number at all.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Offscreen no assistive technology is active, so a view does not tell the interfaces already made for its
// rows that they changed; a list's interface is dropped after each reading, so the next one reads the list
// as a screen reader arriving then would.
void forget(QAccessibleInterface* list) {
    // Deletes the interface, so the pointer passed in is dead afterwards. Callers copy out the
    // names they need and call this last.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(list));
}

// The entries the combo box's list holds as accessible children.
QStringList listed_entries(QAccessibleInterface* combo) {
    QStringList names;
    for (int i = 0; i < combo->childCount(); ++i) {
        QAccessibleInterface* part = combo->child(i);
        // A combo box has other accessible children besides its list, such as the line edit of an
        // editable one; only the part with the list role holds entries.
        if (!part || part->role() != QAccessible::List)
            continue;
        for (int row = 0; row < part->childCount(); ++row) {
            if (QAccessibleInterface* entry = part->child(row))
                names << entry->text(QAccessible::Name);
        }
        forget(part);
    }
    return names;
}

// The headings, cells and cell tooltips of a list or table that its interface does not carry; the first
// rows are enough to show it.
void check_cells(QAbstractItemView* view, QAccessibleInterface* face,
                 const std::function<void(const QString&, const QString&)>& fail) {
    const QAbstractItemModel* model = view->model();
    // Cells are reached through the table interface. Without it, or without a model, one problem
    // is recorded and the cell loops are skipped, since both pointers are used below.
    QAccessibleTableInterface* table = face ? face->tableInterface() : nullptr;
    if (!model || !table) {
        fail(QString(), u"no table interface"_s);
        return;
    }
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString heading = model->headerData(column, Qt::Horizontal).toString();
        // Headings are compared for table views only. A plain list view's model also returns
        // heading data, but the list draws no header, so there is nothing on screen to match.
        if (qobject_cast<QTableView*>(view) && !table->columnDescription(column).contains(heading))
            fail(heading, u"heading read as '%1'"_s.arg(table->columnDescription(column)));
    }
    // At most 20 rows are read, which bounds the work on a long table; a table with 3 rows is read
    // in full.
    for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column, view->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            const QString tip = index.data(Qt::ToolTipRole).toString();
            const Reading reading = read(table->cellAt(row, column));
            // Cell text has to be in the name, while a tooltip below may be in the name, the
            // description or the value. Empty cells and cells without a tooltip are skipped.
            if (!text.isEmpty() && !reading.name.contains(text))
                fail(text, reading.said());
            if (!tip.isEmpty() && !reading.holds(tip))
                fail(tip, u"tooltip unread: "_s + reading.said());
        }
    }
    // Done after the last cell is read, because the face pointer is invalid from here on. The
    // reading after the change then gets a newly made interface with the current rows.
    forget(face);
}

// Inner parts that are read through the control they belong to.
bool part_of_a_control(const QWidget* widget) {
    // Starts at the parent, so a combo box or spin box is itself still checked. The search goes
    // all the way up, which also covers widgets nested several levels inside, such as the view in
    // a combo box's popup.
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QComboBox*>(up) || qobject_cast<const QAbstractSpinBox*>(up))
            return true;
    }
    return false;
}

// "objectName (Class): 'shown text' -- what the interface said" for every widget whose text cannot be read.
QStringList unreadable(QWidget* root) {
    // Problems are collected and not stopped at the first, so one run lists every unreadable
    // widget of the window.
    QStringList problems;
    auto fail = [&problems](const QWidget* widget, const QString& text, const QString& why) {
        problems << u"%1 (%2): '%3' -- %4"_s.arg(
            widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), text, why);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns descendants only, so the root is added by hand; otherwise a secret in
    // the window's own name or description would go unseen.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // Widgets on a tab that is not current are not visible and are passed over. That is why
        // the Health Check and Dashboard tabs have scenes of their own that switch to them first.
        if (!widget->isVisible() || part_of_a_control(widget))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        const Reading reading = read(face);
        // A secret never reaches assistive technology, whatever the field.
        if (reading.holds(SECRET))
            fail(widget, u"(a secret)"_s, reading.said());

        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString text = shown_text(label);
            if (!text.isEmpty() && !reading.holds(text))
                fail(widget, text, reading.said());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QString text = without_mnemonic(button->text());
            // Stricter than for labels: a button's text must be in its name, and finding it only
            // in the description counts as a failure.
            if (!text.isEmpty() && !reading.name.contains(text))
                fail(widget, text, reading.said());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            if (!box->title().isEmpty() && !reading.holds(without_mnemonic(box->title())))
                fail(widget, box->title(), reading.said());
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // Only a field that shows its characters has to give them back as its value. A masked
            // field is left out here and is covered by the search for the secret above.
            if (edit->echoMode() == QLineEdit::Normal && !edit->text().isEmpty() &&
                !reading.value.contains(edit->text()))
                fail(widget, edit->text(), reading.said());
            // The placeholder is on screen only while the field is empty, so it is expected only
            // then, and may be in any of the three strings.
            if (edit->text().isEmpty() && !edit->placeholderText().isEmpty() &&
                !reading.holds(edit->placeholderText()))
                fail(widget, edit->placeholderText(), reading.said());
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
            const QString text = spin->text();
            if (!reading.value.contains(text))
                fail(widget, text, reading.said());
            QAccessibleValueInterface* value = face ? face->valueInterface() : nullptr;
            const QVariant reported = value ? value->currentValue() : QVariant();
            const std::optional<double> number = shown_number(text);
            // The number has to agree with the text in both directions. A field showing "587" must
            // report 587, and one showing a word must report no value, or a screen reader would
            // speak a number that is not on screen.
            if (number && (!reported.isValid() || reported.toDouble() != *number))
                fail(widget, text, u"reports the value '%1'"_s.arg(reported.toString()));
            if (!number && reported.isValid())
                fail(widget, text,
                     u"reports the value '%1' for a text that is no number"_s.arg(reported.toString()));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget);
                   view && !qobject_cast<QHeaderView*>(view)) {
            // Header views are item views too but are kept out of this branch, since their
            // headings are checked together with the table they belong to.
            check_cells(view, face,
                        [&](const QString& text, const QString& why) { fail(widget, text, why); });
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const QString text = combo->currentText();
            if (!text.isEmpty() && !reading.holds(text))
                fail(widget, text, reading.said());
            if (combo->isEditable() && text.isEmpty() && !combo->lineEdit()->placeholderText().isEmpty() &&
                !reading.holds(combo->lineEdit()->placeholderText()))
                fail(widget, combo->lineEdit()->placeholderText(), reading.said());
            const QStringList listed = listed_entries(face);
            for (int i = 0; i < combo->count(); ++i) {
                // Compares whole entries, so an entry that is only part of a longer one counts as
                // missing. Each entry is looked for, not just the current one, because a user has
                // to hear the choices before picking.
                if (!listed.contains(combo->itemText(i)))
                    fail(widget, combo->itemText(i), u"entry missing from the accessible list"_s);
            }
        }
    }
    return problems;
}

// --- the windows, each opened with sample data and then changed -------------------------------------------

void fill_main(Stage& s) {
    s.main.set_campaigns({u"Default"_s, u"Spring launch"_s}, u"Default"_s);
    s.main.set_csv_path(u"/home/pat/contacts.csv"_s);
    s.main.set_status_line(u"Paused."_s);
    s.main.set_run_state(u"Stopped"_s);
    s.main.set_dashboard({u"2"_s, u"14"_s, u"1"_s, u"37"_s, u"Next send: alice@example.com in 12m"_s,
                          u"Today: 1 reply, 0 bounces."_s});
    s.main.show_accounts_table({{u"alice@example.com"_s, u"(any)"_s, u"3"_s, u"3.0"_s, u"0"_s, u"2"_s,
                                 u"Yes"_s, u"Ready"_s, u"in 12m"_s}},
                               u"Total capacity: 3 emails/day across 1 account"_s, {QString()});
    s.main.show_queue_table(
        {{u"Bob"_s, u"bob@example.org"_s, u"Hello"_s, u"unknown"_s, QString(), QString()}},
        u"1 message needs attention"_s);
    s.main.append_log_line(u"[2026-12-21 10:00:00] Ready."_s);
    s.window = &s.main;
}

void change_main(Stage& s) {
    s.main.set_status_line(u"Waiting on interval/caps/stagger..."_s);
    s.main.set_run_state(u"Running -- next pass 10:15"_s);
    // The same account row as before with another status and a tooltip where there was none, so
    // the second reading fails if the interface still gives the old cell.
    s.main.show_accounts_table({{u"alice@example.com"_s, u"(any)"_s, u"3"_s, u"3.0"_s, u"0"_s, u"2"_s,
                                 u"Yes"_s, u"Login refused"_s, u"in 12m"_s}},
                               u"Total capacity: 3 emails/day across 1 account"_s,
                               {u"535 5.7.8 Authentication failed: check the password"_s});
    s.main.set_dashboard({u"3"_s, u"13"_s, u"0"_s, u"38"_s, u"Next send: alice@example.com in 3h 0m"_s,
                          u"Today: 2 replies, 1 bounce."_s});
    s.main.set_update_check_busy(true);
    child<QLineEdit>(&s.main, u"queueFilter"_s)->setText(u"bob"_s);
    // Adds an entry and moves the current one, which puts both the combo box's value and its list
    // of entries to the test again.
    s.main.set_campaigns({u"Default"_s, u"Spring launch"_s, u"Autumn"_s}, u"Spring launch"_s);
    s.main.show_queue_table({{u"Bob"_s, u"bob@example.org"_s, u"Hello"_s, u"sent"_s, QString(), QString()}},
                            u"2 messages need attention"_s);
}

void show_health_tab(Stage& s) {
    child<QTabWidget>(&s.main, u"notebook"_s)->setCurrentIndex(1);
    // Both health scenes pass through here, so the key is in place for the reading as opened and
    // for the one after the change.
    s.main.set_health_key(SECRET);
    s.window = &s.main;
}

void open_health_linked(Stage& s) {
    show_health_tab(s);
    s.main.show_health_tab(u"Linked -- monitoring 1 domain."_s,
                           {{u"example.com"_s, {u"Blacklist: clean"_s, u"SSL: valid for 80 days"_s}}},
                           QString());
    s.main.set_health_refresh_status(u"Last refreshed 10:02"_s);
}

void change_health_linked(Stage& s) {
    s.main.set_health_busy(HealthButton::LinkRefresh, true);
    // Gives new lines for the domain shown when the tab was opened, so the text changes under a
    // key that is already on display.
    s.main.set_health_monitor_lines(u"example.com"_s, {u"Blacklist: listed on 1"_s, u"SSL: expired"_s});
    s.main.set_health_refresh_status(u"Refreshing..."_s);
}

void open_health_failing(Stage& s) {
    show_health_tab(s);
    s.main.show_health_tab(u"Couldn't reach Corvane: the connection timed out."_s, {},
                           u"No sending domains yet -- add an account first."_s);
}

void change_health_failing(Stage& s) {
    s.main.set_health_busy(HealthButton::RefreshResults, true);
    s.main.show_health_tab(u"Corvane refused the key: it is not valid."_s, {}, u"Nothing to show."_s);
}

DashboardTab sample_dashboard(int days, long long accepted_today) {
    send_journal::DashboardFigures figures;
    // Builds the days oldest first, ending on the sample's fixed day: with days = 7 the offsets
    // run from 6 down to 0. At least one day is needed, because the last entry is written to right
    // after the loop.
    for (int i = days - 1; i >= 0; --i)
        figures.days.push_back({QDate(2026, 12, 21).addDays(-i), {}});
    figures.days.back().counts = {accepted_today, 1, 0, 0};
    figures.accounts_today = {{u"alice@example.com"_s, {accepted_today, 1, 0, 0}}};
    figures.domains_week = {{u"example.com"_s, {accepted_today, 1, 0, 0}}};
    // Only the last day has counts, so every longer period has the same totals as that day and the
    // sample stays consistent.
    figures.this_list = figures.all_time = figures.last_7_days = {accepted_today, 1, 0, 0};
    return dashboard_tab(figures, {{u"alice@example.com"_s, 3, u"Enabled"_s}}, {u"example.com"_s}, days);
}

void open_dashboard(Stage& s) {
    child<QTabWidget>(&s.main, u"notebook"_s)->setCurrentIndex(2);
    s.main.show_dashboard_tab(sample_dashboard(7, 1));
    s.window = &s.main;
}

void change_dashboard(Stage& s) {
    // The range grows from 7 to 30 days and the accepted count from 1 to 2, and the button is then
    // pressed, so the second reading covers new figures as well as the state after the click.
    s.main.show_dashboard_tab(sample_dashboard(30, 2));
    child<QPushButton>(&s.main, u"dashboardAsTable"_s)->click();
}

// Fills in a form and leaves its test send waiting in the fake tester, so the first reading sees
// the form in mid-send. The result is released later by test_send_passes or test_send_fails.
void start_test_send(Stage& s, QDialog* form) {
    // Looked up without child(), which would end the program if the field were absent; a form
    // without an email field simply goes on to the host.
    if (auto* email = form->findChild<QLineEdit*>(u"emailEntry"_s))
        email->setText(u"alice@example.com"_s);
    child<QLineEdit>(form, u"hostEntry"_s)->setText(u"smtp.example.com"_s);
    child<QLineEdit>(form, u"passwordEntry"_s)->setText(SECRET);
    child<QPushButton>(form, u"testButton"_s)->click();
    // On a timeout this leaves only the helper, not the test, and s.window stays unset. The test
    // therefore asks whether it has already failed as soon as the opening function returns.
    QTRY_COMPARE(s.tester.pending(), 1);
    s.window = form;
}

void open_add_account(Stage& s) {
    s.main.open_add_account_form({0, {}, {u"Spring launch"_s}}, {s.vault, s.tester, s.imap_tester},
                                 [](auto) {});
    start_test_send(s, shown<AddAccountDialog>());
}

void open_edit_account(Stage& s) {
    SendingAccount account;
    account.set_email(u"alice@example.com"_s);
    account.set_host(u"smtp.example.com"_s);
    account.set_port(587);
    account.set_campaign(u"Spring launch"_s);
    account.normalize();
    s.main.open_edit_account_form({account, {u"Spring launch"_s, u"Autumn"_s}},
                                  {s.vault, s.tester, s.imap_tester}, [](auto) {});
    start_test_send(s, shown<EditAccountDialog>());
}

void test_send_passes(Stage& s) {
    // The old text is taken before the result is released. Taken afterwards, it could already be
    // the new text, and the wait for a difference would run into its timeout.
    const QString before = child<QLabel>(s.window, u"testStatus"_s)->text();
    s.tester.release_ok();
    QTRY_VERIFY(child<QLabel>(s.window, u"testStatus"_s)->text() != before);
}

void test_send_fails(Stage& s) {
    const QString before = child<QLabel>(s.window, u"testStatus"_s)->text();
    s.tester.release_failure(u"535 5.7.8 Authentication failed"_s);
    // Waits with the event loop running until the status differs, so the second reading meets the
    // failure message and not the text from the running send.
    QTRY_VERIFY(child<QLabel>(s.window, u"testStatus"_s)->text() != before);
}

void open_import_progress(Stage& s) {
    auto handle = s.main.open_progress_window(u"Importing sending accounts"_s, [] {});
    handle->set_progress(u"Testing a@example.org (1 of 4)..."_s, 1, 4);
    s.handle = handle;
    s.window = shown<ImportProgressDialog>();
}

void change_import_progress(Stage& s) {
    // The cast is unchecked and relies on open_import_progress having stored this kind of handle;
    // the scene table must keep the two functions paired.
    std::static_pointer_cast<ProgressWindow>(s.handle)->set_progress(u"Testing b@example.org (2 of 4)..."_s,
                                                                     2, 4);
}

void open_add_message(Stage& s) {
    // Neither function of this scene presses the add button, so the callback's answer plays no
    // part in what is read.
    s.main.open_add_message_form({[](const NewMessageValues&) { return false; }});
    s.window = shown<AddMessageDialog>();
    child<QLineEdit>(s.window, u"nameEntry"_s)->setText(u"Bob"_s);
    child<QLineEdit>(s.window, u"emailEntry"_s)->setText(u"bob@example.org"_s);
    child<QLineEdit>(s.window, u"subjectEntry"_s)->setText(u"Hello {{first_name}}"_s);
}

void change_add_message(Stage& s) {
    child<QLineEdit>(s.window, u"subjectEntry"_s)->setText(u"A second subject"_s);
    // Fills a field that was left empty at opening, so an empty field is read first and the same
    // field with text second.
    child<QLineEdit>(s.window, u"preferredEntry"_s)->setText(u"alice@example.com"_s);
}

void open_message_window(Stage& s) {
    QueueRow row;
    row.name = u"Bob"_s;
    row.email = u"bob@example.org"_s;
    row.subject = u"Hello"_s;
    row.body = u"Hi Bob,\nhow are you?"_s;
    row.status = u"sent"_s;
    row.date_sent = u"2026-12-20T09:15:00"_s;
    // The handle goes into the stage so that it lives through both readings, although the change
    // works on the widgets directly.
    s.handle = s.main.open_message_window({u"Message -- bob@example.org"_s, row, {}});
    s.window = shown<MessageWindow>();
}

void change_message_window(Stage& s) {
    child<QLineEdit>(s.window, u"subjectEntry"_s)->setText(u"Hello again"_s);
    child<QLineEdit>(s.window, u"preferredEntry"_s)->setText(u"alice@example.com"_s);
}

std::shared_ptr<ListWindow> list_handle(Stage& s) {
    // Unchecked as well: usable only in scenes whose opening function stored a list window's
    // handle, as those for resolve, suppression, campaigns, domain caps and replies do.
    return std::static_pointer_cast<ListWindow>(s.handle);
}

void open_resolve(Stage& s) {
    auto handle = s.main.open_resolve_window({});
    handle->set_rows({{u"Bob"_s, u"bob@example.org"_s, u"Hello"_s, u"alice@example.com"_s}});
    s.handle = handle;
    s.window = shown<ResolveWindow>();
}

void change_resolve(Stage& s) {
    // Goes from one row to none with an error text, so the second reading covers an empty table
    // and the message that explains it.
    list_handle(s)->set_rows({}, u"The queue file can't be read: permission denied."_s);
}

void open_suppression(Stage& s) {
    auto handle = s.main.open_suppression_window({});
    handle->set_rows({}, u"The suppression list can't be read: permission denied."_s);
    s.handle = handle;
    s.window = shown<SuppressionWindow>();
}

void change_suppression(Stage& s) {
    // One error replaces another while the rows stay empty, so only the message can differ, and an
    // interface still holding the first one is caught.
    list_handle(s)->set_rows({}, u"The suppression list can't be read: it is not valid UTF-8."_s);
}

void open_campaigns(Stage& s) {
    auto handle = s.main.open_campaign_manager({});
    handle->set_rows({{u"Default  --  contacts.csv  (active)"_s}});
    s.handle = handle;
    s.window = shown<CampaignManagerDialog>();
}

void change_campaigns(Stage& s) {
    // The list grows from one row to two and "(active)" moves to the new one, so both a changed
    // and an added row are read.
    list_handle(s)->set_rows(
        {{u"Default  --  contacts.csv"_s}, {u"Spring launch  --  contacts_spring.csv  (active)"_s}});
}

void open_domain_caps(Stage& s) {
    auto handle = s.main.open_domain_caps_window({});
    handle->set_rows({{u"example.com"_s, u"2"_s, u"6"_s, u"(none)"_s}});
    s.handle = handle;
    s.window = shown<DomainCapsWindow>();
}

void change_domain_caps(Stage& s) {
    // Only the last cell differs, "(none)" becoming "4", which shows whether a single changed cell
    // gets through.
    list_handle(s)->set_rows({{u"example.com"_s, u"2"_s, u"6"_s, u"4"_s}});
}

void open_replies(Stage& s) {
    auto handle = s.main.open_replies_and_bounces_window({u"Nothing recorded yet."_s, {}});
    handle->set_rows({{u"2026-12-21 09:40"_s, u"alice@example.com"_s, u"Hard bounce"_s, u"bob@example.org"_s,
                       u"5.1.1 550 5.1.1 user unknown"_s}});
    s.handle = handle;
    s.window = shown<RepliesAndBouncesWindow>();
}

void change_replies(Stage& s) {
    list_handle(s)->set_rows({}, u"The send journal could not be read, so there are no replies or bounces to "
                                 "show: /home/pat/zizedide_send_journal.sqlite3"_s);
}

void open_getting_started(Stage& s) {
    s.main.open_help_window(HelpTopic::GettingStarted, u"Getting Started"_s, u"1. Add a sending account."_s);
    s.window = shown<HelpWindow>();
}

void open_troubleshooting(Stage& s) {
    s.main.open_help_window(HelpTopic::Troubleshooting, u"Troubleshooting"_s, u"Where your data lives."_s);
    s.window = shown<HelpWindow>();
}

void copy_troubleshooting(Stage& s) {
    // The walk runs again after the click, so any text the window changes in answer to copying has
    // to be readable too.
    child<QPushButton>(s.window, u"copyButton"_s)->click();
}

void open_update_downloading(Stage& s) {
    auto handle = s.main.open_update_dialog({u"1.2.0"_s, u"1.1.1"_s, u"Faster imports."_s, {}});
    handle->set_progress_text(u"Downloading... 40%"_s);
    // The buttons are switched off before the first reading, because disabled buttons still show
    // their text and must still be readable.
    handle->set_buttons_enabled(false);
    s.handle = handle;
    s.window = shown<UpdateDialog>();
}

void change_update_downloading(Stage& s) {
    std::static_pointer_cast<UpdateWindow>(s.handle)->set_progress_text(u"Verifying the download..."_s);
}

// For a window whose text stays the same. The test calls the change function without a null check,
// so a scene needs one even when there is nothing to do.
void change_nothing(Stage&) {}

// Plain function pointers, so the functions and lambdas used must capture nothing; all state
// passes through the Stage. Both pointers must be set, and the null defaults only let the type be
// default-constructed.
struct Scene {
    void (*open)(Stage&) = nullptr;
    void (*change)(Stage&) = nullptr;
};

} // namespace

// Makes the type known to Qt's meta-type system, which the test data table uses to store it. The
// macro has to stand outside any namespace and after the full definition.
Q_DECLARE_METATYPE(Scene)

class TestAccessibilityWalk : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the two by name: it calls the slot ending in _data first, then runs the other
    // once for each row.
    void every_shown_text_is_readable_data();
    void every_shown_text_is_readable();
};

void TestAccessibilityWalk::every_shown_text_is_readable_data() {
    // The column name must be the same as the variable name in QFETCH, or the fetch fails at run
    // time.
    QTest::addColumn<Scene>("scene");
    QTest::newRow("main window") << Scene{fill_main, change_main};
    QTest::newRow("Health Check tab, linked") << Scene{open_health_linked, change_health_linked};
    QTest::newRow("Health Check tab, failing") << Scene{open_health_failing, change_health_failing};
    QTest::newRow("Dashboard tab") << Scene{open_dashboard, change_dashboard};
    QTest::newRow("add-account form, test send passing") << Scene{open_add_account, test_send_passes};
    QTest::newRow("edit-account form, test send failing") << Scene{open_edit_account, test_send_fails};
    QTest::newRow("import progress") << Scene{open_import_progress, change_import_progress};
    QTest::newRow("add message") << Scene{open_add_message, change_add_message};
    QTest::newRow("message window") << Scene{open_message_window, change_message_window};
    QTest::newRow("resolve unknown deliveries") << Scene{open_resolve, change_resolve};
    QTest::newRow("suppression list with a read error") << Scene{open_suppression, change_suppression};
    QTest::newRow("campaigns") << Scene{open_campaigns, change_campaigns};
    QTest::newRow("domain caps") << Scene{open_domain_caps, change_domain_caps};
    QTest::newRow("replies and bounces") << Scene{open_replies, change_replies};
    QTest::newRow("Getting Started") << Scene{open_getting_started, change_nothing};
    QTest::newRow("Troubleshooting") << Scene{open_troubleshooting, copy_troubleshooting};
    QTest::newRow("update dialog, downloading") << Scene{open_update_downloading, change_update_downloading};
}

void TestAccessibilityWalk::every_shown_text_is_readable() {
    QFETCH(Scene, scene);
    // Made anew for each row, so no window, fake or pending test send carries over from one scene
    // to the next.
    Stage stage;
    // The main window is shown before the scene opens, because widgets inside a hidden window are
    // not visible and the walk would pass over them.
    stage.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage.main));
    scene.open(stage);
    // A failed check inside the opening function returns only from that function, so the test has
    // to stop itself here before using a half-built stage.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(stage.window);
    QVERIFY(QTest::qWaitForWindowExposed(stage.window));
    QStringList problems = unreadable(stage.window);
    QVERIFY2(problems.isEmpty(), qPrintable(u"as opened:\n"_s + problems.join(u'\n')));

    scene.change(stage);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(stage.window);
    // Uses the same walk as before the change, so a text that was readable at first but went stale
    // is reported under its own heading.
    problems = unreadable(stage.window);
    QVERIFY2(problems.isEmpty(), qPrintable(u"after a change:\n"_s + problems.join(u'\n')));
}

QTEST_MAIN(TestAccessibilityWalk)
#include "test_accessibility_walk.moc"
