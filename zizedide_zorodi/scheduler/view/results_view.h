#pragma once
// The results panel's figures and the help windows' topics.

#include <QString>

namespace zorodi {

// The four counters, the detail line and the line of today's replies and bounces of the results panel.
struct DashboardTexts {
    QString sent_today, queued, attention, total_sent, detail, mailbox_today;
};

enum class HelpTopic { GettingStarted, Troubleshooting };

} // namespace zorodi
