/*
 * Builds the form for a new sending account and takes it from a test send to a finished record.
 * The test button copies the values under test into pending_ and hands them to the background
 * sender; when the answer comes, a pass moves that copy to tested_. OK and Cancel both end in
 * done(), which on OK has validate() compare the fields with tested_ and then lets apply() store
 * the password and build the record. The IMAP login test runs beside this with a flag of its own
 * and never holds up OK. closed_ makes late answers and repeated closing harmless.
 */
#include "zizedide_zorodi/ui/accounts/add_account_dialog.h"

#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/scheduler/sending/test_email.h"
#include "zizedide_zorodi/scheduler/view/shared_texts.h"
#include "zizedide_zorodi/ui/accounts/account_form_fields.h"
#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorodi {

namespace {

const char* const NOT_TESTED = "Not tested yet -- required before this account can be added.";

} // namespace

// The member initialiser has moved request away, so the body must read request_. row is the next
// free grid row: the helpers that add several rows take it by reference and move it on, the
// single-row ones get row++.
AddAccountDialog::AddAccountDialog(QWidget* parent, AddAccountRequest request, AccountFormServices services)
    : QDialog(parent), request_(std::move(request)), services_(services) {
    setWindowTitle(QStringLiteral("Add sending account"));
    setAccessibleName(windowTitle());

    auto* grid = new QGridLayout;
    int row = 0;

    email_ = new QLineEdit(this);
    email_->setObjectName(QStringLiteral("emailEntry"));
    add_labelled_row(grid, row++, QStringLiteral("Email address:"), email_);

    host_ = new QLineEdit(this);
    host_->setObjectName(QStringLiteral("hostEntry"));
    add_labelled_row(grid, row++, QStringLiteral("SMTP host (e.g. smtp.yourdomain.com):"), host_);

    // The range bounds the arrows only. A typed number outside it stays in the field until
    // pacing_error() judges it at OK.
    port_ = new NumberEntry(1, 65535, 1, false, this);
    port_->setObjectName(QStringLiteral("portEntry"));
    port_->set_number(DEFAULT_SMTP_PORT);
    add_labelled_row(grid, row++, QStringLiteral("SMTP port:"), port_);
    add_note_row(grid, row++, QStringLiteral("(587 = STARTTLS, most common. 465 = SSL.)"));
    // No host and port 0 is the state of an account whose mailbox is not read.
    imap_ = add_imap_rows(grid, row, QString(), 0, this);

    const PasswordField password = make_password_field(this);
    password_ = password.edit;
    password_->setObjectName(QStringLiteral("passwordEntry"));
    show_password_ = password.show;
    show_password_->setObjectName(QStringLiteral("showPassword"));
    // The grid gets the container with the entry and its check box, but the label is tied to the
    // entry itself, so its name and focus go there.
    add_labelled_row(grid, row++, QStringLiteral("Password:"), password.row, password_);
    add_note_row(grid, row++,
                 QStringLiteral("Stored in your OS credential vault -- never written to a settings file."));

    daily_cap_ = new NumberEntry(1, 200, 1, false, this);
    daily_cap_->setObjectName(QStringLiteral("dailyCapEntry"));
    daily_cap_->set_number(DEFAULT_DAILY_CAP);
    add_labelled_row(grid, row++, QStringLiteral("Daily cap:"), daily_cap_);

    interval_ = new NumberEntry(0.1, 24, 0.5, true, this);
    interval_->setObjectName(QStringLiteral("intervalEntry"));
    interval_->set_number(DEFAULT_INTERVAL_HOURS);
    add_labelled_row(grid, row++, QStringLiteral("Interval between sends (hours):"), interval_);

    stagger_ = new NumberEntry(0, 1440, 5, false, this);
    stagger_->setObjectName(QStringLiteral("staggerEntry"));
    stagger_->set_number(request_.suggested_stagger);
    add_labelled_row(grid, row++, QStringLiteral("Stagger first send of day (minutes after start):"),
                     stagger_);
    add_note_row(grid, row++,
                 QStringLiteral("(0 = eligible immediately, like the other accounts before this feature)"));
    // SendingRulesRows is a plain object that only points at its controls, so the dialog's child
    // ownership does not cover it and the unique_ptr frees it.
    rules_ = std::make_unique<SendingRulesRows>(grid, row, this);
    add_note_row(grid, row++,
                 QStringLiteral("Tip: brand-new domains warm up best starting around 3-5/day,\nincreasing "
                                "gradually (e.g. +5/week) rather than starting high."));

    const TestRows test = add_test_rows(grid, row, QStringLiteral("Send test email to this address"),
                                        QString::fromUtf8(NOT_TESTED), this);
    test_button_ = test.button;
    status_ = test.status;
    imap_test_button_ = test.imap_button;
    imap_status_ = test.imap_status;

    // Entry 0 is "(any)"; apply() relies on that position to tell a lock from no lock.
    campaign_ = make_campaign_combo(request_.campaign_names, this);
    add_labelled_row(grid, row++, QStringLiteral("Campaign:"), campaign_);
    add_note_row(grid, row++,
                 QStringLiteral("\"(any)\" sends whichever campaign is active -- lock this account to one\n"
                                "campaign so it never sends another campaign's messages."));

    // Must come after the last grid row and before anything that looks up OK or Cancel through
    // buttons_, such as the tab chain below and set_testing().
    buttons_ = add_form_buttons(this, grid);
    connect(test_button_, &QPushButton::clicked, this, [this] { guarded([this] { send_test_email(); }); });
    connect(imap_test_button_, &QPushButton::clicked, this,
            [this] { guarded([this] { test_imap_login(); }); });

    // Follows the rows from top to bottom. A control added to the form has to be added here at the
    // same place, or Tab will not follow the visible order.
    set_tab_chain(QList<QWidget*>{email_, host_, port_, imap_.host, imap_.port, password_, show_password_,
                                  daily_cap_, interval_, stagger_} +
                  rules_->controls() +
                  QList<QWidget*>{test_button_, imap_test_button_, campaign_,
                                  buttons_->button(QDialogButtonBox::Ok),
                                  buttons_->button(QDialogButtonBox::Cancel)});
    email_->setFocus();
    fit_form_to_screen(this);
}

// A dialog destroyed during a test still holds the password in pending_, and one that passed a
// test holds it in tested_, so both copies are overwritten here.
AddAccountDialog::~AddAccountDialog() {
    wipe(pending_.password);
    if (tested_)
        wipe(tested_->password);
}

// Keeps the flag and the two buttons in step. Cancel stays enabled, so a slow test never traps the
// user, and the fields stay editable, which is why the tested values are kept apart from them.
void AddAccountDialog::set_testing(bool on) {
    testing_ = on;
    test_button_->setEnabled(!on);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!on);
}

void AddAccountDialog::send_test_email() {
    if (testing_ || closed_)
        return;
    // Email and host are trimmed here just as in validate() and apply(), so a stray space never
    // looks like a change. The password is taken exactly as typed, since a space can be part of
    // it.
    const QString email = email_->text().trimmed();
    const QString host = host_->text().trimmed();
    QString password = password_->text();
    if (email.isEmpty() || host.isEmpty() || password.isEmpty()) {
        wipe(password);
        open_error_box(this, QString::fromUtf8(texts::MISSING_INFO),
                       QStringLiteral("Enter the email address, SMTP host, and password first."));
        return;
    }
    const auto port = parse_whole(port_->text());
    if (!port) {
        wipe(password);
        open_error_box(this, QString::fromUtf8(form_text::INVALID_PORT_TITLE),
                       QString::fromUtf8(form_text::INVALID_PORT));
        return;
    }

    status_->setText(QString::fromUtf8(form_text::SENDING));
    set_testing(true);
    // Assigning a new Tested would only drop the old password's buffer, so it is overwritten
    // first.
    wipe(pending_.password);
    pending_ = Tested{email, host, *port, password};

    smtp_zorodi::SendRequest send = self_test_request(email, host, *port, password, TEST_EMAIL_SUBJECT, TEST_EMAIL_BODY);
    // pending_ and the request are built by now, so this local copy has done its work.
    wipe(password);
    // The dialog may be closed, or gone, by the time the answer comes; then it is dropped.
    services_.tester.send_test(std::move(send),
                               [self = QPointer<AddAccountDialog>(this)](TestSendOutcome outcome) {
                                   if (self)
                                       self->apply_outcome(std::move(outcome));
                               });
}

void AddAccountDialog::apply_outcome(TestSendOutcome outcome) {
    // Between done() and the deferred deletion the object still exists, so the QPointer in the
    // callback is not null yet and closed_ has to drop the answer.
    if (closed_ || !testing_)
        return;
    // Comes before the outcome is shown, so the buttons are usable again whatever the verdict,
    // Broken included.
    set_testing(false);
    // The message names pending_.email and not the field, because the address may have been edited
    // while the test ran.
    const TestVerdict verdict = show_test_outcome(
        outcome, status_,
        QStringLiteral("\u2713 Test email sent to %1 -- check your inbox to confirm, then click OK.")
            .arg(pending_.email));
    fit_form_to_screen(this);
    // Broken says nothing about the values: after an earlier pass, test_passed_ stays true and
    // tested_ still holds what passed. A Failed verdict clears test_passed_ but leaves tested_ in
    // place, so validate() has to look at both.
    if (verdict != TestVerdict::Broken)
        test_passed_ = verdict == TestVerdict::Passed;
    if (verdict == TestVerdict::Passed) {
        if (tested_)
            wipe(tested_->password);
        tested_ = pending_;
    }
    // After a pass, tested_ shares this string's buffer. wipe() leaves a shared buffer alone, so
    // tested_ keeps its password; after any other verdict this is where the copy ends.
    wipe(pending_.password);
}

// Logs in with the account's email address and password at the IMAP host. Nothing is recorded for
// validate(), so unlike the test send it needs no copy of the values; only the host travels with
// the callback, so the status line names the host that was tested even if the field has changed.
void AddAccountDialog::test_imap_login() {
    if (imap_testing_ || closed_)
        return;
    const QString email = email_->text().trimmed();
    const QString host = imap_host_of(imap_);
    QString password = password_->text();
    if (email.isEmpty() || host.isEmpty() || password.isEmpty()) {
        wipe(password);
        open_error_box(this, QString::fromUtf8(texts::MISSING_INFO),
                       QStringLiteral("Enter the email address, IMAP host, and password first."));
        return;
    }
    // The cast to quint16 below relies on this giving a value only for a real port.
    const std::optional<int> port = imap_port_typed(imap_);
    if (!port) {
        wipe(password);
        open_error_box(this, QString::fromUtf8(form_text::INVALID_PORT_TITLE),
                       QString::fromUtf8(form_text::INVALID_IMAP_PORT));
        return;
    }
    imap_status_->setText(QString::fromUtf8(form_text::IMAP_TESTING));
    set_imap_testing(true);
    imap_zorodi::ImapAccount account{host, static_cast<quint16>(*port), email, password};
    wipe(password);
    // The dialog may be closed, or gone, by the time the answer comes; then it is dropped.
    services_.imap_tester.test_login(
        std::move(account), [self = QPointer<AddAccountDialog>(this), host](ImapLoginOutcome outcome) {
            if (self)
                self->apply_imap_outcome(outcome, host);
        });
}

// Leaves OK alone, unlike set_testing(): this test is optional and done() does not wait for it.
void AddAccountDialog::set_imap_testing(bool on) {
    imap_testing_ = on;
    imap_test_button_->setEnabled(!on);
}

void AddAccountDialog::apply_imap_outcome(const ImapLoginOutcome& outcome, const QString& host) {
    if (closed_ || !imap_testing_)
        return;
    set_imap_testing(false);
    show_imap_outcome(outcome, imap_status_, host);
    fit_form_to_screen(this);
}

// Stops at the first check that fails, so one box at most is shown. apply() reads the number
// fields without checking them and depends on this having returned true.
bool AddAccountDialog::validate() {
    if (!test_passed_) {
        open_error_box(
            this, QStringLiteral("Test email required"),
            QStringLiteral("Send a successful test email to yourself first -- this confirms the account "
                           "actually works before Corvane Zizedide Zorodi will use it for real sending."));
        return false;
    }
    const QString email = email_->text().trimmed();
    QString password = password_->text();
    // The port is compared as a number, so 587 with a space before it still matches a tested 587,
    // while 465 does not. Text that is no longer a number gives no port and so ends in the retest
    // box, not the number one.
    const auto port = parse_whole(port_->text());
    const bool same = tested_ && email == tested_->email && host_->text().trimmed() == tested_->host &&
                      port && *port == tested_->port && password == tested_->password;
    wipe(password);
    if (!same) {
        open_error_box(
            this, QStringLiteral("Retest required"),
            QStringLiteral("The email, host, port, or password changed since the last successful test -- "
                           "send a new test email with the CURRENT values before adding this account."));
        return false;
    }
    // existing_addresses holds lower-case entries, so the typed address must be lowered too or a
    // capital letter would let a duplicate through.
    const QString lower = email.toLower();
    if (request_.existing_addresses.contains(lower)) {
        open_error_box(
            this, QStringLiteral("Already added"),
            QStringLiteral("%1 is already a sending account -- edit the existing one instead of adding it "
                           "again.")
                .arg(lower));
        return false;
    }
    if (const auto error =
            pacing_error(daily_cap_->text(), interval_->text(), stagger_->text(), port_->text())) {
        open_error_box(this, QString::fromUtf8(form_text::INVALID_VALUE_TITLE), *error);
        return false;
    }
    if (const auto error = imap_error(imap_)) {
        open_error_box(this, QString::fromUtf8(form_text::INVALID_VALUE_TITLE), *error);
        return false;
    }
    // Comes last and shows its own box, so no further message is needed here.
    return rules_->validate(this);
}

// Called by done() once the form is closed. An empty result means no account is added.
std::optional<SendingAccount> AddAccountDialog::apply() {
    const QString email = email_->text().trimmed();
    const QString host = host_->text().trimmed();
    QString password = password_->text();
    // After validate() these fields equal a tested set, and send_test_email() takes no empty
    // values, so this is only a backstop.
    if (email.isEmpty() || host.isEmpty()) {
        wipe(password);
        return std::nullopt;
    }
    if (!password.isEmpty() && services_.vault.available()) {
        QString error;
        // The password goes in first, under the trimmed address, so a refusal leaves no half-made
        // account behind.
        const bool stored = services_.vault.set(email, password, &error);
        wipe(password);
        if (!stored) {
            // The form is already closed; the box goes over whatever it was opened from.
            open_error_box(
                parentWidget(), QString::fromUtf8(form_text::VAULT_FAILED_TITLE),
                QStringLiteral("The test email worked, but the password couldn't be saved to the %1, so "
                               "this account was NOT added:\n%2\n\nTry adding it again, or check that the "
                               "%1 is installed and working.")
                    .arg(credential_vault_name(), error));
            return std::nullopt;
        }
    }
    wipe(password);

    SendingAccount account;
    account.set_email(email);
    account.set_host(host);
    // This and the number reads below dereference without a check because pacing_error() has
    // already accepted the same texts.
    account.set_port(*parse_whole(port_->text()));
    account.set_daily_cap(*parse_whole(daily_cap_->text()));
    account.set_interval_hours(*parse_decimal(interval_->text()));
    account.set_stagger_minutes(*parse_whole(stagger_->text()));
    account.set_enabled(true);
    account.set_sent_today(0);
    account.set_last_reset_date(QString());
    account.set_last_send_time(QString());
    account.set_day_reset_time(QString());
    // Holds because validate() let through only values equal to those of a passed test.
    account.set_verified(true);
    // "(any)" at index 0 is stored as an empty string, which means no lock.
    account.set_campaign(campaign_->currentIndex() > 0 ? campaign_->currentText() : QString());
    account.normalize();
    write_send_window(account.record(), rules_->window());
    write_interval_jitter(account, rules_->jitter_minutes());
    account.set_imap(imap_host_of(imap_), imap_port_of(imap_));
    return account;
}

// QDialog's accept() and reject() both end here, so this one place can refuse to close: returning
// before QDialog::done() leaves the form open with its contents.
void AddAccountDialog::done(int result) {
    if (closed_)
        return;
    // testing_ is checked although OK is disabled then, as accept() can also be called without the
    // button. Cancel skips both checks.
    if (result == QDialog::Accepted && (testing_ || !validate()))
        return;
    // Set before QDialog::done(), whose signals could lead back into this method.
    closed_ = true;
    QDialog::done(result);
    std::optional<SendingAccount> account;
    if (result == QDialog::Accepted)
        account = apply();
    // Only now, because apply() still reads the password from the field.
    password_->clear();
    emit finished_with_account(std::move(account));
    // Deferred, since this usually runs inside a signal of one of the dialog's own buttons.
    deleteLater();
}

} // namespace zorodi
