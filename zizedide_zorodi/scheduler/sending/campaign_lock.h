#pragma once

#include "zizedide_zorodi/store/settings.h"

#include <QString>

namespace zorodi {

// How the account forms and the accounts table show "locked to no campaign". No campaign may take this
// name, or a lock on it could not be told from no lock at all.
inline constexpr const char* ANY_CAMPAIGN = "(any)";

// Whether acct sends for the campaign: an account locked to no campaign sends for every one.
inline bool account_in_campaign(const SendingAccount& acct, const QString& campaign) {
    const QString own = acct.campaign();
    return own.isEmpty() || own == campaign;
}

} // namespace zorodi
