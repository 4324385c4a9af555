#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

namespace zorodi {

class DnsCommands;
class MailboxWatch;
class QueueSaves;
class SchedulerPass;

// Start, Pause and the close request: the scheduler's run and the keep-awake request that goes with it.
class RunCommands {
public:
    RunCommands(ControllerContext& context, SchedulerPass& pass, DnsCommands& dns, QueueSaves& saves,
                MailboxWatch& mailbox)
        : c_(context), pass_(pass), dns_(dns), saves_(saves), mailbox_(mailbox) {}

    void on_start();
    void on_pause();
    void on_close(Answer<bool> may_close);

private:
    ControllerContext& c_;
    SchedulerPass& pass_;
    DnsCommands& dns_;
    QueueSaves& saves_;
    MailboxWatch& mailbox_;
};

} // namespace zorodi
