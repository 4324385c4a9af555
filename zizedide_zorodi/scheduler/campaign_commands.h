#pragma once

#include "zizedide_zorodi/scheduler/controller_context.h"

#include <QString>
#include <QStringList>

namespace zorodi {

// Whether acct sends for the campaign: an account locked to no campaign sends for every one.
bool account_in_campaign(const SendingAccount& acct, const QString& campaign);

// The campaigns: which one is active, which accounts serve it, and the window's selector.
class CampaignCommands {
public:
    explicit CampaignCommands(ControllerContext& context) : c_(context) {}

    // The enabled accounts that serve the active campaign, by e-mail, in list order.
    QStringList eligible_accounts() const;
    // The selector's choices with the active campaign, and the path of the active queue file.
    void show_campaigns() const;

private:
    ControllerContext& c_;
};

} // namespace zorodi
