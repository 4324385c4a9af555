#include "zizedide_zorodi/scheduler/health.h"

#include "zizedide_zorodi/scheduler/zizedide_app.h"

namespace zorodi {

void HealthCommands::maybe_hint_corvane_on_error() {
    if (hint_shown_)
        return;
    // A monitor already linked watches the domain; the hint is for those who have none.
    const nlohmann::ordered_json status = c_.state.settings.corvane_status();
    const auto valid = status.find("valid");
    if (valid != status.end() && valid->is_boolean() && valid->get<bool>())
        return;
    hint_shown_ = true;
    c_.app._log(QStringLiteral(
        "Tip: repeated send errors can be an early sign of a domain/SPF/DKIM issue. Corvane can "
        "monitor for that -- see the \"Corvane Health Check\" tab above."));
}

} // namespace zorodi
