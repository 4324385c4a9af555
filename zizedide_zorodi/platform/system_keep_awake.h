#pragma once

#include "zizedide_zorodi/platform/keep_awake.h"

#include <memory>

namespace zorodi {

// The keep-awake of this operating system: the thread execution state on Windows, a logind inhibitor lock
// elsewhere. Create and use it on the GUI thread.
std::unique_ptr<KeepAwake> make_system_keep_awake();

} // namespace zorodi
