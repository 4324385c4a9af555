/*
 * Works out which accounts may send for the active campaign and hands the campaign list and queue
 * path to the window.
 */
#include "zizedide_zorodi/scheduler/campaign_commands.h"

#include "zizedide_zorodi/scheduler/app_view.h"

namespace zorodi {

// The match is exact, case included: an account locked to "Spring" does not serve "spring", and an
// empty campaign is served only by unlocked accounts.
bool account_in_campaign(const SendingAccount& acct, const QString& campaign) {
    const QString own = acct.campaign();
    return own.isEmpty() || own == campaign;
}

QStringList CampaignCommands::eligible_accounts() const {
    const QString campaign = c_.state.settings.active_campaign();
    QStringList eligible;
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        if (acct->enabled() && account_in_campaign(*acct, campaign) && !acct->email().isEmpty())
            eligible.append(acct->email());
    }
    return eligible;
}

void CampaignCommands::show_campaigns() const {
    QStringList names;
    for (const auto& campaign : c_.state.settings.campaigns())
        names.append(campaign.first);
    c_.view.set_campaigns(names, c_.state.settings.active_campaign());
    c_.view.set_csv_path(c_.state.settings.csv_path());
}

} // namespace zorodi
