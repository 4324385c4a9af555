#pragma once

#include "zizedide_zorodi/store/app_paths.h"

namespace zorodi {

// The default queue file exists before the controller starts, holding the header alone when it was missing,
// whichever queue is active. False (nothing else happens) when it cannot be created.
bool ensure_default_queue_file(const AppPaths& paths);

} // namespace zorodi
