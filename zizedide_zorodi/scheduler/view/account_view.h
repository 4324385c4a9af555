#pragma once
// The account forms' requests and answers.

#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/store/sending_account.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace zorodi {

class CredentialVault;
class ImapLoginTester;
class TestSender;

// What the account forms need besides their inputs: the vault they write the password to, the sender that
// carries their test send off the GUI thread, and the tester that tries their IMAP login there.
struct AccountFormServices {
    CredentialVault& vault;
    TestSender& tester;
    ImapLoginTester& imap_tester;
};

struct AddAccountRequest {
    int suggested_stagger = 0;
    QSet<QString> existing_addresses; // trimmed, lower case
    QStringList campaign_names;
};

struct EditAccountRequest {
    SendingAccount account;
    QStringList campaign_names;
};

struct EditAccountResult {
    QString host;
    int port = 0;
    int daily_cap = 0;
    double interval_hours = 0.0;
    int stagger_minutes = 0;
    QString campaign;
    SendWindowFields send_window; // as shown when OK was pressed
    // Whether the days, window or zone differ from what the form first showed: a stored window that
    // cannot be read is replaced only then, never by the form's guess at it.
    bool send_window_edited = false;
    int interval_jitter_minutes = 0;
    QString dkim_selector;         // trimmed; empty: the DNS check tries the usual selectors
    QString imap_host;             // trimmed; empty: the mailbox is not read
    int imap_port = 0;             // 0 with an empty host
    bool settings_changed = false; // _settings_changed
    bool retested_ok = false;      // _retested_ok
    // The newly typed password, empty to keep the stored one. The controller writes it to the vault only
    // once it applies the edit, so an edit it drops never leaves an untested password behind.
    QString new_password;
    // The number fields (account_field names) whose stored value cannot be read and that the person left as
    // the form showed them: the record keeps those as they are rather than take the form's stand-in.
    QStringList kept_unreadable_fields;
};

} // namespace zorodi
