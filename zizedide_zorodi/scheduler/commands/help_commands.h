#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"

namespace zorodi {

// The two built-in help windows; every press opens a new one.
class HelpCommands {
public:
    explicit HelpCommands(ControllerContext& context) : c_(context) {}

    void on_getting_started();
    void on_troubleshoot();

private:
    QString data_folder() const;

    ControllerContext& c_;
};

} // namespace zorodi
