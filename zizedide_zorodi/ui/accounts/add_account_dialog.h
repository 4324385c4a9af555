#pragma once

#include "zizedide_zorodi/scheduler/sending/test_sender.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/store/sending_account.h"
#include "zizedide_zorodi/ui/accounts/account_form_fields.h"

#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace zorodi {

class LiveTextLabel;
class NumberEntry;
class SendingRulesRows;

// The form that adds one sending account by hand. It refuses to finish until a test e-mail has gone out
// through the account with exactly the values that will be saved; the test runs in the background, so the
// rest of the application keeps going meanwhile. Shown with open(); once it has closed it emits
// finished_with_account (the new account, or nothing after Cancel or a vault refusal) and deletes itself.
// The password goes to the vault and to the test send only, never into the returned record.
class AddAccountDialog : public QDialog {
    Q_OBJECT
public:
    AddAccountDialog(QWidget* parent, AddAccountRequest request, AccountFormServices services);
    ~AddAccountDialog() override;

    // Whether a test send is under way (its outcome not yet applied).
    bool testing() const { return testing_; }
    // Whether an IMAP login test is under way; it holds neither OK nor the test send.
    bool imap_testing() const { return imap_testing_; }

    void done(int result) override;

signals:
    void finished_with_account(std::optional<zorodi::SendingAccount> account);

private:
    struct Tested {
        QString email; // trimmed
        QString host;  // trimmed
        int port = 0;
        QString password; // as typed
    };

    void send_test_email();
    void apply_outcome(TestSendOutcome outcome);
    void set_testing(bool on);
    void test_imap_login();
    void set_imap_testing(bool on);
    void apply_imap_outcome(const ImapLoginOutcome& outcome, const QString& host);
    bool validate();
    std::optional<SendingAccount> apply();

    AddAccountRequest request_;
    AccountFormServices services_;

    QLineEdit* email_ = nullptr;
    QLineEdit* host_ = nullptr;
    NumberEntry* port_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* show_password_ = nullptr;
    NumberEntry* daily_cap_ = nullptr;
    NumberEntry* interval_ = nullptr;
    NumberEntry* stagger_ = nullptr;
    std::unique_ptr<SendingRulesRows> rules_;
    ImapRows imap_;
    QPushButton* test_button_ = nullptr;
    LiveTextLabel* status_ = nullptr;
    QPushButton* imap_test_button_ = nullptr;
    LiveTextLabel* imap_status_ = nullptr;
    QComboBox* campaign_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;

    bool test_passed_ = false;
    std::optional<Tested> tested_; // the last successful test
    Tested pending_;               // the values of the test under way
    bool testing_ = false;
    bool imap_testing_ = false;
    bool closed_ = false;
};

} // namespace zorodi
