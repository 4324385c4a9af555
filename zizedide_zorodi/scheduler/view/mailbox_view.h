#pragma once
// The "Replies and bounces" window: what mailbox reading stored.

#include "zizedide_zorodi/scheduler/view/view_basics.h"

#include <QString>

#include <functional>

namespace zorodi {

// The window lists one row per stored event, newest first: "Date", "Account", "Kind", "Address", "Detail".
// An error given with the rows takes the place of the list; without rows or error, empty_text does.
struct RepliesAndBouncesRequest {
    QString empty_text;
    // Its "Refresh" button.
    std::function<void(ListWindow& window)> on_refresh;
};

} // namespace zorodi
