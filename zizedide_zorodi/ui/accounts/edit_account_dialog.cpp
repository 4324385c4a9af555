/*
 * Shows a stored account for editing and, on OK, reports the new values as an EditAccountResult
 * without changing the record or the vault itself. A test send is optional here: its values pass
 * from pending_ to tested_ on success, and apply() uses them to say whether what is being saved
 * was proved to work. Stored values that cannot be read are pointed out in notes, and the form
 * remembers what it showed in their place, so that apply() can tell an untouched field from a
 * replaced one. done() runs validate() and then apply(), and closed_ keeps late test answers out.
 */
#include "zizedide_zorodi/ui/accounts/edit_account_dialog.h"

#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/campaign_lock.h"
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

#include <cmath>

namespace zorodi {

namespace {

// Whether the record's value of a number field can be read: missing is fine, the form then offers the
// default; a count or a port must be whole.
bool readable_number(const SendingAccount& account, const char* field, bool whole) {
    // Looks at the raw record, because the field getters may already have put a default in place
    // of a bad value.
    const auto& record = account.record();
    const auto it = record.find(field);
    if (it == record.end())
        return true;
    const std::optional<double> number = stored_number(*it);
    // With whole set, 25.5 is refused since its floor is 25, while 25.0 passes. A value that is no
    // number at all is unreadable either way.
    return number && (!whole || std::floor(*number) == *number);
}

const char* const NOT_RETESTED = "Not retested yet. Recommended whenever you change host, port, or password.";

} // namespace

// email_ is read from request_, as request has been moved from by then. Members are initialised in
// the order the class declares them, so request_ must stay declared before email_.
EditAccountDialog::EditAccountDialog(QWidget* parent, EditAccountRequest request,
                                     AccountFormServices services)
    : QDialog(parent), request_(std::move(request)), services_(services), email_(request_.account.email()) {
    const SendingAccount& account = request_.account;
    setWindowTitle(QStringLiteral("Edit %1").arg(email_));
    setAccessibleName(windowTitle());

    auto* grid = new QGridLayout;
    int row = 0;

    auto* heading = new QLabel(QStringLiteral("Account: %1").arg(email_), this);
    heading->setObjectName(QStringLiteral("accountLabel"));
    grid->addWidget(heading, row++, 0, 1, 2);

    host_ = new QLineEdit(account.host(), this);
    host_->setObjectName(QStringLiteral("hostEntry"));
    add_labelled_row(grid, row++, QStringLiteral("SMTP host:"), host_);

    port_ = new NumberEntry(1, 65535, 1, false, this);
    port_->setObjectName(QStringLiteral("portEntry"));
    port_->set_number(account.port());
    add_labelled_row(grid, row++, QStringLiteral("SMTP port:"), port_);
    imap_ = add_imap_rows(grid, row, account.imap_host(), account.imap_port(), this);

    const PasswordField password = make_password_field(this);
    password_ = password.edit;
    password_->setObjectName(QStringLiteral("passwordEntry"));
    show_password_ = password.show;
    show_password_->setObjectName(QStringLiteral("showPassword"));
    add_labelled_row(grid, row++, QStringLiteral("New password (leave blank to keep current):"), password.row,
                     password_);

    daily_cap_ = new NumberEntry(1, 200, 1, false, this);
    daily_cap_->setObjectName(QStringLiteral("dailyCapEntry"));
    // 3 a day, and below 3.0 hours and 0 minutes, stand in when the record gives no usable number.
    // The loop further down tells a missing value from an unreadable one.
    daily_cap_->set_number(number_field(account, account_field::DAILY_CAP).or_value(3));
    add_labelled_row(grid, row++, QStringLiteral("Daily cap:"), daily_cap_);

    interval_ = new NumberEntry(0.1, 24, 0.25, true, this);
    interval_->setObjectName(QStringLiteral("intervalEntry"));
    interval_->set_number(number_field(account, account_field::INTERVAL_HOURS).or_value(3.0));
    add_labelled_row(grid, row++, QStringLiteral("Interval between sends (hours):"), interval_);

    stagger_ = new NumberEntry(0, 1440, 5, false, this);
    stagger_->setObjectName(QStringLiteral("staggerEntry"));
    stagger_->set_number(number_field(account, account_field::STAGGER_MINUTES).or_value(0));
    add_labelled_row(grid, row++, QStringLiteral("Stagger first send of day (minutes after start):"),
                     stagger_);
    add_note_row(grid, row++,
                 QStringLiteral("(Stagger only delays the first send of the day for this account.)"));
    // A hand-edited value the form cannot show is said so, as for the send window, and kept unless changed.
    const struct {
        const char* field;
        NumberEntry* entry;
        bool whole;
        const char* name;
    } numbers[] = {{account_field::PORT, port_, true, "SMTP port"},
                   {account_field::DAILY_CAP, daily_cap_, true, "daily cap"},
                   {account_field::INTERVAL_HOURS, interval_, false, "interval"},
                   {account_field::STAGGER_MINUTES, stagger_, true, "stagger"}};
    // Runs after the entries are filled, because it records the text each one shows. If an
    // unreadable daily cap is shown as 3 and still reads 3 at OK, apply() lists the field as kept;
    // a 4 replaces it. Typing the same 3 again counts as untouched.
    for (const auto& number : numbers) {
        if (readable_number(account, number.field, number.whole))
            continue;
        unreadable_numbers_.push_back({number.field, number.entry, number.entry->text()});
        // The at() below cannot miss: readable_number() accepts a missing field, so getting here
        // means the record has it.
        QLabel* note = add_note_row(
            grid, row++,
            QStringLiteral("The saved %1 can't be read (%2), so this account does not send. Enter a value "
                           "here to replace it; left as shown, the saved value stays as it is.")
                .arg(QString::fromUtf8(number.name),
                     QString::fromStdString(account.record().at(number.field).dump())));
        note->setObjectName(QStringLiteral("unreadableNumberNote"));
    }
    rules_ = std::make_unique<SendingRulesRows>(grid, row, this);
    rules_->set_values(send_window_fields(account.record()), jitter_bound_minutes(account));
    // Read back from the rows and not taken from the record, because the rows may show defaults
    // for parts they could not read. Compared with this, rows nobody touched count as unedited and
    // the stored window can be kept.
    shown_window_ = rules_->window();
    // An empty window means the stored fields do not add up to a usable one. The rows above then
    // show only what could be made out, so the note gives the reason.
    if (const SendWindowRead stored = read_send_window(account.record()); !stored.window) {
        QLabel* note = add_note_row(
            grid, row++,
            QStringLiteral("The saved send window can't be read (%1), so this account does not send. Change "
                           "its send days, window or time zone here to replace it.")
                .arg(stored.problem));
        note->setObjectName(QStringLiteral("unreadableWindowNote"));
    }

    dkim_selector_ = new QLineEdit(dkim_selector(account), this);
    dkim_selector_->setObjectName(QStringLiteral("dkimSelectorEntry"));
    dkim_selector_->setPlaceholderText(QStringLiteral("empty: try the usual selectors"));
    add_labelled_row(grid, row++, QStringLiteral("DKIM selector:"), dkim_selector_);

    const TestRows test = add_test_rows(grid, row, QStringLiteral("Send test email with these settings"),
                                        QString::fromUtf8(NOT_RETESTED), this);
    test_button_ = test.button;
    status_ = test.status;
    imap_test_button_ = test.imap_button;
    imap_status_ = test.imap_status;

    campaign_ = make_campaign_combo(request_.campaign_names, this);
    // A lock on a campaign that is gone from the list is still shown, and kept unless another is chosen.
    // A hand-written lock on "(any)" shows as what the word means here: no lock.
    const QString locked = account.campaign();
    // An empty lock, or the word for any campaign in whatever case, leaves the combo on entry 0.
    if (!locked.isEmpty() && locked.compare(QLatin1String(ANY_CAMPAIGN), Qt::CaseInsensitive) != 0) {
        // The combo has "(any)" ahead of the campaigns, so a name at 2 in the list is entry 3.
        // With two campaigns the combo has three entries, and a lock on a vanished one is appended
        // as entry 3. This needs the combo to keep the order of campaign_names.
        int index = request_.campaign_names.indexOf(locked);
        if (index < 0) {
            campaign_->addItem(locked);
            index = campaign_->count() - 1;
        } else {
            ++index;
        }
        campaign_->setCurrentIndex(index);
    }
    add_labelled_row(grid, row++, QStringLiteral("Campaign:"), campaign_);

    // Needs the finished grid, and must come before the tab chain, which asks buttons_ for OK and
    // Cancel.
    buttons_ = add_form_buttons(this, grid);
    connect(test_button_, &QPushButton::clicked, this, [this] { guarded([this] { send_test_email(); }); });
    connect(imap_test_button_, &QPushButton::clicked, this,
            [this] { guarded([this] { test_imap_login(); }); });

    set_tab_chain(QList<QWidget*>{host_, port_, imap_.host, imap_.port, password_, show_password_, daily_cap_,
                                  interval_, stagger_} +
                  rules_->controls() +
                  QList<QWidget*>{dkim_selector_, test_button_, imap_test_button_, campaign_,
                                  buttons_->button(QDialogButtonBox::Ok),
                                  buttons_->button(QDialogButtonBox::Cancel)});
    // Pacing is what people come here to change most.
    daily_cap_->setFocus();
    fit_form_to_screen(this);
}

// Covers a dialog destroyed while a test is running as well as one that passed a test; each case
// leaves a password in one of these copies.
EditAccountDialog::~EditAccountDialog() {
    wipe(pending_.password);
    if (tested_)
        wipe(tested_->password);
}

// OK is held back during a test so that apply() never runs with the verdict still open. Cancel and
// the fields stay usable.
void EditAccountDialog::set_testing(bool on) {
    testing_ = on;
    test_button_->setEnabled(!on);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!on);
}

// Gives the password the account would use if the edit were saved now: the typed one, else the one
// in the vault under email_, else nothing. The caller gets its own copy and has to wipe it.
std::optional<QString> EditAccountDialog::effective_password() {
    QString typed = password_->text();
    if (!typed.isEmpty())
        return typed;
    // A vault that cannot be read counts as holding nothing.
    if (!services_.vault.available())
        return std::nullopt;
    VaultReadResult read = services_.vault.get(email_);
    if (!read.ok)
        return std::nullopt;
    // Moved out, so read does not keep a second holder of the secret.
    return std::move(read.secret);
}

void EditAccountDialog::send_test_email() {
    if (testing_ || closed_)
        return;
    const QString host = host_->text().trimmed();
    // Checked before the password is fetched, so a bad port never causes a vault read.
    const auto port = parse_whole(port_->text());
    if (!port) {
        open_error_box(this, QString::fromUtf8(form_text::INVALID_PORT_TITLE),
                       QString::fromUtf8(form_text::INVALID_PORT));
        return;
    }
    std::optional<QString> password = effective_password();
    if (host.isEmpty() || !password) {
        // With an empty host a password may already have been fetched, and it must not be left
        // behind on this way out.
        if (password)
            wipe(*password);
        open_error_box(
            this, QString::fromUtf8(texts::MISSING_INFO),
            QStringLiteral("Enter the SMTP host, and either type a new password or make sure one is "
                           "already saved for this account, then try again."));
        return;
    }

    status_->setText(QString::fromUtf8(form_text::SENDING));
    set_testing(true);
    // Overwrites what an earlier test may have left, which plain assignment would merely release.
    wipe(pending_.password);
    // No address is kept with the values, unlike in the form for a new account, because it cannot
    // be changed here.
    pending_ = Tested{host, *port, *password};

    smtp_zorodi::SendRequest send =
        self_test_request(email_, host, *port, *password, RETEST_EMAIL_SUBJECT, RETEST_EMAIL_BODY);
    wipe(*password);
    // The dialog may be closed, or gone, by the time the answer comes; then it is dropped.
    services_.tester.send_test(std::move(send),
                               [self = QPointer<EditAccountDialog>(this)](TestSendOutcome outcome) {
                                   if (self)
                                       self->apply_outcome(std::move(outcome));
                               });
}

void EditAccountDialog::apply_outcome(TestSendOutcome outcome) {
    // An answer can still arrive after done() and before the deferred deletion, while the QPointer
    // is valid; closed_ drops it then.
    if (closed_ || !testing_)
        return;
    set_testing(false);
    const TestVerdict verdict = show_test_outcome(
        outcome, status_, QStringLiteral("\u2713 Test email sent to %1 -- these settings work.").arg(email_));
    fit_form_to_screen(this);
    // Broken leaves test_passed_ as it was, which is empty if no test has finished yet. A failure
    // sets it to false but keeps tested_, so a later failed test overrides an earlier pass even
    // when the fields still match that pass.
    if (verdict != TestVerdict::Broken)
        test_passed_ = verdict == TestVerdict::Passed;
    if (verdict == TestVerdict::Passed) {
        // The earlier password is overwritten before the assignment below lets go of its buffer.
        if (tested_)
            wipe(tested_->password);
        tested_ = pending_;
    }
    // After a pass the buffer is shared with tested_, and wipe() leaves shared buffers to their
    // other holders, so this takes nothing from tested_.
    wipe(pending_.password);
}

void EditAccountDialog::test_imap_login() {
    if (imap_testing_ || closed_)
        return;
    const QString host = imap_host_of(imap_);
    const std::optional<int> port = imap_port_typed(imap_);
    // A bad port is reported only when there is a host. With no host the call goes on to the box
    // below, which asks for one.
    if (!host.isEmpty() && !port) {
        open_error_box(this, QString::fromUtf8(form_text::INVALID_PORT_TITLE),
                       QString::fromUtf8(form_text::INVALID_IMAP_PORT));
        return;
    }
    // An empty host is turned into a missing password, which spares the vault read and lets one
    // box cover both cases. Past the check below, the host is therefore not empty and port holds a
    // value, so it can be dereferenced.
    std::optional<QString> password = host.isEmpty() ? std::nullopt : effective_password();
    if (!password) {
        open_error_box(
            this, QString::fromUtf8(texts::MISSING_INFO),
            QStringLiteral("Enter the IMAP host, and either type a new password or make sure one is "
                           "already saved for this account, then try again."));
        return;
    }
    imap_status_->setText(QString::fromUtf8(form_text::IMAP_TESTING));
    set_imap_testing(true);
    imap_zorodi::ImapAccount account{host, static_cast<quint16>(*port), email_, *password};
    wipe(*password);
    // The dialog may be closed, or gone, by the time the answer comes; then it is dropped.
    services_.imap_tester.test_login(
        std::move(account), [self = QPointer<EditAccountDialog>(this), host](ImapLoginOutcome outcome) {
            if (self)
                self->apply_imap_outcome(outcome, host);
        });
}

// OK is not touched, since the outcome has no part in the result and the form may close while the
// login is still being tried.
void EditAccountDialog::set_imap_testing(bool on) {
    imap_testing_ = on;
    imap_test_button_->setEnabled(!on);
}

// The host comes from the callback and not from the field, which may have been edited since the
// test started.
void EditAccountDialog::apply_imap_outcome(const ImapLoginOutcome& outcome, const QString& host) {
    if (closed_ || !imap_testing_)
        return;
    set_imap_testing(false);
    show_imap_outcome(outcome, imap_status_, host);
    fit_form_to_screen(this);
}

// Checks only that the values can be saved and never asks for a test; whether one was made is
// reported by apply(). The checks run in order and stop at the first failure, and apply() needs
// true from here before it reads the numbers.
bool EditAccountDialog::validate() {
    if (const auto error =
            pacing_error(daily_cap_->text(), interval_->text(), stagger_->text(), port_->text())) {
        open_error_box(this, QString::fromUtf8(form_text::INVALID_VALUE_TITLE), *error);
        return false;
    }
    if (const auto error = imap_error(imap_)) {
        open_error_box(this, QString::fromUtf8(form_text::INVALID_VALUE_TITLE), *error);
        return false;
    }
    if (!rules_->validate(this))
        return false;
    const QString selector = dkim_selector_->text().trimmed();
    // An empty selector is allowed and stands for trying the usual ones.
    if (!selector.isEmpty() && !is_valid_dkim_selector(selector)) {
        open_error_box(this, QString::fromUtf8(form_text::INVALID_VALUE_TITLE),
                       QString::fromUtf8(form_text::BAD_DKIM_SELECTOR));
        dkim_selector_->setFocus();
        return false;
    }
    return true;
}

// Runs after the form has closed, but the controls still exist and hold the accepted values. The
// typed password is handed on in the result.
std::optional<EditAccountResult> EditAccountDialog::apply() {
    QString typed = password_->text();
    const QString host = host_->text().trimmed();
    // Dereferenced unchecked, like the other numbers below, because validate() has accepted the
    // same text.
    const int port = *parse_whole(port_->text());

    EditAccountResult result;
    result.host = host;
    result.port = port;
    result.daily_cap = *parse_whole(daily_cap_->text());
    result.interval_hours = *parse_decimal(interval_->text());
    result.stagger_minutes = *parse_whole(stagger_->text());
    result.campaign = campaign_->currentIndex() > 0 ? campaign_->currentText() : QString();
    result.send_window = rules_->window();
    // False when the rows give the same window as when the form opened, also after a change that
    // was undone. An unreadable stored window then counts as not edited.
    result.send_window_edited = !(result.send_window == shown_window_);
    result.interval_jitter_minutes = rules_->jitter_minutes();
    result.dkim_selector = dkim_selector_->text().trimmed();
    // The mailbox that is read changes nothing of sending, so it never calls for a retest either.
    result.imap_host = imap_host_of(imap_);
    result.imap_port = imap_port_of(imap_);
    // The sending rules change no server setting, so they alone never call for a retest.
    // Typing the old password again still counts as a change: nothing has proved it works.
    result.settings_changed =
        !typed.isEmpty() || host != request_.account.host() || port != request_.account.port();
    // The password the scheduler will use once the edit is applied.
    std::optional<QString> effective = effective_password();
    // All parts must hold. A test that passed on port 587 proves nothing once the field says 465,
    // and one made with a typed password that was then cleared counts only if the vault holds the
    // same password.
    result.retested_ok = test_passed_.value_or(false) && tested_ && tested_->host == host &&
                         tested_->port == port && effective && *effective == tested_->password;
    if (effective)
        wipe(*effective);
    for (const UnreadableNumber& number : unreadable_numbers_) {
        if (number.entry->text() == number.shown)
            result.kept_unreadable_fields << QString::fromUtf8(number.field);
    }
    // Moved last, because settings_changed above still has to see whether anything was typed.
    // Empty means the current password stays.
    result.new_password = std::move(typed);
    return result;
}

// Accepting and rejecting both pass through here. Returning before QDialog::done() keeps the form
// open, which is how a failed check leaves the user's input in place.
void EditAccountDialog::done(int result) {
    if (closed_)
        return;
    // A running test is tested first, so no message box appears while its answer is awaited.
    if (result == QDialog::Accepted && (testing_ || !validate()))
        return;
    // Has to precede QDialog::done(), which emits signals whose handlers could close the dialog
    // again.
    closed_ = true;
    QDialog::done(result);
    std::optional<EditAccountResult> changes;
    if (result == QDialog::Accepted)
        changes = apply();
    // Must follow apply(), which reads this field directly and again through effective_password().
    password_->clear();
    // After Cancel, changes is empty, which is how the receiver tells it from an accepted edit
    // that altered nothing.
    emit finished_with_changes(std::move(changes));
    // Deletion waits for the event loop, as a child button's click may still be on the call stack.
    deleteLater();
}

} // namespace zorodi
