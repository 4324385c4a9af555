#pragma once

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/scheduler/sending/imap_login_tester.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/scheduler/sending/test_sender.h"

#include <QAbstractSpinBox>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QList>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QWidget;

namespace zorodi {

class LiveTextLabel;

// Texts both account forms share.
namespace form_text {
inline constexpr const char* SENDING = "Sending test email...";
inline constexpr const char* INVALID_PORT_TITLE = "Invalid port";
inline constexpr const char* INVALID_PORT = "SMTP port must be a number.";
inline constexpr const char* INVALID_VALUE_TITLE = "Invalid value";
inline constexpr const char* NOT_NUMBERS = "Daily cap, interval, stagger, and port must be numbers.";
inline constexpr const char* OUT_OF_RANGE =
    "Daily cap must be at least 1, interval must be greater than 0, stagger can't be negative, and port must "
    "be between 1 and 65535.";
inline constexpr const char* VAULT_FAILED_TITLE = "Couldn't save password";
inline constexpr const char* NO_SEND_DAY = "Choose at least one send day.";
inline constexpr const char* SAME_WINDOW_TIMES =
    "From and To can't be the same time -- turn off \"Only send between\" to send all day.";
inline constexpr const char* UNKNOWN_TIME_ZONE =
    "\"%1\" isn't a time zone this computer knows -- pick one from the list, or leave it empty for this "
    "computer's time zone.";
inline constexpr const char* LOCAL_TIME_ZONE = "This computer's time zone";
inline constexpr const char* INVALID_IMAP_PORT = "IMAP port must be a number between 1 and 65535.";
inline constexpr const char* IMAP_NOT_TESTED = "IMAP login not tested yet -- optional.";
inline constexpr const char* IMAP_TESTING = "Testing IMAP login...";
inline constexpr const char* IMAP_WORKED =
    "\u2713 IMAP login to %1 worked -- replies and bounces will be read from INBOX.";
inline constexpr const char* IMAP_FAILED = "\u2717 IMAP login failed: ";
inline constexpr const char* BAD_DKIM_SELECTOR =
    "A DKIM selector is one or more names of letters, digits, '-' and '_' joined by dots, as your mail host "
    "gives it (for example \"google\" or \"s1\") -- or leave it empty to try the usual selectors.";
} // namespace form_text

// The vault of the platform this copy runs on, as the user knows it.
QString credential_vault_name();

// A whole number or a finite decimal number as typed, spaces around it allowed; nullopt otherwise.
std::optional<int> parse_whole(const QString& text);
std::optional<double> parse_decimal(const QString& text);

// The OK-time check of the pacing fields and the port: nullopt when they pass, else the text of the
// "Invalid value" box. No upper limits.
std::optional<QString> pacing_error(const QString& daily_cap, const QString& interval, const QString& stagger,
                                    const QString& port);

// Overwrites a copy of a secret before letting it go (a shared buffer is left to its other holders).
void wipe(QString& secret);

// An error box over parent that does not wait: it is shown with open() and deletes itself when closed.
void open_error_box(QWidget* parent, const QString& title, const QString& text);

// A spin box whose arrows step within a range while its text takes anything the user types, so the form
// itself judges the value at OK (a typed 500 or 0 must reach that check, as must letters).
class NumberEntry : public QAbstractSpinBox {
    Q_OBJECT
    // What Qt's spin box interface reports to assistive technology: the number shown, or no value while the
    // text is not a number.
    Q_PROPERTY(QVariant value READ shown_value WRITE set_shown_value)
    Q_PROPERTY(QVariant minimum READ minimum_value CONSTANT)
    Q_PROPERTY(QVariant maximum READ maximum_value CONSTANT)
    Q_PROPERTY(QVariant stepSize READ step_value CONSTANT)
public:
    // decimals: false for whole numbers.
    NumberEntry(double minimum, double maximum, double step, bool decimals, QWidget* parent = nullptr);

    QString text() const;
    void set_text(const QString& text);
    void set_number(double value);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

    QVariant shown_value() const;
    void set_shown_value(const QVariant& value);
    QVariant minimum_value() const { return minimum_; }
    QVariant maximum_value() const { return maximum_; }
    QVariant step_value() const { return step_; }

protected:
    StepEnabled stepEnabled() const override;

private:
    std::optional<double> number() const;

    double minimum_;
    double maximum_;
    double step_;
    bool decimals_;
};

// One form row: the label, buddied to the control (field itself unless given) that is named after it. A
// combo box is left to Qt, which names it by its current entry and takes the label as its caption.
QLabel* add_labelled_row(QGridLayout* grid, int row, const QString& label, QWidget* field,
                         QWidget* control = nullptr);
// A grey note across both columns.
QLabel* add_note_row(QGridLayout* grid, int row, const QString& text);
// The accessible name of a control: its visible label without the trailing colon.
QString name_from_label(const QString& label);

// The optional rows of both forms for the server the account's own mailbox is read from (replies, bounces,
// unsubscribe mails), with the account's password. An empty host means the mailbox is not read.
struct ImapRows {
    QLineEdit* host = nullptr;
    NumberEntry* port = nullptr;
};
ImapRows add_imap_rows(QGridLayout* grid, int& row, const QString& host, int port, QWidget* parent);
// nullopt when the rows can be saved; else the text of the "Invalid value" box.
std::optional<QString> imap_error(const ImapRows& rows);
// The host as saved (trimmed) and its port (0 with an empty host).
QString imap_host_of(const ImapRows& rows);
int imap_port_of(const ImapRows& rows);
// The port as typed when it is one, else nullopt.
std::optional<int> imap_port_typed(const ImapRows& rows);

// A masked entry showing "*" for every character, and its "Show" check box beside it.
struct PasswordField {
    QWidget* row = nullptr; // holds both, for the form's field column
    QLineEdit* edit = nullptr;
    QCheckBox* show = nullptr;
};
PasswordField make_password_field(QWidget* parent);

// The test-send button with the IMAP login test beside it, and under them a status line for each, all
// across both columns of the grid.
struct TestRows {
    QPushButton* button = nullptr;
    LiveTextLabel* status = nullptr;
    QPushButton* imap_button = nullptr;
    LiveTextLabel* imap_status = nullptr;
};
TestRows add_test_rows(QGridLayout* grid, int& row, const QString& button_text, const QString& status_text,
                       QWidget* parent);

// The campaign lock: "(any)" first, then the campaigns by name.
QComboBox* make_campaign_combo(const QStringList& campaign_names, QWidget* parent);

// A test e-mail the account sends to itself.
smtp_zorodi::SendRequest self_test_request(const QString& email, const QString& host, int port,
                                           const QString& password, const char* subject, const char* body);

// What a finished test send says about the values tested. Its status line shows passed_text or the failure;
// an unexpected error is reported and leaves the status line, and the verdict so far, as they were.
enum class TestVerdict { Passed, Failed, Broken };
TestVerdict show_test_outcome(const TestSendOutcome& outcome, LiveTextLabel* status,
                              const QString& passed_text);

// What a finished IMAP login test of host says on its status line: that it worked, or the failure in the
// client's words, which name its kind and quote the server. An unexpected error is reported instead.
void show_imap_outcome(const ImapLoginOutcome& outcome, LiveTextLabel* status, const QString& host);

// OK and Cancel below the form's grid, named for screen readers and wired to accept and reject. The grid's
// rows go into a frame that scrolls where the screen is too short for them.
QDialogButtonBox* add_form_buttons(QDialog* dialog, QGridLayout* grid);
// Sizes the form to what its rows need, as far as its screen allows; called once it is built and again when a
// status line took more lines, so that no line of it is ever squeezed or cut.
void fit_form_to_screen(QDialog* dialog);
// Tab moves through the widgets in the order given.
void set_tab_chain(const QList<QWidget*>& widgets);

// The rows below the stagger that say when the account may send and how much its interval varies: the
// send days, the send window, its time zone and the interval jitter.
class SendingRulesRows {
public:
    // Adds the rows to the grid from row on, which it moves past them; they start as a new account's.
    SendingRulesRows(QGridLayout* grid, int& row, QWidget* parent);

    // Shows stored fields as well as they can be shown: day names and times that cannot be read are left
    // at what a new account has, a zone name as it is.
    void set_values(const SendWindowFields& fields, int jitter_minutes);
    // The OK-time check, in the rows' order: false after the "Invalid value" box over dialog, with the
    // focus on the field it is about.
    bool validate(QWidget* dialog) const;
    SendWindowFields window() const;
    int jitter_minutes() const;
    // The controls in tab order, top to bottom.
    QList<QWidget*> controls() const;

private:
    std::array<QCheckBox*, 7> days_{};
    QCheckBox* limited_ = nullptr;
    QTimeEdit* from_ = nullptr;
    QTimeEdit* to_ = nullptr;
    QComboBox* zone_ = nullptr;
    QSpinBox* jitter_ = nullptr;
};

} // namespace zorodi
