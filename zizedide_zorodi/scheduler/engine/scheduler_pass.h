#pragma once

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/scheduler/engine/controller_context.h"

#include <cstdint>

namespace zorodi {

class Eligibility;
class ResultRecorder;

// Told of every send that failed for a reason the monitoring service could explain.
class SendErrorHint {
public:
    virtual ~SendErrorHint() = default;
    virtual void after_send_error() = 0;
};

// The once-a-minute pass over the accounts: for each account that may send now, the next row is
// prepared, its attempt committed to the journal, and the send handed to the dispatcher.
class SchedulerPass {
public:
    static constexpr int PASS_INTERVAL_MS = 60000;

    SchedulerPass(ControllerContext& context, Eligibility& eligibility, ResultRecorder& results,
                  SendErrorHint& hint)
        : c_(context), eligibility_(eligibility), results_(results), hint_(hint) {}

    void tick();
    // Throws AccountError (the account is broken) or RecipientError (only this row is bad).
    // earlier: the pass's own read of the suppression list, which answers while the file is unchanged.
    smtp_zorodi::SendRequest prepare_send(const QueueRow& row, const SendingAccount& acct,
                                          const SuppressionSnapshot* earlier = nullptr);
    void dispatch_send(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendRequest send_kwargs,
                       std::int64_t attempt_id);
    // Whatever led here, there is only ever one pending pass.
    void arm_next_pass();
    void cancel_next_pass();

private:
    ControllerContext& c_;
    Eligibility& eligibility_;
    ResultRecorder& results_;
    SendErrorHint& hint_;
    TimerService::TimerId after_id_ = 0; // 0: no pass pending
};

} // namespace zorodi
