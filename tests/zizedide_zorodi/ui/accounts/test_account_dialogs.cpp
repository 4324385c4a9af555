// The add-account and edit-account forms, driven offscreen: their rules at the test button and at OK, the
// edit form's verification verdicts, the background test send (busy state, Cancel with a late answer, an
// exception reaching the application's handler), the IMAP login test, vault refusals, names for assistive
// technology, one real test send against the scripted SMTP server, and real IMAP logins against dovecot and
// the scripted IMAP server.
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/sending/thread_imap_login_tester.h"
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"
#include "zizedide_zorodi/ui/accounts/account_form_fields.h"
#include "zizedide_zorodi/ui/accounts/add_account_dialog.h"
#include "zizedide_zorodi/ui/accounts/edit_account_dialog.h"

#include "tests/support/dovecot_server.h"
#include "tests/support/fake_imap_login_tester.h"
#include "tests/support/fake_imap_server.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/fake_test_sender.h"
#include "tests/support/fake_vault.h"
#include "tests/support/test_ca.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

// One address serves as the text typed into the add form, as the stored account's address and as
// the key of its password in the fake vault, so the edit form finds "old-pw" under it.
const QString ALICE = QStringLiteral("alice@example.com");
// The box texts below are compared whole with what the forms show, so a change of wording in a
// form has to be made here too.
const QString TEST_REQUIRED = QStringLiteral(
    "Send a successful test email to yourself first -- this confirms the account actually works "
    "before Corvane Zizedide Zorodi will use it for real sending.");
const QString RETEST_REQUIRED = QStringLiteral(
    "The email, host, port, or password changed since the last successful test -- send a new test "
    "email with the CURRENT values before adding this account.");
const QString NOT_NUMBERS = QStringLiteral("Daily cap, interval, stagger, and port must be numbers.");
const QString OUT_OF_RANGE = QStringLiteral(
    "Daily cap must be at least 1, interval must be greater than 0, stagger can't be negative, and "
    "port must be between 1 and 65535.");

// Says which form a test row drives. The Form constructor opens the matching dialog, and shared
// tests branch on it where the two forms differ.
enum class Kind { Add, Edit };

QStringList L(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

QString accessible_name(QWidget* widget) {
    // A widget without an accessible interface gives an empty name, which then fails the
    // comparison in the calling test instead of crashing it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Whether assistive technology is told that the label is the widget's caption.
bool labelled_by(QWidget* widget, QLabel* label) {
    // A relation is a pair of the other object's interface and the kind of relation; here the
    // label must be that very object, not merely one with the same text.
    const auto relations = QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label);
    return std::any_of(relations.begin(), relations.end(),
                       [label](const auto& relation) { return relation.first->object() == label; });
}

// The visible message box, if any.
QMessageBox* open_box() {
    // A message box is a window of its own even when it has a parent, so it is found among the
    // top-level widgets. The tests look for it after a click has returned, so they depend on boxes
    // that do not block the click.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The account the edit form is opened on; its password "old-pw" is in the vault.
SendingAccount stored_account() {
    // Cap, interval and stagger differ from the 3, 3.0 and 0 the edit form shows for fields
    // missing from a record, so a form that ignored the stored values would be noticed. Port 587
    // equals that default and proves nothing of the kind.
    SendingAccount account;
    account.set_email(ALICE);
    account.set_host(QStringLiteral("smtp.example.com"));
    account.set_port(587);
    account.set_daily_cap(5);
    account.set_interval_hours(2.25);
    account.set_stagger_minutes(30);
    account.normalize();
    return account;
}

// One open form with its fake services, and what it handed back.
struct Form {
    FakeVault vault;
    FakeTestSender tester;
    FakeImapLoginTester imap_tester;
    // The form deletes itself after it has answered; the guarded pointer then turns null, which
    // tests wait for and the destructor relies on.
    QPointer<QDialog> dialog;
    // Needed beside the two optionals: after Cancel the form has answered once with nothing, while
    // after a refused OK it has not answered at all, and both leave the optionals empty.
    int results = 0; // how often the form answered
    std::optional<SendingAccount> added;
    std::optional<EditAccountResult> edited;
    QString last_box_title;
    QString last_box_text;

    // The vault states are "" (works and holds "old-pw"), "empty", "unavailable", "failing" (reads
    // fail) and "refusing" (writes fail). The add request is used for the add form alone, the
    // edited account for the edit form alone.
    explicit Form(Kind kind, AddAccountRequest add_request = {}, const QString& vault_state = {},
                  const SendingAccount& edited_account = stored_account()) {
        // The password is put in before the vault is switched to a failing state, so those states
        // still start with something stored.
        if (vault_state != QLatin1String("empty"))
            vault.put(ALICE, QStringLiteral("old-pw"));
        if (vault_state == QLatin1String("unavailable"))
            vault.set_available(false);
        else if (vault_state == QLatin1String("failing"))
            vault.set_fail_reads(true);
        else if (vault_state == QLatin1String("refusing"))
            vault.set_refuse_writes(true);
        const AccountFormServices services{vault, tester, imap_tester};
        if (kind == Kind::Add) {
            auto* form = new AddAccountDialog(nullptr, std::move(add_request), services);
            // The dialog is the context of the connection, so the connection ends with the dialog.
            // The lambda writes into this object, which therefore has to stay in place while the
            // dialog lives.
            QObject::connect(form, &AddAccountDialog::finished_with_account, form,
                             [this](std::optional<SendingAccount> account) {
                                 ++results;
                                 added = std::move(account);
                             });
            dialog = form;
        } else {
            auto* form =
                new EditAccountDialog(nullptr, {edited_account, {QStringLiteral("Spring")}}, services);
            QObject::connect(form, &EditAccountDialog::finished_with_changes, form,
                             [this](std::optional<EditAccountResult> changes) {
                                 ++results;
                                 edited = std::move(changes);
                             });
            dialog = form;
        }
        // open() returns at once, unlike exec(), so the test goes on and drives the form itself.
        dialog->open();
    }
    // The dialog goes first, while the fakes it was given still exist, since members are destroyed
    // after this body. If it has already deleted itself the pointer is null and the delete does
    // nothing. Message boxes left over are removed so that open_box() in the next test does not
    // find them.
    ~Form() {
        delete dialog.data();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(widget))
                delete widget;
        }
    }

    // A wrong name aborts the whole run, so callers can use the result without a null check. A
    // widget renamed in a form shows up here.
    template <class T> T* child(const char* name) const {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no %s in the form", name);
        return widget;
    }
    QPushButton* test_button() const { return child<QPushButton>("testButton"); }
    // The standard button is reached through its button box, since OK is known there by its role
    // and not by an object name.
    QPushButton* ok_button() const {
        return child<QDialogButtonBox>("buttons")->button(QDialogButtonBox::Ok);
    }
    QString status() const { return child<QLabel>("testStatus")->text(); }

    // Looks in three places in turn: the sending rules, then a number entry of the mapped name,
    // then a plain line edit. The text goes in unchanged, so "abc" for a port or blanks around a
    // host reach the form as a user would leave them.
    void set(const QString& field, const QString& value) {
        static const QHash<QString, const char*> names{
            {QStringLiteral("email"), "emailEntry"},        {QStringLiteral("host"), "hostEntry"},
            {QStringLiteral("port"), "portEntry"},          {QStringLiteral("password"), "passwordEntry"},
            {QStringLiteral("cap"), "dailyCapEntry"},       {QStringLiteral("interval"), "intervalEntry"},
            {QStringLiteral("stagger"), "staggerEntry"},    {QStringLiteral("imap_host"), "imapHostEntry"},
            {QStringLiteral("imap_port"), "imapPortEntry"},
        };
        if (set_rule(field, value))
            return;
        const char* name = names.value(field);
        // An unknown field has no name in the table and gives a null pointer. The check returns
        // from this function alone, so run_script looks at the failure state before taking the
        // next step.
        QVERIFY2(name, qPrintable(field));
        if (auto* number = dialog->findChild<NumberEntry*>(QLatin1String(name)))
            number->set_text(value);
        else
            child<QLineEdit>(name)->setText(value);
    }

    // The sending rules: days=mon,fri (ticks just those), window=22:00-06:00 or window=off, zone=...,
    // jitter=N.
    bool set_rule(const QString& field, const QString& value) {
        // Sets all seven boxes, not just the named ones: "mon,fri" ticks two and clears five.
        // Empty parts are skipped, so "days=" clears the whole week.
        if (field == QLatin1String("days")) {
            const QStringList days = value.split(u',', Qt::SkipEmptyParts);
            for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
                child<QCheckBox>(qPrintable(QStringLiteral("sendDay") + QLatin1String(day)))
                    ->setChecked(days.contains(QString::fromLatin1(day).toLower()));
        } else if (field == QLatin1String("window")) {
            // "off" clears the box and leaves both times as they are; a range such as 22:00-06:00
            // ticks it and is split at the dash into From and To.
            child<QCheckBox>("sendWindowCheck")->setChecked(value != QLatin1String("off"));
            if (value != QLatin1String("off")) {
                const QStringList times = value.split(u'-');
                child<QTimeEdit>("windowFromEdit")
                    ->setTime(QTime::fromString(times[0], QStringLiteral("HH:mm")));
                child<QTimeEdit>("windowToEdit")
                    ->setTime(QTime::fromString(times[1], QStringLiteral("HH:mm")));
            }
        } else if (field == QLatin1String("zone")) {
            // The zone is typed rather than chosen from the list, which is how an unknown zone
            // gets into the form.
            child<QComboBox>("timeZoneCombo")->setEditText(value);
        } else if (field == QLatin1String("jitter")) {
            child<QSpinBox>("jitterEntry")->setValue(value.toInt());
        } else {
            // Tells set() that the field is not a sending rule, so it goes on to the named
            // entries.
            return false;
        }
        return true;
    }

    // Takes the message box that must be showing, closes it, and returns its title.
    QString take_box() {
        QMessageBox* box = open_box();
        // Without a box the title is empty, so the caller's comparison with the expected title
        // fails and reports it.
        if (!box)
            return {};
        // Title and text are copied before the box is closed, so later checks do not depend on the
        // box still existing. The text stays available in last_box_text after the step.
        last_box_title = box->windowTitle();
        last_box_text = box->text();
        box->done(QMessageBox::Ok);
        return last_box_title;
    }
};

// One step of a form script:
//   field=value      types into a field (email, host, port, password, cap, interval, stagger)
//   test:ok          clicks the test button and lets the send succeed; test:fail lets it fail
//   test>Title       clicks the test button, which must answer with that box and send nothing
//   ok               presses OK, which must close the form; ok>Title: the form stays open behind that box
//   cancel           presses Cancel
void run_step(Form& form, const QString& step) {
    // The prefix covers the three forms of the test step. It cannot swallow a field, because no
    // field name starts with "test".
    if (step.startsWith(QLatin1String("test"))) {
        const int before = form.tester.requests().size();
        form.test_button()->click();
        if (step.startsWith(QLatin1String("test>"))) {
            // "test>" has five characters, so "test>Invalid port" leaves the title "Invalid port".
            // The unchanged number of requests shows that the refusal came before anything was
            // sent.
            QCOMPARE(form.take_box(), step.mid(5));
            QCOMPARE(form.tester.requests().size(), before);
            return;
        }
        // A box at this point means the form refused to send; reporting its title says more than
        // the failed count of pending sends that would follow.
        if (open_box())
            QFAIL(qPrintable(QStringLiteral("unexpected box at %1: %2").arg(step, form.take_box())));
        // The fake holds the send until it is released, so the step decides when and how it ends.
        // More than one pending send would mean that an earlier one was left unanswered.
        QCOMPARE(form.tester.pending(), 1);
        if (step == QLatin1String("test:ok")) {
            // The outcome reaches the form through the event loop, so the status is waited for and
            // not read at once.
            form.tester.release_ok();
            QTRY_VERIFY(form.status().startsWith(QStringLiteral("\u2713 Test email sent to")));
        } else {
            // Whatever is neither "test>" nor "test:ok" comes here, in practice "test:fail". The
            // failure text must appear unaltered behind the form's own prefix.
            form.tester.release_failure(QStringLiteral("Login failed \u2014 535 no"));
            QTRY_COMPARE(form.status(), QStringLiteral("\u2717 Test failed: Login failed \u2014 535 no"));
        }
        return;
    }
    if (step == QLatin1String("ok") || step.startsWith(QLatin1String("ok>"))) {
        form.ok_button()->click();
        if (step == QLatin1String("ok")) {
            if (open_box())
                QFAIL(qPrintable(
                    QStringLiteral("OK refused: %1 / %2").arg(form.take_box(), form.last_box_text)));
            QCOMPARE(form.results, 1);
        } else {
            // "ok>" has three characters, so "ok>Retest required" leaves the title. A refusal must
            // also leave the form open and unanswered, or the user's entries would be lost.
            QCOMPARE(form.take_box(), step.mid(3));
            QVERIFY(form.dialog && form.dialog->isVisible());
            QCOMPARE(form.results, 0);
        }
        return;
    }
    if (step == QLatin1String("cancel")) {
        form.child<QDialogButtonBox>("buttons")->button(QDialogButtonBox::Cancel)->click();
        return;
    }
    // The step is split at its first equals sign and the value is kept exactly: "password= pw"
    // types a leading blank. A missing sign gives -1 and a leading one 0, and both are refused as
    // mistakes in the script.
    const qsizetype split = step.indexOf(u'=');
    QVERIFY2(split > 0, qPrintable(step));
    form.set(step.left(split), step.mid(split + 1));
}

void run_script(Form& form, const QStringList& steps) {
    for (const QString& step : steps) {
        run_step(form, step);
        // A failed check leaves just the function it stands in, so the script has to ask for the
        // failure state itself. Without this, later steps would run on a form in the wrong state.
        // Tests that call run_script ask again for the same reason.
        if (QTest::currentTestFailed()) {
            qWarning("failed at step %s", qPrintable(step));
            return;
        }
    }
}

// Fills what the add form requires and does not offer itself. Port, cap and interval keep the
// values the form opens with, so a script can go straight to the test button.
void fill_add_form(Form& form) {
    form.set(QStringLiteral("email"), ALICE);
    form.set(QStringLiteral("host"), QStringLiteral("smtp.example.com"));
    form.set(QStringLiteral("password"), QStringLiteral("pw"));
}

} // namespace

// Lets the enumeration be a column of a test table and be fetched back by its type. It has to
// stand at namespace scope outside the unnamed namespace, after the type is defined.
Q_DECLARE_METATYPE(Kind)

// One row for each form, for the behaviours both share.
static void both_forms() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("add") << Kind::Add;
    QTest::newRow("edit") << Kind::Edit;
}

class TestAccountDialogs : public QObject {
    Q_OBJECT

    QList<std::exception_ptr> unexpected_;

private slots:
    void initTestCase() {
        // Stands in for the application's own handler and keeps what arrives, so a test can demand
        // an exception or demand that none came. The lambda holds this object, which is why
        // cleanupTestCase() takes the handler away again.
        set_unexpected_error_handler([this](const std::exception_ptr& error) { unexpected_.append(error); });
    }
    void cleanupTestCase() { set_unexpected_error_handler({}); }
    // Runs before each test row, so an exception kept from one row cannot count for the next.
    void init() { unexpected_.clear(); }

    // Qt Test finds these through their being private slots, and pairs a test with the function of
    // the same name ending in _data. The pairs run in the order declared here.
    void opens_with_its_titles_and_initial_values_data();
    void opens_with_its_titles_and_initial_values();
    void form_rules_data();
    void form_rules();
    void edit_verdicts_data();
    void edit_verdicts();
    void added_account_record_and_test_request();
    void edit_test_request_and_result_values();
    void edit_reads_numbers_a_hand_edit_left_data();
    void edit_reads_numbers_a_hand_edit_left();
    void a_running_test_disables_test_and_ok_data();
    void a_running_test_disables_test_and_ok();
    void cancel_during_a_test_drops_the_late_outcome_data();
    void cancel_during_a_test_drops_the_late_outcome();
    void an_exception_from_the_send_reaches_the_handler_data();
    void an_exception_from_the_send_reaches_the_handler();
    void a_vault_refusal_returns_nothing_data();
    void a_vault_refusal_returns_nothing();
    void sending_rule_refusals_data();
    void sending_rule_refusals();
    void sending_rules_come_back_as_shown_data();
    void sending_rules_come_back_as_shown();
    void edit_form_starts_from_the_stored_rules_data();
    void edit_form_starts_from_the_stored_rules();
    void number_fields_report_the_number_they_show_data();
    void number_fields_report_the_number_they_show();
    void every_control_is_named_and_tabbed_top_to_bottom_data();
    void every_control_is_named_and_tabbed_top_to_bottom();
    void imap_rows_data();
    void imap_rows();
    void real_test_send_against_the_scripted_server_data();
    void real_test_send_against_the_scripted_server();
    void thread_sender_runs_sends_side_by_side_and_reports_throws();
    void imap_login_test_data();
    void imap_login_test();
    void imap_login_test_refusals_data();
    void imap_login_test_refusals();
    void long_answers_are_shown_whole_data();
    void long_answers_are_shown_whole();
    void real_imap_login_against_dovecot();
    void real_imap_login_refused_by_the_scripted_server();
};

void TestAccountDialogs::opens_with_its_titles_and_initial_values_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("values"); // port, cap, interval, stagger, host
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("campaigns");
    QTest::addColumn<QString>("interval_after_step");
    // The add form takes its stagger of 45 from the request's suggestion. Its interval of 3.0 goes
    // to 3.5 by one step of the arrows, while the edit form's 2.25 goes to 2.5.
    QTest::newRow("add") << Kind::Add << QStringLiteral("Add sending account")
                         << L({"587", "3", "3.0", "45", ""})
                         << QStringLiteral("Not tested yet -- required before this account can be added.")
                         << L({"(any)", "Spring", "Autumn"}) << QStringLiteral("3.5");
    QTest::newRow("edit") << Kind::Edit << QStringLiteral("Edit alice@example.com")
                          << L({"587", "5", "2.25", "30", "smtp.example.com"})
                          << QStringLiteral(
                                 "Not retested yet. Recommended whenever you change host, port, or password.")
                          << L({"(any)", "Spring"}) << QStringLiteral("2.5");
}

void TestAccountDialogs::opens_with_its_titles_and_initial_values() {
    QFETCH(Kind, kind);
    QFETCH(QStringList, values);
    // Prepared for both rows, but the edit form ignores it: its list has just "Spring", and its
    // stagger comes from the stored account.
    AddAccountRequest request;
    request.suggested_stagger = 45;
    request.campaign_names = {QStringLiteral("Spring"), QStringLiteral("Autumn")};
    Form form(kind, request);
    QFETCH(QString, title);
    QCOMPARE(form.dialog->windowTitle(), title);
    // Fits the smallest screen the window is made for, 1040x700, with room for a title bar.
    const QSize size = form.dialog->sizeHint();
    // Forty pixels are set aside for the title bar, which the size hint does not include, so the
    // form itself may be at most 660 high.
    QVERIFY2(size.width() <= 1040 && size.height() <= 700 - 40,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    QCOMPARE(form.child<NumberEntry>("portEntry")->text(), values[0]);
    QCOMPARE(form.child<NumberEntry>("dailyCapEntry")->text(), values[1]);
    QCOMPARE(form.child<NumberEntry>("intervalEntry")->text(), values[2]);
    QCOMPARE(form.child<NumberEntry>("staggerEntry")->text(), values[3]);
    QCOMPARE(form.child<QLineEdit>("hostEntry")->text(), values[4]);
    QFETCH(QString, status);
    QCOMPARE(form.status(), status);
    QFETCH(QStringList, campaigns);
    auto* combo = form.child<QComboBox>("campaignCombo");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, campaigns);
    // The first entry, "(any)", is chosen at the start, so an account is not tied to a campaign
    // unless the user picks one.
    QCOMPARE(combo->currentIndex(), 0);
    QVERIFY(!combo->isEditable());

    // The arrows step within the range; the add form's interval by 0.5, the edit form's by 0.25.
    auto* interval = form.child<NumberEntry>("intervalEntry");
    interval->stepBy(1);
    QFETCH(QString, interval_after_step);
    QCOMPARE(interval->text(), interval_after_step);
    auto* cap = form.child<NumberEntry>("dailyCapEntry");
    // The arrows stop at 200, but typing does not: form_rules has an account accepted with a cap
    // of 500. The limit belongs to the stepping and is no rule for the value.
    cap->set_text(QStringLiteral("200"));
    cap->stepBy(1);
    QCOMPARE(cap->text(), QStringLiteral("200"));

    // The password is masked until "Show" is ticked.
    auto* password = form.child<QLineEdit>("passwordEntry");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    form.child<QCheckBox>("showPassword")->setChecked(true);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    // Masking is checked in both directions, so a form that reveals the password and then cannot
    // hide it again fails.
    form.child<QCheckBox>("showPassword")->setChecked(false);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

void TestAccountDialogs::form_rules_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("vault");     // "", "empty", "unavailable", "failing"
    QTest::addColumn<QStringList>("steps"); // the add form starts filled with alice, smtp.example.com, "pw"
    QTest::addColumn<QString>("box_text");  // of the last box, when given
    QTest::addColumn<bool>("result");       // the form answered with a value

    const auto A = Kind::Add;
    const auto E = Kind::Edit;
    const QString dup = QStringLiteral("carol@example.com is already a sending account -- edit the existing "
                                       "one instead of adding it again.");
    const QString missing_add = QStringLiteral("Enter the email address, SMTP host, and password first.");
    const QString missing_edit =
        QStringLiteral("Enter the SMTP host, and either type a new password or make sure "
                       "one is already saved for this account, then try again.");
    const QString invalid_port = QStringLiteral("SMTP port must be a number.");
    // clang-format off
    QTest::newRow("add: OK without a test") << A << QString() << L({"ok>Test email required"}) << TEST_REQUIRED << false;
    // The add form lets OK through just after a successful test with the values now in it. The
    // rows from here on change one value at a time after such a test.
    QTest::newRow("add: tested, then OK") << A << QString() << L({"test:ok", "ok"}) << QString() << true;
    QTest::newRow("add: password changed by one character") << A << QString() << L({"test:ok", "password=pW", "ok>Retest required"}) << RETEST_REQUIRED << false;
    // The form compares the present values with those of the last success instead of setting a
    // lasting "changed" mark, so typing the old password back makes the earlier test count again.
    QTest::newRow("add: password changed and changed back") << A << QString() << L({"test:ok", "password=pW", "ok>Retest required", "password=pw", "ok"}) << QString() << true;
    QTest::newRow("add: host changed") << A << QString() << L({"test:ok", "host=smtp2.example.com", "ok>Retest required"}) << RETEST_REQUIRED << false;
    QTest::newRow("add: port changed") << A << QString() << L({"test:ok", "port=465", "ok>Retest required"}) << RETEST_REQUIRED << false;
    QTest::newRow("add: address changed") << A << QString() << L({"test:ok", "email=bob@example.com", "ok>Retest required"}) << RETEST_REQUIRED << false;
    // A failed test wipes out the earlier success. Restoring the first host therefore does not
    // help, and the box asks for a first test, not for a retest.
    QTest::newRow("add: second test fails, first values restored") << A << QString() << L({"test:ok", "host=other.example.com", "test:fail", "host=smtp.example.com", "ok>Test email required"}) << TEST_REQUIRED << false;
    QTest::newRow("add: failed test, then a passing one") << A << QString() << L({"test:fail", "test:ok", "ok"}) << QString() << true;
    QTest::newRow("add: duplicate apart from case") << A << QString() << L({"email=Carol@Example.COM", "test:ok", "ok>Already added"}) << dup << false;
    // The password is taken literally, since a blank may belong to it; address and host, in the
    // next row, are trimmed before they are compared.
    QTest::newRow("add: spaces around the password count") << A << QString() << L({"test:ok", "password= pw", "ok>Retest required"}) << RETEST_REQUIRED << false;
    QTest::newRow("add: spaces around address and host do not") << A << QString() << L({"test:ok", "email=  alice@example.com ", "host= smtp.example.com  ", "ok"}) << QString() << true;
    // One bad port gives two answers. At OK it merely differs from the tested port, so a retest is
    // asked for; at the test button it has to be sent, so it is refused as a number.
    QTest::newRow("add: port not a number after a test") << A << QString() << L({"test:ok", "port=abc", "ok>Retest required", "test>Invalid port"}) << invalid_port << false;
    // The port is compared as a number: " +587" reads as 587 and matches the tested one.
    QTest::newRow("add: port spelled differently is the same port") << A << QString() << L({"test:ok", "port= +587", "ok"}) << QString() << true;
    QTest::newRow("add: daily cap 0") << A << QString() << L({"cap=0", "test:ok", "ok>Invalid value"}) << OUT_OF_RANGE << false;
    QTest::newRow("add: daily cap 500") << A << QString() << L({"cap=500", "test:ok", "ok"}) << QString() << true;
    QTest::newRow("add: interval 48 hours") << A << QString() << L({"interval=48", "test:ok", "ok"}) << QString() << true;
    QTest::newRow("add: interval 0") << A << QString() << L({"interval=0", "test:ok", "ok>Invalid value"}) << OUT_OF_RANGE << false;
    QTest::newRow("add: negative stagger") << A << QString() << L({"stagger=-5", "test:ok", "ok>Invalid value"}) << OUT_OF_RANGE << false;
    // The test button checks just that the port is a number, so the send with 70000 goes to the
    // fake. The range is checked at OK.
    QTest::newRow("add: tested on port 70000") << A << QString() << L({"port=70000", "test:ok", "ok>Invalid value"}) << OUT_OF_RANGE << false;
    QTest::newRow("add: cap in letters") << A << QString() << L({"cap=three", "test:ok", "ok>Invalid value"}) << NOT_NUMBERS << false;
    QTest::newRow("add: fractional stagger") << A << QString() << L({"stagger=7.5", "test:ok", "ok>Invalid value"}) << NOT_NUMBERS << false;
    // When several things are wrong, the duplicate address is named before the cap in letters. The
    // order decides which box the user sees first.
    QTest::newRow("add: duplicate checked before the numbers") << A << QString() << L({"cap=x", "email=CAROL@example.com", "test:ok", "ok>Already added"}) << dup << false;
    QTest::newRow("add: cancel after a successful test") << A << QString() << L({"test:ok", "cancel"}) << QString() << false;
    QTest::newRow("add: test without a password") << A << QString() << L({"password=", "test>Missing info"}) << missing_add << false;
    QTest::newRow("add: test without a host") << A << QString() << L({"host=   ", "test>Missing info"}) << missing_add << false;
    QTest::newRow("add: test without an address") << A << QString() << L({"email=", "test>Missing info"}) << missing_add << false;
    // The add form looks for missing entries before it reads the port. The edit form does it the
    // other way round, as its row with an empty host and a port in letters shows.
    QTest::newRow("add: missing info before the port") << A << QString() << L({"email=", "port=x", "test>Missing info"}) << missing_add << false;
    QTest::newRow("add: test with a port in letters") << A << QString() << L({"port=x", "test>Invalid port"}) << invalid_port << false;

    QTest::newRow("edit: OK at once") << E << QString() << L({"ok"}) << QString() << true;
    QTest::newRow("edit: daily cap 0") << E << QString() << L({"cap=0", "ok>Invalid value"}) << OUT_OF_RANGE << false;
    QTest::newRow("edit: daily cap 500") << E << QString() << L({"cap=500", "ok"}) << QString() << true;
    QTest::newRow("edit: port in letters at OK") << E << QString() << L({"port=abc", "ok>Invalid value"}) << NOT_NUMBERS << false;
    QTest::newRow("edit: port 0") << E << QString() << L({"port=0", "ok>Invalid value"}) << OUT_OF_RANGE << false;
    // The edit form saves an empty host, and it needs no test for OK; a missing host is refused
    // just when a test is asked for.
    QTest::newRow("edit: empty host is saved") << E << QString() << L({"host=", "ok"}) << QString() << true;
    QTest::newRow("edit: port in letters before the host") << E << QString() << L({"host=", "port=abc", "test>Invalid port"}) << invalid_port << false;
    QTest::newRow("edit: test without a host") << E << QString() << L({"host= ", "test>Missing info"}) << missing_edit << false;
    // The script ends without OK, so the form is still open and has not answered, which is why the
    // last column is false after a successful test.
    QTest::newRow("edit: test with the stored password") << E << QString() << L({"test:ok"}) << QString() << false;
    // An empty vault, one that is unavailable and one that cannot be read end in the same box:
    // with no password typed and none to be had, there is nothing to test with. The row after
    // these shows that a typed password gets past an unreadable vault.
    QTest::newRow("edit: nothing stored") << E << "empty" << L({"test>Missing info"}) << missing_edit << false;
    QTest::newRow("edit: vault unavailable") << E << "unavailable" << L({"test>Missing info"}) << missing_edit << false;
    QTest::newRow("edit: vault unreadable") << E << "failing" << L({"test>Missing info"}) << missing_edit << false;
    QTest::newRow("edit: vault unreadable, password typed") << E << "failing" << L({"password=new-pw", "test:ok", "ok"}) << QString() << true;
    QTest::newRow("edit: cancel after a successful test") << E << QString() << L({"password=new-pw", "test:ok", "cancel"}) << QString() << false;
    // clang-format on
}

void TestAccountDialogs::form_rules() {
    QFETCH(Kind, kind);
    QFETCH(QString, vault);
    QFETCH(QStringList, steps);
    AddAccountRequest request;
    request.existing_addresses = {QStringLiteral("carol@example.com")};
    Form form(kind, request, vault);
    // Counted after the form is open, so the later comparison covers just what the script made the
    // form write.
    const int writes = form.vault.write_count();
    if (kind == Kind::Add)
        fill_add_form(form);
    run_script(form, steps);
    if (QTest::currentTestFailed())
        return;

    QFETCH(QString, box_text);
    if (!box_text.isEmpty())
        QCOMPARE(form.last_box_text, box_text);
    QFETCH(bool, result);
    if (result) {
        QCOMPARE(form.results, 1);
        QVERIFY(kind == Kind::Add ? form.added.has_value() : form.edited.has_value());
    } else {
        QVERIFY(!form.added && !form.edited);
        // Cancel, even after a successful test, leaves the vault alone.
        QCOMPARE(form.vault.write_count(), writes);
        // Cancel is an answer, with nothing in it, and counts as one. A refused OK, or a script
        // that stops after a test, leaves the count at 0.
        QCOMPARE(form.results, steps.last() == QLatin1String("cancel") ? 1 : 0);
    }
}

// The two verdicts are independent. retested_ok says that the last test succeeded with the values
// now in the form; settings_changed says that host or port differ from the stored ones or that a
// password was typed.
void TestAccountDialogs::edit_verdicts_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("retested_ok");
    QTest::addColumn<bool>("settings_changed");
    // The stored account: smtp.example.com, port 587, password "old-pw" in the vault.
    // clang-format off
    QTest::newRow("nothing changed, no test") << L({"ok"}) << false << false;
    QTest::newRow("nothing changed, successful test") << L({"test:ok", "ok"}) << true << false;
    QTest::newRow("host changed, then a successful test") << L({"host=smtp2.example.com", "test:ok", "ok"}) << true << true;
    QTest::newRow("port changed, then a successful test") << L({"port=465", "test:ok", "ok"}) << true << true;
    QTest::newRow("new password, then a successful test") << L({"password=new-pw", "test:ok", "ok"}) << true << true;
    QTest::newRow("host changed, no test") << L({"host=smtp2.example.com", "ok"}) << false << true;
    QTest::newRow("host changed, failed test") << L({"host=smtp2.example.com", "test:fail", "ok"}) << false << true;
    QTest::newRow("successful test, then host changed") << L({"test:ok", "host=smtp2.example.com", "ok"}) << false << true;
    QTest::newRow("successful test, then new password") << L({"test:ok", "password=new-pw", "ok"}) << false << true;
    QTest::newRow("successful test, then a failed one") << L({"test:ok", "test:fail", "ok"}) << false << false;
    // The test was made with "other-pw", but with the field empty again the stored "old-pw"
    // applies, which was not tested. So the success does not count, and nothing has changed
    // either.
    QTest::newRow("tested a typed password, then emptied the field") << L({"password=other-pw", "test:ok", "password=", "ok"}) << false << false;
    // Typing a password counts as a change even if it equals the stored one.
    QTest::newRow("same password typed again, no test") << L({"password=old-pw", "ok"}) << false << true;
    // The first test ran with the stored "old-pw", as the field was empty. Typing the same
    // password keeps that test good, yet the settings still count as changed, so both verdicts are
    // true.
    QTest::newRow("same password typed again after a test") << L({"test:ok", "password=old-pw", "ok"}) << true << true;
    QTest::newRow("empty host") << L({"host=", "ok"}) << false << true;
    // The host is trimmed before it is compared with the stored one, so stray blanks do not call
    // for a retest.
    QTest::newRow("host with spaces around it") << L({"host=  smtp.example.com ", "ok"}) << false << false;
    QTest::newRow("only the daily cap") << L({"cap=9", "ok"}) << false << false;
    // clang-format on
}

void TestAccountDialogs::edit_verdicts() {
    QFETCH(QStringList, steps);
    Form form(Kind::Edit);
    run_script(form, steps);
    if (QTest::currentTestFailed())
        return;
    // Checked before the verdicts are read, because they are read through the optional and need a
    // value there.
    QVERIFY(form.edited);
    QFETCH(bool, retested_ok);
    QFETCH(bool, settings_changed);
    QCOMPARE(form.edited->retested_ok, retested_ok);
    QCOMPARE(form.edited->settings_changed, settings_changed);
}

void TestAccountDialogs::added_account_record_and_test_request() {
    AddAccountRequest request;
    request.existing_addresses = {QStringLiteral("bob@example.com")};
    request.campaign_names = {QStringLiteral("Spring"), QStringLiteral("Autumn")};
    Form form(Kind::Add, request);
    // Typed with blanks and capitals: the blanks must be gone from the request and the record, and
    // the capitals must survive in both.
    form.set(QStringLiteral("email"), QStringLiteral(" Alice@Example.com "));
    form.set(QStringLiteral("host"), QStringLiteral(" smtp.example.com "));
    form.set(QStringLiteral("port"), QStringLiteral("465"));
    form.set(QStringLiteral("password"), QStringLiteral(" s3cret "));
    form.set(QStringLiteral("cap"), QStringLiteral("4"));
    form.set(QStringLiteral("interval"), QStringLiteral("2.5"));
    form.set(QStringLiteral("stagger"), QStringLiteral("15"));
    // Index 0 is "(any)" and 1 is "Spring", so 2 ties the account to "Autumn", as the record below
    // expects.
    form.child<QComboBox>("campaignCombo")->setCurrentIndex(2);
    form.test_button()->click();
    QCOMPARE(form.tester.pending(), 1);
    // The request is copied while it is pending, before release_ok() answers it.
    const smtp_zorodi::SendRequest sent = form.tester.pending_request();
    QCOMPARE(sent.host, QStringLiteral("smtp.example.com"));
    QCOMPARE(sent.port, QStringLiteral("465"));
    QCOMPARE(sent.username, QStringLiteral("Alice@Example.com"));
    QCOMPARE(sent.from_addr, QStringLiteral("Alice@Example.com"));
    // The test mail goes from the account to itself, so sender, recipient and login name are the
    // same address.
    QCOMPARE(sent.to_addr, QStringLiteral("Alice@Example.com"));
    QCOMPARE(sent.password, QStringLiteral(" s3cret "));
    QCOMPARE(sent.subject, QStringLiteral("Corvane Zizedide Zorodi -- test email"));
    QCOMPARE(sent.body,
             QStringLiteral("If you're reading this, your account is set up correctly and ready to send."));
    form.tester.release_ok();
    QTRY_COMPARE(form.status(),
                 QStringLiteral("\u2713 Test email sent to Alice@Example.com -- check your inbox to "
                                "confirm, then click OK."));
    run_script(form, {QStringLiteral("ok")});
    QVERIFY(form.added);

    const auto expected = nlohmann::ordered_json::parse(R"({
        "email": "Alice@Example.com", "host": "smtp.example.com", "port": 465, "daily_cap": 4,
        "interval_hours": 2.5, "stagger_minutes": 15, "enabled": true, "sent_today": 0, "last_reset_date": "",
        "last_send_time": "", "day_reset_time": "", "verified": true, "campaign": "Autumn"})");
    // Just the fields listed are compared; the record may hold more. A field missing from it reads
    // as a JSON null and so differs from each expected value.
    for (const auto& [key, value] : expected.items())
        QVERIFY2(form.added->record().value(key, nlohmann::ordered_json()) == value, key.c_str());
    QCOMPARE(form.added->paused_reason(), QString());
    QCOMPARE(form.added->consecutive_account_failures(), 0);
    QVERIFY(form.added->usability().usable);
    // The password went to the vault under the address as typed, and nowhere into the record.
    QCOMPARE(form.vault.stored(QStringLiteral("Alice@Example.com")).value_or(QString()),
             QStringLiteral(" s3cret "));
    // The search is for the password without its blanks, so a trimmed copy anywhere in the record
    // would be found as well as an exact one.
    QVERIFY(!QString::fromStdString(form.added->record().dump()).contains(QLatin1String("s3cret")));
    // The form deletes itself once it has answered.
    QTRY_VERIFY(!form.dialog);
}

void TestAccountDialogs::edit_test_request_and_result_values() {
    FakeVault vault;
    vault.put(ALICE, QStringLiteral("old-pw"));
    FakeTestSender tester;
    FakeImapLoginTester imap_tester;
    // The record lacks host, port, cap, interval and stagger on purpose and is locked to a
    // campaign that the form's list does not have. The test builds its own form because the helper
    // has a fixed campaign list.
    SendingAccount account(nlohmann::ordered_json::parse(
        R"({"email": "alice@example.com", "campaign": "Gone", "enabled": false, "verified": false})"));
    std::optional<EditAccountResult> edited;
    auto* form =
        new EditAccountDialog(nullptr, {account, {QStringLiteral("Spring")}}, {vault, tester, imap_tester});
    connect(form, &EditAccountDialog::finished_with_changes, form,
            [&edited](std::optional<EditAccountResult> changes) { edited = changes; });
    form->open();
    // The form deletes itself after OK; the guard lets the last line wait for that without
    // touching a dangling pointer.
    QPointer<EditAccountDialog> guard(form);
    // Fields missing from the record open with their defaults; a lock on a campaign no longer listed stays.
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("accountLabel"))->text(),
             QStringLiteral("Account: alice@example.com"));
    QCOMPARE(form->findChild<NumberEntry*>(QStringLiteral("dailyCapEntry"))->text(), QStringLiteral("3"));
    QCOMPARE(form->findChild<NumberEntry*>(QStringLiteral("intervalEntry"))->text(), QStringLiteral("3.0"));
    QCOMPARE(form->findChild<NumberEntry*>(QStringLiteral("staggerEntry"))->text(), QStringLiteral("0"));
    QCOMPARE(form->findChild<NumberEntry*>(QStringLiteral("portEntry"))->text(), QStringLiteral("587"));
    QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("campaignCombo"))->currentText(),
             QStringLiteral("Gone"));

    // The record has no host, and without one the test button would answer with the "Missing info"
    // box.
    form->findChild<QLineEdit*>(QStringLiteral("hostEntry"))->setText(QStringLiteral("smtp.example.com"));
    form->findChild<QPushButton*>(QStringLiteral("testButton"))->click();
    QCOMPARE(tester.pending(), 1);
    const smtp_zorodi::SendRequest sent = tester.pending_request();
    QCOMPARE(sent.password, QStringLiteral("old-pw")); // the field was empty: the stored password
    QCOMPARE(sent.username, ALICE);
    QCOMPARE(sent.to_addr, ALICE);
    QCOMPARE(sent.port, QStringLiteral("587"));
    QCOMPARE(sent.subject, QStringLiteral("Corvane Zizedide Zorodi -- retest email"));
    QCOMPARE(
        sent.body,
        QStringLiteral("If you're reading this, this account's current settings are working correctly."));
    tester.release_ok();
    QTRY_COMPARE(form->findChild<QLabel*>(QStringLiteral("testStatus"))->text(),
                 QStringLiteral("\u2713 Test email sent to alice@example.com -- these settings work."));

    // Typed after the successful test, so the success no longer matches what is in the form:
    // retested_ok must come back false although a test did pass.
    form->findChild<QLineEdit*>(QStringLiteral("passwordEntry"))->setText(QStringLiteral("new-pw"));
    form->findChild<NumberEntry*>(QStringLiteral("intervalEntry"))->set_text(QStringLiteral("1.75"));
    form->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
    QVERIFY(edited);
    QCOMPARE(edited->host, QStringLiteral("smtp.example.com"));
    QCOMPARE(edited->port, 587);
    QCOMPARE(edited->daily_cap, 3);
    QCOMPARE(edited->interval_hours, 1.75);
    QCOMPARE(edited->stagger_minutes, 0);
    // The lock on the unlisted campaign has to come back unchanged; otherwise opening the form and
    // pressing OK would quietly release the account from it.
    QCOMPARE(edited->campaign, QStringLiteral("Gone"));
    QVERIFY(edited->settings_changed);
    QVERIFY(!edited->retested_ok);
    // The sending rules were not touched.
    QVERIFY(!edited->send_window_edited);
    // The new password goes back with the changes: the controller stores it only if it applies them.
    QCOMPARE(edited->new_password, QStringLiteral("new-pw"));
    QCOMPARE(vault.stored(ALICE).value_or(QString()), QStringLiteral("old-pw"));
    QCOMPARE(vault.write_count(), 0);
    QTRY_VERIFY(!guard);
}

// Numbers a hand edit wrote as text open as those numbers; a value that cannot be read is said so and, left
// as the form shows it, kept as stored.
void TestAccountDialogs::edit_reads_numbers_a_hand_edit_left_data() {
    QTest::addColumn<QString>("stored");        // the record's number fields
    QTest::addColumn<QStringList>("shown");     // port, daily cap, interval, stagger as the form opens
    QTest::addColumn<int>("notes");             // unreadable-number notes
    QTest::addColumn<QString>("typed_cap");     // typed into the cap before OK; empty: left alone
    QTest::addColumn<QStringList>("kept");      // what the result keeps as stored
    // A number written as text is read as that number, even with a blank in front as in " 15", so
    // it gets no note and is not in the kept list.
    QTest::newRow("decimal text") << QStringLiteral(R"({"port": "465", "daily_cap": "10", "interval_hours": "2.5", "stagger_minutes": " 15"})")
                                  << L({"465", "10", "2.5", "15"}) << 0 << QString() << QStringList();
    // Port and cap cannot be read, so the form shows the defaults 587 and 3 with a note for each.
    // The missing stagger also shows its default, 0, but gets no note: absent is not the same as
    // unreadable.
    QTest::newRow("unreadable, left alone") << QStringLiteral(R"({"port": "smtps", "daily_cap": "ten", "interval_hours": 1})")
                                            << L({"587", "3", "1.0", "0"}) << 2 << QString()
                                            << L({"port", "daily_cap"});
    // Typing 6 replaces the unreadable cap, so just the port is still kept as it was stored.
    QTest::newRow("unreadable, one replaced") << QStringLiteral(R"({"port": "smtps", "daily_cap": "ten", "interval_hours": 1})")
                                              << L({"587", "3", "1.0", "0"}) << 2 << QStringLiteral("6")
                                              << L({"port"});
}

void TestAccountDialogs::edit_reads_numbers_a_hand_edit_left() {
    QFETCH(QString, stored);
    FakeVault vault;
    vault.put(ALICE, QStringLiteral("old-pw"));
    FakeTestSender tester;
    FakeImapLoginTester imap_tester;
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(R"({"email": "alice@example.com", "host": "h"})");
    // The row's fields are merged over a minimal record, so they enter as raw JSON without passing
    // through the account's setters.
    record.update(nlohmann::ordered_json::parse(stored.toStdString()));
    std::optional<EditAccountResult> edited;
    auto* form = new EditAccountDialog(nullptr, {SendingAccount(record), {}}, {vault, tester, imap_tester});
    connect(form, &EditAccountDialog::finished_with_changes, form,
            [&edited](std::optional<EditAccountResult> changes) { edited = changes; });
    form->open();
    QFETCH(QStringList, shown);
    // The order has to match the "shown" column: port, daily cap, interval, stagger.
    const QStringList entries = L({"portEntry", "dailyCapEntry", "intervalEntry", "staggerEntry"});
    for (qsizetype i = 0; i < entries.size(); ++i)
        QCOMPARE(form->findChild<NumberEntry*>(entries[i])->text(), shown[i]);
    QFETCH(int, notes);
    // The notes share one object name, so they are counted instead of being looked up one by one.
    QCOMPARE(int(form->findChildren<QLabel*>(QStringLiteral("unreadableNumberNote")).size()), notes);
    QFETCH(QString, typed_cap);
    if (!typed_cap.isEmpty())
        form->findChild<NumberEntry*>(QStringLiteral("dailyCapEntry"))->set_text(typed_cap);
    form->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
    QVERIFY(edited);
    QFETCH(QStringList, kept);
    // The names tell the receiver which numbers in the result are just defaults that the form
    // displayed. Writing those back would overwrite the stored text.
    QCOMPARE(edited->kept_unreadable_fields, kept);
    // Nothing of the server changed, so nothing calls for a retest.
    QVERIFY(!edited->settings_changed);
    // Just the row with readable text has an empty list. Its port and cap come back as the numbers
    // 465 and 10, no longer as text.
    if (kept.isEmpty()) {
        QCOMPARE(edited->port, 465);
        QCOMPARE(edited->daily_cap, 10);
    }
}

void TestAccountDialogs::a_running_test_disables_test_and_ok_data() {
    both_forms();
}

// While a send is outstanding the form may neither close with OK nor start a second send, because
// the answer decides whether OK is allowed. Cancel stays open, which the next test covers.
void TestAccountDialogs::a_running_test_disables_test_and_ok() {
    QFETCH(Kind, kind);
    Form form(kind);
    if (kind == Kind::Add)
        fill_add_form(form);
    form.test_button()->click();
    QCOMPARE(form.status(), QStringLiteral("Sending test email..."));
    QVERIFY(!form.test_button()->isEnabled());
    QVERIFY(!form.ok_button()->isEnabled());
    // Neither Enter nor a second click gets through while the answer is outstanding.
    QTest::keyClick(form.dialog, Qt::Key_Return);
    // Calls accept() directly, which does not go through the disabled button, so the form has to
    // hold the rule itself and not leave it to the button.
    form.dialog->accept();
    form.test_button()->click();
    QVERIFY(form.dialog->isVisible());
    QCOMPARE(form.results, 0);
    // One request in all, so the second click on the disabled button sent nothing.
    QCOMPARE(form.tester.requests().size(), 1);

    form.tester.release_ok();
    QTRY_VERIFY(form.test_button()->isEnabled());
    QVERIFY(form.ok_button()->isEnabled());
    // The same key that was held back above now closes the form, which shows that the block ended
    // with the answer.
    QTest::keyClick(form.dialog, Qt::Key_Return);
    QCOMPARE(form.results, 1);
}

void TestAccountDialogs::cancel_during_a_test_drops_the_late_outcome_data() {
    QTest::addColumn<Kind>("kind");
    // True waits until the form has been deleted before the answer is released. False releases it
    // right after closing, when the form may still exist and could react to it.
    QTest::addColumn<bool>("after_deletion");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("imap"); // the IMAP login test rather than the test send
    QTest::newRow("add, Cancel, answer after the form is gone")
        << Kind::Add << true << QStringLiteral("cancel") << false;
    QTest::newRow("add, Escape, answer while it closes")
        << Kind::Add << false << QStringLiteral("escape") << false;
    QTest::newRow("edit, window closed, answer after the form is gone")
        << Kind::Edit << true << QStringLiteral("close") << false;
    QTest::newRow("edit, Cancel, answer while it closes")
        << Kind::Edit << false << QStringLiteral("cancel") << false;
    QTest::newRow("add, IMAP login, Cancel, answer after the form is gone")
        << Kind::Add << true << QStringLiteral("cancel") << true;
    QTest::newRow("edit, IMAP login, Escape, answer while it closes")
        << Kind::Edit << false << QStringLiteral("escape") << true;
}

void TestAccountDialogs::cancel_during_a_test_drops_the_late_outcome() {
    QFETCH(Kind, kind);
    QFETCH(bool, after_deletion);
    QFETCH(QString, how);
    QFETCH(bool, imap);
    Form form(kind);
    if (kind == Kind::Add)
        fill_add_form(form);
    // A typed password gives the form something it could store by mistake, so the unchanged write
    // count at the end means something.
    form.set(QStringLiteral("password"), QStringLiteral("new-pw"));
    form.set(QStringLiteral("imap_host"), QStringLiteral("imap.example.com"));
    if (imap)
        form.child<QPushButton>("imapTestButton")->click();
    else
        form.test_button()->click();
    // The test must really be under way when the form closes; otherwise there would be no late
    // answer to drop.
    QCOMPARE(imap ? form.imap_tester.pending() : form.tester.pending(), 1);
    const int writes = form.vault.write_count();
    // Three ways of closing, which must count alike: the Cancel button, the Escape key and closing
    // the window.
    if (how == QLatin1String("cancel"))
        run_step(form, QStringLiteral("cancel"));
    else if (how == QLatin1String("escape"))
        QTest::keyClick(form.dialog, Qt::Key_Escape);
    else
        form.dialog->close();
    // Closed at once, answering "nothing".
    QVERIFY(!form.dialog || !form.dialog->isVisible());
    QCOMPARE(form.results, 1);
    QVERIFY(!form.added && !form.edited);
    if (after_deletion)
        QTRY_VERIFY(!form.dialog);
    // An exception is the most visible answer: it must not reach the handler once the form has closed.
    if (imap) {
        form.imap_tester.release_error(std::make_exception_ptr(std::runtime_error("late")));
        // Waits until the fake has delivered the answer. Checking that nothing happened before
        // that moment would pass for the wrong reason.
        QTRY_COMPARE(form.imap_tester.delivered(), 1);
    } else {
        form.tester.release_error(std::make_exception_ptr(std::runtime_error("late")));
        QTRY_COMPARE(form.tester.delivered(), 1);
    }
    QTRY_VERIFY(!form.dialog);
    // Still one answer: the late outcome must not make a form that has closed report a second
    // time.
    QCOMPARE(form.results, 1);
    QCOMPARE(form.vault.write_count(), writes);
    QVERIFY(unexpected_.isEmpty());
}

void TestAccountDialogs::an_exception_from_the_send_reaches_the_handler_data() {
    both_forms();
}

void TestAccountDialogs::an_exception_from_the_send_reaches_the_handler() {
    QFETCH(Kind, kind);
    Form form(kind);
    if (kind == Kind::Add)
        fill_add_form(form);
    // A first success, so that the end of the test can show whether the exception cancels it.
    run_script(form, {QStringLiteral("test:ok")});
    form.test_button()->click();
    form.tester.release_error(std::make_exception_ptr(std::invalid_argument("port is not a whole number")));
    // The exception crosses from the send's outcome to the handler through the event loop, so its
    // arrival is waited for.
    QTRY_COMPARE(unexpected_.size(), 1);
    QCOMPARE(describe_exception(unexpected_.first()).message, QStringLiteral("port is not a whole number"));
    QVERIFY(form.test_button()->isEnabled());
    QVERIFY(form.ok_button()->isEnabled());
    // An exception is neither a success nor a failure of the account, so the status line keeps its
    // last text; the buttons, though, must work again or the form would be stuck.
    QCOMPARE(form.status(), QStringLiteral("Sending test email..."));
    QVERIFY(!open_box());
    // The earlier success still holds.
    run_script(form, {QStringLiteral("ok")});
    if (kind == Kind::Add)
        QVERIFY(form.added);
    else
        QVERIFY(form.edited && form.edited->retested_ok);
}

void TestAccountDialogs::a_vault_refusal_returns_nothing_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("vault");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("box_text");
    const QString refusal = QStringLiteral("Could not save to the credential vault (fake refusal)");
    // The box has to say both that the test worked and that the account was not added, followed by
    // the vault's own reason.
    QTest::newRow("add, refused") << Kind::Add << QStringLiteral("refusing") << false
                                  << QStringLiteral(
                                         "The test email worked, but the password couldn't be saved to "
                                         "the %1, so this account was NOT added:\n")
                                             .arg(credential_vault_name()) +
                                         refusal;
    // The edit form leaves the vault to the controller, which writes it only once it applies the edit.
    QTest::newRow("edit, refusing vault untouched by the form")
        << Kind::Edit << QStringLiteral("refusing") << true << QString();
    // A system with no vault is treated differently from a vault that refuses: the account is
    // added even though its password is stored nowhere.
    QTest::newRow("add, no vault on the system")
        << Kind::Add << QStringLiteral("unavailable") << true << QString();
    QTest::newRow("edit, no vault on the system")
        << Kind::Edit << QStringLiteral("unavailable") << true << QString();
}

void TestAccountDialogs::a_vault_refusal_returns_nothing() {
    QFETCH(Kind, kind);
    QFETCH(QString, vault);
    Form form(kind, {}, vault);
    if (kind == Kind::Add)
        fill_add_form(form);
    // An unusual password, so that finding it in the box text further down could not be a
    // coincidence.
    form.set(QStringLiteral("password"), QStringLiteral("pw-7x"));
    if (kind == Kind::Add)
        run_step(form, QStringLiteral("test:ok"));
    form.ok_button()->click();
    // One answer in each row. In the refused add it holds nothing, and the message box outlives
    // the form's answer, so it is looked for after the count.
    QCOMPARE(form.results, 1);
    QFETCH(bool, result);
    QCOMPARE(form.added.has_value() || form.edited.has_value(), result);
    QFETCH(QString, box_text);
    // Covers three rows: the two without a vault, and the edit form with a refusing vault, where a
    // write count of 0 shows that the form did not even try.
    if (box_text.isEmpty()) {
        // No vault on the system: nothing stored, the account still comes back.
        QVERIFY(!open_box());
        QCOMPARE(form.vault.write_count(), 0);
        return;
    }
    QMessageBox* box = open_box();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Couldn't save password"));
    // Just the start is compared, which already includes the refusal.
    QVERIFY2(box->text().startsWith(box_text), qPrintable(box->text()));
    QVERIFY(!box->text().contains(QLatin1String("pw-7x")));
#ifdef Q_OS_WIN
    QVERIFY(box->text().contains(QLatin1String("Windows credential vault")));
#else
    QVERIFY(box->text().contains(QLatin1String("system credential vault")));
#endif
}

void TestAccountDialogs::sending_rule_refusals_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("steps"); // the add form is filled in and tested first
    QTest::addColumn<QString>("box_text");
    QTest::addColumn<QString>("focus"); // the field the focus is on once refused
    // Each refusal tells the user how to get out of it, so the texts are compared whole like the
    // other boxes.
    const QString same = QStringLiteral(
        "From and To can't be the same time -- turn off \"Only send between\" to send all day.");
    const QString unknown = QStringLiteral(
        "\"Mars/Olympus\" isn't a time zone this computer knows -- pick one from the list, or leave it "
        "empty for this computer's time zone.");
    // clang-format off
    QTest::newRow("add: no send day") << Kind::Add << L({"days=", "ok>Invalid value"}) << QStringLiteral("Choose at least one send day.") << QStringLiteral("sendDayMon");
    QTest::newRow("edit: no send day") << Kind::Edit << L({"days=", "ok>Invalid value"}) << QStringLiteral("Choose at least one send day.") << QStringLiteral("sendDayMon");
    QTest::newRow("add: From equal to To") << Kind::Add << L({"window=08:30-08:30", "ok>Invalid value"}) << same << QStringLiteral("windowFromEdit");
    QTest::newRow("edit: From equal to To") << Kind::Edit << L({"window=08:30-08:30", "ok>Invalid value"}) << same << QStringLiteral("windowFromEdit");
    // The zone is typed with blanks around it, and the box quotes it without them.
    QTest::newRow("add: unknown zone") << Kind::Add << L({"zone= Mars/Olympus ", "ok>Invalid value"}) << unknown << QStringLiteral("timeZoneCombo");
    QTest::newRow("edit: unknown zone") << Kind::Edit << L({"zone=Mars/Olympus", "ok>Invalid value"}) << unknown << QStringLiteral("timeZoneCombo");
    // Days, window and zone are all wrong here, and the box speaks of the days: that rule is
    // checked before the other two.
    QTest::newRow("edit: days before the window") << Kind::Edit << L({"zone=Mars/Olympus", "window=10:00-10:00", "days=", "ok>Invalid value"}) << QStringLiteral("Choose at least one send day.") << QStringLiteral("sendDayMon");
    // The numbers are checked before the sending rules. The empty focus column means that the
    // focus is not looked at for this row.
    QTest::newRow("edit: pacing before the rules") << Kind::Edit << L({"days=", "cap=0", "ok>Invalid value"}) << OUT_OF_RANGE << QString();
    // clang-format on
}

void TestAccountDialogs::sending_rule_refusals() {
    QFETCH(Kind, kind);
    QFETCH(QStringList, steps);
    Form form(kind);
    // The focus is checked further down, so the window has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(form.dialog));
    if (kind == Kind::Add) {
        fill_add_form(form);
        // The add form would otherwise stop at "Test email required" and never reach the sending
        // rules.
        steps.prepend(QStringLiteral("test:ok"));
    }
    run_script(form, steps);
    if (QTest::currentTestFailed())
        return;
    QFETCH(QString, box_text);
    QCOMPARE(form.last_box_text, box_text);
    QFETCH(QString, focus);
    if (!focus.isEmpty())
        QCOMPARE(form.dialog->focusWidget()->objectName(), focus);
    // Put right, the same form is taken.
    run_script(form, {QStringLiteral("days=mon"), QStringLiteral("window=off"), QStringLiteral("zone="),
                      QStringLiteral("cap=3"), QStringLiteral("ok")});
}

void TestAccountDialogs::sending_rules_come_back_as_shown_data() {
    both_forms();
}

void TestAccountDialogs::sending_rules_come_back_as_shown() {
    QFETCH(Kind, kind);
    Form form(kind);
    // The days are named with Sunday first, but expected back in week order from Monday. The
    // window runs over midnight, so an end earlier than its start has to be accepted.
    QStringList steps{QStringLiteral("days=sun,mon,tue,wed,thu"), QStringLiteral("window=22:00-06:00"),
                      QStringLiteral("zone=America/New_York"), QStringLiteral("jitter=45"),
                      QStringLiteral("ok")};
    if (kind == Kind::Add) {
        fill_add_form(form);
        steps.prepend(QStringLiteral("test:ok"));
    }
    run_script(form, steps);
    if (QTest::currentTestFailed())
        return;
    const SendWindowFields expected{L({"mon", "tue", "wed", "thu", "sun"}), QStringLiteral("22:00"),
                                    QStringLiteral("06:00"), QStringLiteral("America/New_York")};
    if (kind == Kind::Edit) {
        QVERIFY(form.edited);
        // The fields are the days, the start, the end and the zone, compared in one go.
        QVERIFY(form.edited->send_window == expected);
        QVERIFY(form.edited->send_window_edited);
        QCOMPARE(form.edited->interval_jitter_minutes, 45);
        // Rules alone change no server setting.
        QVERIFY(!form.edited->settings_changed);
        return;
    }
    QVERIFY(form.added);
    const auto& record = form.added->record();
    QCOMPARE(record.at("send_days"), nlohmann::ordered_json::parse(R"(["mon", "tue", "wed", "thu", "sun"])"));
    QCOMPARE(record.at("send_window_start"), nlohmann::ordered_json("22:00"));
    QCOMPARE(record.at("send_window_end"), nlohmann::ordered_json("06:00"));
    QCOMPARE(record.at("time_zone"), nlohmann::ordered_json("America/New_York"));
    QCOMPARE(record.at("interval_jitter_minutes"), nlohmann::ordered_json(45));
    // The program's own reader has to get a usable window out of the record, which ties what the
    // form writes to what is read later.
    QVERIFY(read_send_window(record).window);
}

void TestAccountDialogs::edit_form_starts_from_the_stored_rules_data() {
    QTest::addColumn<QString>("rules");    // JSON merged into the stored account
    QTest::addColumn<QStringList>("days"); // checked, by label
    QTest::addColumn<QString>("window");   // "off" or "From-To"
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("jitter");
    QTest::addColumn<QString>("note"); // the unreadable-window line, when shown
    const QStringList all = L({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"});
    // clang-format off
    QTest::newRow("none stored") << QStringLiteral("{}") << all << QStringLiteral("off") << QString() << 0 << QString();
    // Tolerated spellings are shown in canonical form: "WED" and " mon" tick their boxes, and
    // "9:00" appears as 09:00.
    QTest::newRow("hand-edited but readable") << QStringLiteral(R"({"send_days": ["WED", " mon"], "send_window_start": "9:00", "send_window_end": "17:30", "time_zone": "Europe/Berlin", "interval_jitter_minutes": 30})") << L({"Mon", "Wed"}) << QStringLiteral("09:00-17:30") << QStringLiteral("Europe/Berlin") << 30 << QString();
    // "9.00" is no time, so From falls back to its usual 09:00 while the readable end, 12:00, is
    // kept. Here the note is the sole sign that the start was not read.
    QTest::newRow("unreadable start") << QStringLiteral(R"({"send_days": ["sat", "sun"], "send_window_start": "9.00", "send_window_end": "12:00"})") << L({"Sat", "Sun"}) << QStringLiteral("09:00-12:00") << QString() << 0
        << QStringLiteral("The saved send window can't be read (send_window_start \"9.00\" is not a time as HH:MM), so this account does not send. Change its send days, window or time zone here to replace it.");
    // The readable day is still ticked and the unknown zone is shown as stored, so the user can
    // see and change it. The note names just the first problem, the day.
    QTest::newRow("unknown day and zone") << QStringLiteral(R"({"send_days": ["mon", "funday"], "time_zone": "Nowhere/Else"})") << L({"Mon"}) << QStringLiteral("off") << QStringLiteral("Nowhere/Else") << 0
        << QStringLiteral("The saved send window can't be read (send_days has \"funday\", which is not one of mon, tue, wed, thu, fri, sat, sun), so this account does not send. Change its send days, window or time zone here to replace it.");
    // clang-format on
}

void TestAccountDialogs::edit_form_starts_from_the_stored_rules() {
    QFETCH(QString, rules);
    SendingAccount account = stored_account();
    // The rules are merged straight into the record, past the account's setters, so text that a
    // setter might refuse or tidy gets to the form.
    account.record().update(nlohmann::ordered_json::parse(rules.toStdString()));
    FakeVault vault;
    FakeTestSender tester;
    FakeImapLoginTester imap_tester;
    auto* form = new EditAccountDialog(nullptr, {account, {}}, {vault, tester, imap_tester});
    // This form is not opened and does not answer, so it does not delete itself and needs an
    // owner. Declared after the fakes, it is destroyed before them.
    std::unique_ptr<EditAccountDialog> owner(form);
    QFETCH(QStringList, days);
    QStringList checked;
    for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
        if (form->findChild<QCheckBox*>(QStringLiteral("sendDay") + QLatin1String(day))->isChecked())
            checked << QLatin1String(day);
    }
    QCOMPARE(checked, days);
    QFETCH(QString, window);
    auto* limited = form->findChild<QCheckBox*>(QStringLiteral("sendWindowCheck"));
    auto* from = form->findChild<QTimeEdit*>(QStringLiteral("windowFromEdit"));
    auto* to = form->findChild<QTimeEdit*>(QStringLiteral("windowToEdit"));
    QCOMPARE(limited->isChecked(), window != QLatin1String("off"));
    // The two times can be changed just while the window box is ticked. Turning it on below must
    // enable them without reopening the form.
    QCOMPARE(from->isEnabled(), limited->isChecked());
    QCOMPARE(to->isEnabled(), limited->isChecked());
    if (window == QLatin1String("off")) {
        // All day; turning the box on offers the usual office hours.
        QCOMPARE(from->text() + u'-' + to->text(), QStringLiteral("09:00-17:00"));
        limited->setChecked(true);
        QVERIFY(from->isEnabled() && to->isEnabled());
    } else {
        QCOMPARE(from->text() + u'-' + to->text(), window);
    }
    QFETCH(QString, zone);
    auto* zones = form->findChild<QComboBox*>(QStringLiteral("timeZoneCombo"));
    QCOMPARE(zones->currentText(), zone);
    // Editable, so that a zone missing from the list can still be shown and typed; OK then checks
    // it.
    QVERIFY(zones->isEditable());
    QCOMPARE(zones->lineEdit()->placeholderText(), QStringLiteral("This computer's time zone"));
    QVERIFY(zones->findText(QStringLiteral("Asia/Tokyo")) >= 0);
    QFETCH(int, jitter);
    QCOMPARE(form->findChild<QSpinBox*>(QStringLiteral("jitterEntry"))->value(), jitter);
    QFETCH(QString, note);
    auto* line = form->findChild<QLabel*>(QStringLiteral("unreadableWindowNote"));
    // The note label exists just when something could not be read, so a missing label counts as an
    // empty note.
    QCOMPARE(line ? line->text() : QString(), note);
}

void TestAccountDialogs::number_fields_report_the_number_they_show_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    // An invalid variant means that the field reports no number, which is different from reporting
    // 0.
    QTest::addColumn<QVariant>("reported"); // invalid: no value
    QTest::newRow("whole number") << u"portEntry"_s << u"587"_s << QVariant(587.0);
    QTest::newRow("decimal interval") << u"intervalEntry"_s << u"2.25"_s << QVariant(2.25);
    QTest::newRow("spaces around") << u"dailyCapEntry"_s << u" 7 "_s << QVariant(7.0);
    QTest::newRow("words") << u"dailyCapEntry"_s << u"a few"_s << QVariant();
    QTest::newRow("empty") << u"staggerEntry"_s << u""_s << QVariant();
    // A whole-number field does not round 2.5; it reports nothing, just as it does for words.
    QTest::newRow("decimal in a whole-number field") << u"staggerEntry"_s << u"2.5"_s << QVariant();
}

void TestAccountDialogs::number_fields_report_the_number_they_show() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QVariant, reported);
    Form form(Kind::Add);
    auto* entry = form.child<NumberEntry>(qPrintable(field));
    entry->set_text(typed);
    // The value interface is what a screen reader asks for a number. It has to follow the typed
    // text, including text that is no number at all.
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(entry)->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue(), reported);

    // A value set by assistive technology is shown as the field shows its own.
    value->setCurrentValue(12);
    // The interval field writes whole values with a decimal, "12.0", and the other fields write
    // "12". The value read back is a floating-point 12 in both cases.
    QCOMPARE(entry->text(), field == u"intervalEntry"_s ? u"12.0"_s : u"12"_s);
    QCOMPARE(value->currentValue(), QVariant(12.0));
}

void TestAccountDialogs::every_control_is_named_and_tabbed_top_to_bottom_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("first_focus");
    // The part of the order that both forms share. The add form puts the address and the host in
    // front of it, the edit form just the host.
    const QStringList rest =
        L({"portEntry",       "imapHostEntry",  "imapPortEntry", "passwordEntry", "showPassword",
           "dailyCapEntry",   "intervalEntry",  "staggerEntry",  "sendDayMon",    "sendDayTue",
           "sendDayWed",      "sendDayThu",     "sendDayFri",    "sendDaySat",    "sendDaySun",
           "sendWindowCheck", "windowFromEdit", "windowToEdit",  "timeZoneCombo", "jitterEntry",
           "testButton",      "imapTestButton", "campaignCombo"});
    QTest::newRow("add") << Kind::Add << L({"emailEntry", "hostEntry"}) + rest
                         << QStringLiteral("emailEntry");
    QStringList edit_rest = rest;
    // The edit form has one more field, placed right before the test button. Inserting it by name
    // keeps the shared list free of special cases.
    edit_rest.insert(edit_rest.indexOf(QStringLiteral("testButton")), QStringLiteral("dkimSelectorEntry"));
    // The edit form opens with the focus on the daily cap, although the host comes earlier in the
    // tab order, so the two columns have to be checked separately.
    QTest::newRow("edit") << Kind::Edit << L({"hostEntry"}) + edit_rest << QStringLiteral("dailyCapEntry");
}

void TestAccountDialogs::imap_rows_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("stored_port"); // edit: the account reads imap.example.com at this port; 0: none
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("saved_host"); // "!": refused with the Invalid value box
    QTest::addColumn<int>("saved_port");
    for (Kind kind : {Kind::Add, Kind::Edit}) {
        const char* form = kind == Kind::Add ? "add" : "edit";
        QTest::addRow("%s: host and port", form)
            << kind << 0 << u" imap.example.com "_s << u"143"_s << u"imap.example.com"_s << 143;
        // Without a host the mailbox is not used, so the "abc" in the port field is not read and
        // cannot cause a refusal.
        QTest::addRow("%s: no host, not read", form) << kind << 0 << u" "_s << u"abc"_s << QString() << 0;
        QTest::addRow("%s: port 0", form) << kind << 0 << u"imap.example.com"_s << u"0"_s << u"!"_s << 0;
        QTest::addRow("%s: port in letters", form)
            << kind << 0 << u"imap.example.com"_s << u"imaps"_s << u"!"_s << 0;
    }
    // A null text leaves both fields untouched, so the stored host and port must come back as they
    // were. The row after it types an empty host instead, which switches the mailbox off and
    // brings the port back as 0.
    QTest::newRow("edit: stored mailbox kept")
        << Kind::Edit << 143 << QString() << QString() << u"imap.example.com"_s << 143;
    QTest::newRow("edit: host cleared, no longer read")
        << Kind::Edit << 143 << u""_s << QString() << QString() << 0;
}

// The mailbox rows are optional, call for no new test send, and refuse a port that is not one.
void TestAccountDialogs::imap_rows() {
    QFETCH(Kind, kind);
    QFETCH(int, stored_port);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, saved_host);
    QFETCH(int, saved_port);
    SendingAccount stored = stored_account();
    if (stored_port)
        stored.set_imap(u"imap.example.com"_s, stored_port);
    Form form(kind, {}, {}, stored);
    QCOMPARE(form.child<QLineEdit>("imapHostEntry")->text(), stored_port ? u"imap.example.com"_s : QString());
    // 993 is offered when no mailbox is stored; a stored port, 143 in this table, takes its place.
    QCOMPARE(form.child<NumberEntry>("imapPortEntry")->text(),
             QString::number(stored_port ? stored_port : 993));
    if (kind == Kind::Add) {
        fill_add_form(form);
        // The test comes before the mailbox rows are typed. That OK still passes shows that a
        // change of host or port there does not spoil the test.
        run_step(form, u"test:ok"_s);
    }
    // A null text leaves the field as the form showed it.
    if (!host.isNull())
        form.set(u"imap_host"_s, host);
    if (!port.isNull())
        form.set(u"imap_port"_s, port);
    // The exclamation mark in the table stands for a refusal. No account comes back then, so the
    // checks below would have nothing to read.
    if (saved_host == u"!") {
        run_step(form, u"ok>Invalid value"_s);
        QCOMPARE(form.last_box_text, u"IMAP port must be a number between 1 and 65535."_s);
        return;
    }
    run_step(form, u"ok"_s);
    if (kind == Kind::Add) {
        QVERIFY(form.added);
        QCOMPARE(form.added->imap_host(), saved_host);
        QCOMPARE(form.added->imap_port(), saved_port);
        // An account without a mailbox has no such key in its record, rather than an empty one.
        QCOMPARE(form.added->record().contains("imap_host"), !saved_host.isEmpty());
    } else {
        QVERIFY(form.edited);
        QCOMPARE(form.edited->imap_host, saved_host);
        QCOMPARE(form.edited->imap_port, saved_port);
        QVERIFY(!form.edited->settings_changed);
    }
}

void TestAccountDialogs::every_control_is_named_and_tabbed_top_to_bottom() {
    QFETCH(Kind, kind);
    Form form(kind);
    QVERIFY(QTest::qWaitForWindowExposed(form.dialog));
    QStringList unnamed;
    for (QWidget* widget : form.dialog->findChildren<QWidget*>()) {
        // Controls reached by Tab count here. One with a focus proxy hands the focus on, so the
        // name is asked of the proxy and not of it.
        const bool focusable = (widget->focusPolicy() & Qt::TabFocus) != 0 && !widget->focusProxy();
        if (!focusable || !widget->isVisibleTo(form.dialog))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        // The names are collected, not checked one at a time, so a single failure lists each
        // nameless control with its class.
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

    // Every label names the control it is the buddy of, without its colon; a label of a row of controls
    // ("Send days", "Send window") names the row and leads to its first control.
    int buddies = 0;
    for (QLabel* label : form.dialog->findChildren<QLabel*>()) {
        if (!label->buddy())
            continue;
        ++buddies;
        // "IMAP host:" becomes "IMAP host"; the colon is for the eye and is not part of the
        // accessible name.
        const QString text = label->text().endsWith(u':') ? label->text().chopped(1) : label->text();
        QWidget* buddy = label->buddy();
        // Qt names a combo box by its entry; the label is its caption through the relation alone.
        if (qobject_cast<QComboBox*>(buddy)) {
            QVERIFY2(labelled_by(buddy, label), qPrintable(text));
            continue;
        }
        // Either the control itself or its parent has to carry the label's text. The parent is the
        // case of a row of controls, where the first control has its own name, such as "Mon".
        QCOMPARE(accessible_name(buddy) == text ? text : accessible_name(buddy->parentWidget()), text);
    }
    // Labels without a buddy are skipped above, so a caption that lost its buddy would pass unseen
    // without this count. It has to change with each captioned row added to the forms.
    QCOMPARE(buddies, 16);
    const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (const char* day : days)
        QCOMPARE(accessible_name(
                     form.child<QCheckBox>(qPrintable(QStringLiteral("sendDay") + QLatin1String(day)))),
                 QLatin1String(day));
    QCOMPARE(accessible_name(form.child<QCheckBox>("sendWindowCheck")), QStringLiteral("Only send between"));
    QCOMPARE(accessible_name(form.child<QTimeEdit>("windowFromEdit")), QStringLiteral("From"));
    QCOMPARE(accessible_name(form.child<QTimeEdit>("windowToEdit")), QStringLiteral("To"));
    QCOMPARE(accessible_name(form.child<QSpinBox>("jitterEntry")),
             QStringLiteral("Interval jitter (minutes)"));
    QCOMPARE(accessible_name(form.test_button()), form.test_button()->text());
    QCOMPARE(accessible_name(form.child<QPushButton>("imapTestButton")), QStringLiteral("Test IMAP login"));
    QCOMPARE(accessible_name(form.child<QCheckBox>("showPassword")), QStringLiteral("Show"));
    QCOMPARE(accessible_name(form.ok_button()), QStringLiteral("OK"));
    QCOMPARE(accessible_name(form.child<QLineEdit>("imapHostEntry")), QStringLiteral("IMAP host"));
    QCOMPARE(accessible_name(form.child<NumberEntry>("imapPortEntry")), QStringLiteral("IMAP port"));

    QFETCH(QStringList, order);
    order << QStringLiteral("ok") << QStringLiteral("cancel");
    // The two standard buttons get names of their own here so that they can stand in the list of
    // names like the other controls.
    form.ok_button()->setObjectName(QStringLiteral("ok"));
    form.child<QDialogButtonBox>("buttons")
        ->button(QDialogButtonBox::Cancel)
        ->setObjectName(QStringLiteral("cancel"));
    QStringList seen;
    QWidget* first = form.dialog->findChild<QWidget*>(order.first());
    QWidget* step = first;
    // The focus chain is a ring, so the walk ends when it is back at its start. Widgets that are
    // not in the list are passed over, and so are repeated names; disabled controls such as the
    // window times still belong to the chain.
    do {
        if (order.contains(step->objectName()) && !seen.contains(step->objectName()))
            seen << step->objectName();
        step = step->nextInFocusChain();
    } while (step != first);
    QCOMPARE(seen, order);
    QFETCH(QString, first_focus);
    QCOMPARE(form.dialog->focusWidget()->objectName(), first_focus);
}

void TestAccountDialogs::real_test_send_against_the_scripted_server_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("login refused") << false;
}

void TestAccountDialogs::real_test_send_against_the_scripted_server() {
    TestCa* ca = TestCa::shared();
    QVERIFY(ca);
    ca->trust();
    FakeSmtpServer::Script script;
    script.certificate = ca->serverCertificate();
    script.key = ca->serverKey();
    QFETCH(bool, accept);
    // The server turns down the login itself, so the connection and its encryption still have to
    // work in this row.
    if (!accept)
        script.actions[FakeSmtpServer::Step::Auth] =
            FakeSmtpServer::reply("535 5.7.8 Authentication credentials invalid");
    FakeSmtpServer server(script);
    QVERIFY2(server.listening(), qPrintable(server.listenError()));

    FakeVault vault;
    // The real sender in place of the fake: the conversation with the server runs on a thread, and
    // its outcome comes back to the form.
    ThreadTestSender tester;
    FakeImapLoginTester imap_tester;
    std::optional<SendingAccount> added;
    auto* form = new AddAccountDialog(nullptr, {}, {vault, tester, imap_tester});
    QPointer<AddAccountDialog> guard(form);
    connect(form, &AddAccountDialog::finished_with_account, form,
            [&added](std::optional<SendingAccount> account) { added = account; });
    form->open();
    form->findChild<QLineEdit*>(QStringLiteral("emailEntry"))->setText(ALICE);
    form->findChild<QLineEdit*>(QStringLiteral("hostEntry"))->setText(QStringLiteral("127.0.0.1"));
    // The server's port differs from run to run and is given as text, just as a user would type
    // it.
    form->findChild<NumberEntry*>(QStringLiteral("portEntry"))->set_text(server.portText());
    form->findChild<QLineEdit*>(QStringLiteral("passwordEntry"))->setText(QStringLiteral("app-pw"));
    // The event loop keeps turning while the conversation runs on its own thread.
    int ticks = 0;
    // Counts turns of the event loop. If the send blocked the form's thread, the timer could not
    // fire and the count would still be 0 when the status changes.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    form->findChild<QPushButton*>(QStringLiteral("testButton"))->click();
    auto* status = form->findChild<QLabel*>(QStringLiteral("testStatus"));
    QCOMPARE(status->text(), QStringLiteral("Sending test email..."));
    QTRY_VERIFY_WITH_TIMEOUT(status->text() != QLatin1String("Sending test email..."), 20000);
    QVERIFY(ticks > 0);
    const FakeSmtpServer::Record record = server.finish();
    QCOMPARE(record.auth_user, QByteArray("alice@example.com"));
    QCOMPARE(record.auth_password, QByteArray("app-pw"));
    // The password must have gone over the encrypted line, not merely have arrived.
    QVERIFY(record.auth_over_tls);
    if (!accept) {
        QVERIFY2(status->text().startsWith(
                     QStringLiteral("\u2717 Test failed: Login rejected by the mail server.")),
                 qPrintable(status->text()));
        // The message has to hold both the program's explanation and the server's own answer,
        // since the second one is what a provider's help can be searched for.
        QVERIFY(status->text().contains(QLatin1String("535 5.7.8 Authentication credentials invalid")));
        // After the failed test the form is still open and has not answered, so it does not delete
        // itself as it does in the accepted row.
        delete form;
        return;
    }
    QCOMPARE(status->text(),
             QStringLiteral("\u2713 Test email sent to alice@example.com -- check your inbox to "
                            "confirm, then click OK."));
    QCOMPARE(record.rcpt_to, QByteArrayList{"alice@example.com"});
    QVERIFY(record.data.contains("Subject: Corvane Zizedide Zorodi -- test email"));
    form->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
    QVERIFY(added);
    QCOMPARE(added->port(), static_cast<int>(server.port()));
    QCOMPARE(vault.stored(ALICE).value_or(QString()), QStringLiteral("app-pw"));
    QTRY_VERIFY(!guard);
}

// Sends started one after another must all be answered, and a send that throws must come back as
// an outcome with its error, not as an exception out of send_test().
void TestAccountDialogs::thread_sender_runs_sends_side_by_side_and_reports_throws() {
    TestCa* ca = TestCa::shared();
    QVERIFY(ca);
    ca->trust();
    FakeSmtpServer::Script script;
    script.certificate = ca->serverCertificate();
    script.key = ca->serverKey();
    // A server for each send, so that the three conversations can overlap without sharing a
    // connection or a record.
    std::vector<std::unique_ptr<FakeSmtpServer>> servers;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<FakeSmtpServer>(script));
        QVERIFY(servers.back()->listening());
    }
    ThreadTestSender tester;
    FakeImapLoginTester imap_tester;
    QList<TestSendOutcome> outcomes;
    // True while the sends are being started. An outcome delivered from within send_test() would
    // find it still true and fail, which holds the sender to answering later through the event
    // loop.
    bool inside = true;
    auto request_for = [](const QString& port) {
        smtp_zorodi::SendRequest request;
        request.host = QStringLiteral("127.0.0.1");
        request.port = port;
        request.username = request.from_addr = request.to_addr = ALICE;
        request.password = QStringLiteral("pw");
        request.subject = QStringLiteral("s");
        request.body = QStringLiteral("b");
        return request;
    };
    for (const auto& server : servers) {
        // The lambdas refer to local variables, so the test must not go on to its end before the
        // four outcomes have arrived.
        tester.send_test(request_for(server->portText()), [&](TestSendOutcome outcome) {
            QVERIFY(!inside);
            outcomes.append(outcome);
        });
    }
    tester.send_test(request_for(QStringLiteral("not-a-port")), [&](TestSendOutcome outcome) {
        QVERIFY(!inside);
        outcomes.append(outcome);
    });
    inside = false;
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 4, 30000);
    // Success and error are counted separately, as the outcomes may arrive in a different order
    // from the sends.
    int ok = 0;
    int thrown = 0;
    for (const TestSendOutcome& outcome : outcomes) {
        ok += outcome.ok ? 1 : 0;
        thrown += outcome.error ? 1 : 0;
    }
    QCOMPARE(ok, 3);
    QCOMPARE(thrown, 1);
    // Each server must have received a complete mail; three successes reported by the sender alone
    // would not show that.
    for (const auto& server : servers)
        QVERIFY(server->finish().data_complete);
    // A thread may still be finishing when its outcome arrives, so the count is waited for.
    // Threads left over would outlive the sender.
    QTRY_COMPARE(tester.running_threads(), 0);
}

// The line that both forms show before a login test, and that a refused test has to leave as it
// is.
const QString IMAP_NOT_TESTED = u"IMAP login not tested yet -- optional."_s;

void TestAccountDialogs::imap_login_test_data() {
    QTest::addColumn<Kind>("kind");
    // The null text matters for the edit form: nothing is typed there, and the login has to take
    // "old-pw" from the vault.
    QTest::addColumn<QString>("typed");    // the password typed into the form; null: none typed
    QTest::addColumn<QString>("password"); // the one the login is tried with
    QTest::addColumn<bool>("works");
    QTest::newRow("add: the typed password, login works") << Kind::Add << u"pw"_s << u"pw"_s << true;
    QTest::newRow("add: login refused") << Kind::Add << u"pw"_s << u"pw"_s << false;
    QTest::newRow("edit: none typed, the stored one") << Kind::Edit << QString() << u"old-pw"_s << true;
    QTest::newRow("edit: a new one typed, login refused")
        << Kind::Edit << u"new-pw"_s << u"new-pw"_s << false;
}

// The login runs in the background with the form's values, holds nothing else of the form while it runs,
// and counts for nothing of the test send.
void TestAccountDialogs::imap_login_test() {
    QFETCH(Kind, kind);
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(bool, works);
    Form form(kind);
    if (kind == Kind::Add)
        fill_add_form(form);
    if (!typed.isNull())
        form.set(u"password"_s, typed);
    // The blanks around the host must be gone from the request further down.
    form.set(u"imap_host"_s, u" imap.example.com "_s);
    form.set(u"imap_port"_s, u"143"_s);
    auto* button = form.child<QPushButton>("imapTestButton");
    auto* status = form.child<QLabel>("imapTestStatus");
    QCOMPARE(status->text(), IMAP_NOT_TESTED);

    button->click();
    QCOMPARE(status->text(), u"Testing IMAP login..."_s);
    QVERIFY(!button->isEnabled());
    // Unlike a running test send, a running login test blocks neither the other test nor OK,
    // because the mailbox is optional. Just its own button is disabled, so the second click adds
    // no request.
    QVERIFY(form.test_button()->isEnabled());
    QVERIFY(form.ok_button()->isEnabled());
    button->click();
    QCOMPARE(form.imap_tester.requests().size(), 1);
    const imap_zorodi::ImapAccount asked = form.imap_tester.requests().first();
    QCOMPARE(asked.host, u"imap.example.com"_s);
    QCOMPARE(asked.port, quint16(143));
    QCOMPARE(asked.username, ALICE);
    QCOMPARE(asked.password, password);
    // The login test must not send a mail as a side effect.
    QCOMPARE(form.tester.requests().size(), 0);

    if (works) {
        form.imap_tester.release_ok();
        QTRY_COMPARE(status->text(),
                     u"\u2713 IMAP login to imap.example.com worked -- replies and bounces will be "
                     u"read from INBOX."_s);
    } else {
        const QString refused =
            u"Login rejected by the mail server. Double-check the username/password -- some "
            u"providers (Gmail, Microsoft 365, Zoho) require a separate 'app password' instead "
            u"of your normal account password. Server said: NO [AUTHENTICATIONFAILED] "
            u"Authentication failed."_s;
        form.imap_tester.release_failure(imap_zorodi::ImapFailure::LoginRefused, refused);
        QTRY_COMPARE(status->text(), u"\u2717 IMAP login failed: "_s + refused);
    }
    QVERIFY(button->isEnabled());
    // The mail test's status line still has its opening text, whichever way the login ended.
    QCOMPARE(form.status(), kind == Kind::Add
                                ? u"Not tested yet -- required before this account can be added."_s
                                : u"Not retested yet. Recommended whenever you change host, port, "
                                  u"or password."_s);
    // A login that worked cannot replace the required test mail: the add form still refuses OK,
    // and the edit form comes back without a successful retest.
    if (kind == Kind::Add) {
        run_step(form, u"ok>Test email required"_s);
    } else {
        run_step(form, u"ok"_s);
        QVERIFY(form.edited && !form.edited->retested_ok);
    }
    QVERIFY(unexpected_.isEmpty());
}

void TestAccountDialogs::imap_login_test_refusals_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("vault_state");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString add_missing = u"Enter the email address, IMAP host, and password first."_s;
    const QString edit_missing =
        u"Enter the IMAP host, and either type a new password or make sure one is already "
        u"saved for this account, then try again."_s;
    const QString bad_port = u"IMAP port must be a number between 1 and 65535."_s;
    QTest::newRow("add: no IMAP host")
        << Kind::Add << QString() << L({"email=alice@example.com", "password=pw", "imap_host= "})
        << u"Missing info"_s << add_missing;
    // The mail host is not filled in either, yet the box asks for the IMAP host, the address and
    // the password: this test has its own list of required entries.
    QTest::newRow("add: no password")
        << Kind::Add << QString() << L({"email=alice@example.com", "imap_host=imap.example.com"})
        << u"Missing info"_s << add_missing;
    // 99999 is a number but lies above 65535. Unlike the test send, which lets 70000 through to
    // the sender, the login test checks the range at once.
    QTest::newRow("add: a port that is not one")
        << Kind::Add << QString()
        << L({"email=alice@example.com", "password=pw", "imap_host=imap.example.com", "imap_port=99999"})
        << u"Invalid port"_s << bad_port;
    QTest::newRow("edit: no IMAP host")
        << Kind::Edit << QString() << QStringList() << u"Missing info"_s << edit_missing;
    // The host is given here, so the missing password alone brings up the box.
    QTest::newRow("edit: no password typed or stored")
        << Kind::Edit << u"empty"_s << L({"imap_host=imap.example.com"}) << u"Missing info"_s << edit_missing;
    QTest::newRow("edit: port in letters")
        << Kind::Edit << QString() << L({"imap_host=imap.example.com", "imap_port=imaps"})
        << u"Invalid port"_s << bad_port;
}

void TestAccountDialogs::imap_login_test_refusals() {
    QFETCH(Kind, kind);
    QFETCH(QString, vault_state);
    QFETCH(QStringList, steps);
    Form form(kind, {}, vault_state);
    run_script(form, steps);
    form.child<QPushButton>("imapTestButton")->click();
    QFETCH(QString, title);
    QCOMPARE(form.take_box(), title);
    QFETCH(QString, text);
    QCOMPARE(form.last_box_text, text);
    // A refusal must come before the login is started, leave the status line alone and keep the
    // button usable for another try.
    QCOMPARE(form.imap_tester.requests().size(), 0);
    QCOMPARE(form.child<QLabel>("imapTestStatus")->text(), IMAP_NOT_TESTED);
    QVERIFY(form.child<QPushButton>("imapTestButton")->isEnabled());
}

void TestAccountDialogs::long_answers_are_shown_whole_data() {
    both_forms();
}

// Both status lines wrapped to several lines: no line of the form is squeezed, and the form stays within its
// screen, its rows scrolling where the screen is too short.
void TestAccountDialogs::long_answers_are_shown_whole() {
    QFETCH(Kind, kind);
    Form form(kind);
    QVERIFY(QTest::qWaitForWindowExposed(form.dialog));
    if (kind == Kind::Add)
        fill_add_form(form);
    form.set(u"imap_host"_s, u"imap.example.com"_s);
    const QString refused =
        u"Login rejected by the mail server. Double-check the username/password -- some "
        u"providers (Gmail, Microsoft 365, Zoho) require a separate 'app password' instead of "
        u"your normal account password. Server said: NO [AUTHENTICATIONFAILED] Authentication "
        u"failed."_s;
    // Both answers are made to fail with the same long text, so the two status lines grow at the
    // same time and compete for the height of the form.
    form.test_button()->click();
    form.tester.release_failure(refused);
    form.child<QPushButton>("imapTestButton")->click();
    form.imap_tester.release_failure(imap_zorodi::ImapFailure::LoginRefused, refused);
    auto* imap_status = form.child<QLabel>("imapTestStatus");
    QTRY_VERIFY(form.status().endsWith(refused) && imap_status->text().endsWith(refused));
    // A label that wraps needs a height that depends on its width; one that is lower than that is
    // cut off. The first 30 characters of each such label go into the failure message.
    auto squeezed = [&form] {
        QStringList cut;
        for (QLabel* label : form.dialog->findChildren<QLabel*>()) {
            if (label->isVisible() && label->wordWrap() &&
                label->height() < label->heightForWidth(label->width()))
                cut << label->text().left(30);
        }
        return cut;
    };
    // The layout adapts to the new texts through the event loop, so the check is repeated until it
    // settles.
    QTRY_VERIFY2(squeezed().isEmpty(), qPrintable(squeezed().join(u" | "_s)));
    // Makes sure that the text really takes more than two lines. If it fitted on one, the check
    // for squeezed labels would prove nothing.
    QVERIFY(imap_status->height() > 2 * imap_status->fontMetrics().lineSpacing());
    // The frame is measured, not just the content, so the title bar counts as well.
    QVERIFY(form.dialog->frameGeometry().height() <= form.dialog->screen()->availableGeometry().height());
}

// The edit form's login test against Debian's dovecot on loopback, with the stored password and then with a
// wrong one typed; the form keeps answering while each login runs on its own thread.
void TestAccountDialogs::real_imap_login_against_dovecot() {
    // The test needs a server program installed on the machine, and is skipped, not failed, where
    // it is missing.
    if (!DovecotServer::available())
        QSKIP("dovecot-imapd is not installed (scripts/install-deps.sh installs it)");
    TestCa* ca = TestCa::shared();
    QVERIFY(ca);
    ca->trust();
    // An accented letter and a blank, so the password's encoding and quoting are tried on a real
    // server.
    const QString stored = u"s3cr\u00e9t pass"_s;
    DovecotServer server(*ca, ALICE, stored);
    QVERIFY2(server.start(), qPrintable(server.error()));

    FakeVault vault;
    vault.put(ALICE, stored);
    FakeTestSender tester;
    ThreadImapLoginTester imap_tester;
    SendingAccount account = stored_account();
    // Not 993, so STARTTLS, as the mailbox reading would connect.
    account.set_imap(u"localhost"_s, server.starttls_port());
    auto* form = new EditAccountDialog(nullptr, {account, {}}, {vault, tester, imap_tester});
    form->open();
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    auto* button = form->findChild<QPushButton*>(u"imapTestButton"_s);
    auto* status = form->findChild<QLabel*>(u"imapTestStatus"_s);
    // Used for both logins. The count of ticks starts again at 0 each time, so the second login
    // has to leave the event loop running too. The button is enabled again when the answer is in,
    // and that is what the wait looks for.
    auto login = [&] {
        ticks = 0;
        button->click();
        QCOMPARE(status->text(), u"Testing IMAP login..."_s);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        QVERIFY(ticks > 0);
    };
    login();
    QCOMPARE(status->text(),
             u"\u2713 IMAP login to localhost worked -- replies and bounces will be read from INBOX."_s);

    // A typed password goes before the stored one, so this login fails although the right password
    // is still in the vault.
    form->findChild<QLineEdit*>(u"passwordEntry"_s)->setText(u"wrong"_s);
    login();
    QVERIFY2(status->text().startsWith(u"\u2717 IMAP login failed: Login rejected by the mail server."_s),
             qPrintable(status->text()));
    QVERIFY2(status->text().contains(u"Server said: NO"_s), qPrintable(status->text()));
    // Neither login may have marked anything in the mailbox: it was opened to be tested, not to be
    // read.
    QCOMPARE(server.flags(u"INBOX"_s), QStringList());
    // No OK or Cancel was pressed, so the form has not answered and has to be deleted by hand.
    delete form;
    QTRY_COMPARE(imap_tester.running_threads(), 0);
}

// A server that will not encrypt the line: the login is refused with its words, and no password is sent.
void TestAccountDialogs::real_imap_login_refused_by_the_scripted_server() {
    TestCa* ca = TestCa::shared();
    QVERIFY(ca);
    ca->trust();
    FakeImapServer::Script script;
    script.certificate = ca->serverCertificate();
    script.key = ca->serverKey();
    // Only the STARTTLS command gets a scripted answer here, a refusal in the server's own words,
    // which the form has to show in full.
    script.actions["STARTTLS"] = FakeImapServer::reply("{tag} NO [UNAVAILABLE] TLS is switched off here");
    FakeImapServer server(script);
    QVERIFY(server.listening());

    FakeVault vault;
    FakeTestSender tester;
    ThreadImapLoginTester imap_tester;
    auto* add = new AddAccountDialog(nullptr, {}, {vault, tester, imap_tester});
    QPointer<AddAccountDialog> guard(add);
    add->open();
    add->findChild<QLineEdit*>(u"emailEntry"_s)->setText(ALICE);
    add->findChild<QLineEdit*>(u"passwordEntry"_s)->setText(u"app-pw"_s);
    add->findChild<QLineEdit*>(u"imapHostEntry"_s)->setText(u"127.0.0.1"_s);
    // The port is the scripted server's own and not 993, so the login begins unencrypted and has
    // to ask for STARTTLS first.
    add->findChild<NumberEntry*>(u"imapPortEntry"_s)->set_text(QString::number(server.port()));
    add->findChild<QPushButton*>(u"imapTestButton"_s)->click();
    auto* status = add->findChild<QLabel*>(u"imapTestStatus"_s);
    // Waits for a change away from the busy text and not for the expected one, so a wrong answer
    // is shown by the comparison that follows instead of ending in a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(status->text() != u"Testing IMAP login..."_s, 30000);
    QCOMPARE(status->text(),
             u"\u2717 IMAP login failed: Server refused STARTTLS \u2014 NO [UNAVAILABLE] TLS is "
             u"switched off here"_s);
    const FakeImapServer::Record record = server.finish();
    // Shows that encryption was asked for. With the empty name and password below, it proves that
    // the login stopped at the refusal and did not go on in plain text.
    QVERIFY(record.commands.contains("STARTTLS"));
    QVERIFY(record.auth_user.isEmpty() && record.auth_password.isEmpty());
    delete add;
    QTRY_COMPARE(imap_tester.running_threads(), 0);
}

// These tests show widgets, so they need the full application object, unlike the tests of the
// store.
QTEST_MAIN(TestAccountDialogs)
#include "test_account_dialogs.moc"
