/*
 * Opens the help window for two topics; each command hands the view its topic, the title decoded
 * from UTF-8 and the text, and keeps no state.
 */
#include "zizedide_zorodi/scheduler/help_commands.h"

#include "zizedide_zorodi/scheduler/app_view.h"
#include "zizedide_zorodi/scheduler/help_texts.h"

namespace zorodi {

void HelpCommands::on_getting_started() {
    c_.view.open_help_window(HelpTopic::GettingStarted, QString::fromUtf8(GETTING_STARTED_TITLE),
                             GETTING_STARTED_TEXT());
}

void HelpCommands::on_troubleshoot() {
    c_.view.open_help_window(HelpTopic::Troubleshooting, QString::fromUtf8(TROUBLESHOOTING_TITLE),
                             TROUBLESHOOTING_TEXT());
}

} // namespace zorodi
