#pragma once

#include "zizedide_zorodi/scheduler/sending/test_sender.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/ui/accounts/account_form_fields.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace zorodi {

class LiveTextLabel;
class NumberEntry;
class SendingRulesRows;

// The form that changes an existing account's server, password, pacing and campaign lock, with an optional
// background retest. It never touches the account record: once closed it emits finished_with_changes (the
// new values and whether the account must lose or may keep its verified mark, or nothing after Cancel) and
// deletes itself. A newly typed password goes back with the changes, for the controller to store once it
// applies them; the form itself never writes the vault.
class EditAccountDialog : public QDialog {
    Q_OBJECT
public:
    EditAccountDialog(QWidget* parent, EditAccountRequest request, AccountFormServices services);
    ~EditAccountDialog() override;

    bool testing() const { return testing_; }
    // Whether an IMAP login test is under way; it holds neither OK nor the retest.
    bool imap_testing() const { return imap_testing_; }

    void done(int result) override;

signals:
    void finished_with_changes(std::optional<zorodi::EditAccountResult> changes);

private:
    struct Tested {
        QString host; // trimmed
        int port = 0;
        QString password; // the effective password at the time of the test
    };

    // The typed new password, else the one in the vault; nullopt when there is neither.
    std::optional<QString> effective_password();
    void send_test_email();
    void apply_outcome(TestSendOutcome outcome);
    void set_testing(bool on);
    void test_imap_login();
    void set_imap_testing(bool on);
    void apply_imap_outcome(const ImapLoginOutcome& outcome, const QString& host);
    bool validate();
    std::optional<EditAccountResult> apply();

    EditAccountRequest request_;
    AccountFormServices services_;
    QString email_;

    QLineEdit* host_ = nullptr;
    NumberEntry* port_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* show_password_ = nullptr;
    NumberEntry* daily_cap_ = nullptr;
    NumberEntry* interval_ = nullptr;
    NumberEntry* stagger_ = nullptr;
    std::unique_ptr<SendingRulesRows> rules_;
    QLineEdit* dkim_selector_ = nullptr;
    ImapRows imap_;
    SendWindowFields shown_window_; // as the form first showed it
    QPushButton* test_button_ = nullptr;
    LiveTextLabel* status_ = nullptr;
    QPushButton* imap_test_button_ = nullptr;
    LiveTextLabel* imap_status_ = nullptr;
    QComboBox* campaign_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;

    // A number field whose stored value cannot be read, and the stand-in the form showed for it.
    struct UnreadableNumber {
        const char* field;
        NumberEntry* entry;
        QString shown;
    };
    std::vector<UnreadableNumber> unreadable_numbers_;

    std::optional<bool> test_passed_; // nullopt: not retested
    std::optional<Tested> tested_;    // the last successful test
    Tested pending_;
    bool testing_ = false;
    bool imap_testing_ = false;
    bool closed_ = false;
};

} // namespace zorodi
