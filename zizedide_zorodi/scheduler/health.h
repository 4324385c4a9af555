#pragma once

#include "zizedide_zorodi/scheduler/controller_context.h"

namespace zorodi {

// The controller's side of the domain-health monitoring: so far the once-per-run hint towards the
// Health Check tab when sends start failing.
class HealthCommands {
public:
    explicit HealthCommands(ControllerContext& context) : c_(context) {}

    void maybe_hint_corvane_on_error();

private:
    ControllerContext& c_;
    bool hint_shown_ = false;
};

} // namespace zorodi
