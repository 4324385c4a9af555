#pragma once

#include "zizedide_zorodi/store/sending_account.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace zorodi {

class CredentialVault;
class TestSender;

// What the account forms need besides their inputs: the vault they write the password to, and the
// sender that carries their test send off the GUI thread.
struct AccountFormServices {
    CredentialVault& vault;
    TestSender& tester;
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
    bool settings_changed = false; // the account must lose its verified mark unless retested_ok
    bool retested_ok = false;      // a successful test used exactly the values now saved
};

} // namespace zorodi
