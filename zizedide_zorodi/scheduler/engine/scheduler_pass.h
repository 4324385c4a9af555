#pragma once

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/scheduler/engine/controller_context.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zorodi {

class AttemptJournal;
class Eligibility;
class ResultRecorder;

// Told of every send that failed for a reason the monitoring service could explain.
class SendErrorHint {
public:
    virtual ~SendErrorHint() = default;
    virtual void after_send_error() = 0;
};

// The once-a-minute pass over the accounts: for each account that may send now, the next row is
// prepared, its attempt committed to the journal, and the send handed to the dispatcher. With a journal
// that commits elsewhere, the pass goes on with the next account once the commit answers, so the flush to
// disk never holds up the window; without one, each commit is made here, in turn.
class SchedulerPass {
public:
    static constexpr int PASS_INTERVAL_MS = 60000;

    // journal: where the pending attempts are committed; null: here, on this thread.
    SchedulerPass(ControllerContext& context, Eligibility& eligibility, ResultRecorder& results,
                  SendErrorHint& hint, AttemptJournal* journal = nullptr)
        : c_(context), eligibility_(eligibility), results_(results), hint_(hint), journal_(journal) {}
    SchedulerPass(const SchedulerPass&) = delete;
    SchedulerPass& operator=(const SchedulerPass&) = delete;

    // Starts a pass, unless one is still under way.
    void tick();
    // Pause: no further account of a pass under way sends, and the pass ends now with its saves and
    // refresh. A commit still out is sent once it answers, as any send already under way finishes.
    void stop();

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
    struct Pass {
        std::uint64_t number = 0;
        // Kept from the start; an account no longer listed when its turn comes is passed over.
        std::vector<AccountPtr> accounts;
        std::size_t next = 0;
        int dispatched = 0;
        bool stopped = false;
        bool waiting = false; // for a commit of its own to answer
        // Read when the first account needs a row, and kept while the file holds the same bytes.
        std::optional<SuppressionSnapshot> suppressed;
        bool suppressed_checked = false; // since the pass last went on
    };
    // A send whose attempt is being committed. Its account and row count as sending already.
    struct Committing {
        std::uint64_t pass = 0;
        RowPtr row;
        AccountPtr acct;
        smtp_zorodi::SendRequest request;
    };
    // Takes accounts until one waits for its commit or the pass ends, then ends it.
    void go_on();
    // False when the pass must stop here.
    bool take_account(const AccountPtr& acct);
    const SuppressionSnapshot& suppressed_now();
    void on_recorded(std::uint64_t ticket, std::optional<std::int64_t> attempt_id);

    ControllerContext& c_;
    Eligibility& eligibility_;
    ResultRecorder& results_;
    SendErrorHint& hint_;
    AttemptJournal* const journal_;
    TimerService::TimerId after_id_ = 0; // 0: no pass pending
    std::optional<Pass> pass_;           // the pass under way
    std::uint64_t passes_ = 0;
    bool going_on_ = false; // inside go_on() or an answer: a Pause from there only marks the pass stopped
    std::map<std::uint64_t, Committing> committing_; // by ticket
    std::uint64_t tickets_ = 0;
};

} // namespace zorodi
