#pragma once
// The results panel's figures and the help windows' topics.

#include <QString>

namespace zorodi {

// The four counters and the detail line of the results panel.
struct DashboardTexts {
    QString sent_today, queued, attention, total_sent, detail;
};

enum class HelpTopic { GettingStarted, Troubleshooting };

} // namespace zorodi
