#include "zizedide_zorodi/scheduler/commands/help_commands.h"

#include "zizedide_zorodi/help/help_texts.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QDir>

namespace zorodi {

// The folder this copy really keeps its data in, as the system spells paths.
QString HelpCommands::data_folder() const {
    return QDir::toNativeSeparators(c_.paths.data_dir);
}

void HelpCommands::on_getting_started() {
    c_.view.open_help_window(HelpTopic::GettingStarted, QString::fromUtf8(GETTING_STARTED_TITLE),
                             getting_started_text(current_host_system(), data_folder()));
}

void HelpCommands::on_troubleshoot() {
    c_.view.open_help_window(HelpTopic::Troubleshooting, QString::fromUtf8(TROUBLESHOOTING_TITLE),
                             troubleshooting_text(current_host_system(), data_folder()));
}

} // namespace zorodi
