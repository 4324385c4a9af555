#pragma once

#include "zizedide_zorodi/scheduler/controller_context.h"

#include <vector>

namespace zorodi {

// The active queue file: loading it into the rows and writing the rows back.
class QueueCommands {
public:
    explicit QueueCommands(ControllerContext& context) : c_(context) {}

    // Start-up: the file named by the settings becomes the active queue. A file that cannot be read leaves
    // an empty queue and the reason in queue_load_error, and is never written over afterwards. Returns
    // how many rows the journal showed as delivered although the file did not.
    int load_active_queue();
    // Replaces the active file with the rows in memory. Throws SaveError; the file then stays as it was.
    void save_queue() const;

private:
    ControllerContext& c_;
};

} // namespace zorodi
