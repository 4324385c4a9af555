#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"

#include <memory>

namespace zorodi {

class DetachedWorker;
class ListWindow;

// What mailbox reading stored: every event, newest first, in the "Replies and bounces" window, read from the
// journal on a thread of its own (an answer that comes back after the controller is gone is dropped); and
// today's replies and bounces for the results panel.
class MailboxEventsCommands {
public:
    explicit MailboxEventsCommands(ControllerContext& context);
    ~MailboxEventsCommands();
    MailboxEventsCommands(const MailboxEventsCommands&) = delete;
    MailboxEventsCommands& operator=(const MailboxEventsCommands&) = delete;

    // Opens the window and reads its list, or raises the open one and reads the list again.
    void on_replies_and_bounces();
    // Today's counts, read for the results panel; the caller redraws. One indexed count, read on this thread
    // as the start-up and the storing of a scan's findings use the journal here, so that no read is left
    // running while the file changes.
    void read_today();
    // After a scan has applied what it found: today's counts read again and shown, and the open window's
    // list read again.
    void after_scan();

private:
    std::shared_ptr<ListWindow> open_window() const;
    void read_list();

    ControllerContext& c_;
    std::weak_ptr<ListWindow> window_;
    // A read asked for while one is out runs once that one is back, so the last answer is the newest.
    bool listing_ = false;
    bool list_again_ = false;
    std::unique_ptr<DetachedWorker> worker_;
};

} // namespace zorodi
