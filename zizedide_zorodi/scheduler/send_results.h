#pragma once

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/scheduler/account_problem.h"
#include "zizedide_zorodi/scheduler/controller_context.h"

#include <cstdint>

namespace zorodi {

class QueueCommands;

// Recording the outcome of a send: the journal first, then the row and the account, the queue file
// (with its retries) and the settings.
class ResultRecorder {
public:
    ResultRecorder(ControllerContext& context, const QueueCommands& queue) : c_(context), queue_(queue) {}

    // account_failure: where an account error stopped the conversation.
    void on_send_result(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendStatus status,
                        const QString& message, std::int64_t attempt_id,
                        smtp_zorodi::AccountFailure account_failure);
    // Three tries 0.5 s apart; false, with a CRITICAL line and the scheduler paused, when all fail or
    // when the active file could not be read at start-up.
    bool save_rows_or_pause(const QString& context);
    // One more account failure in a row; the second disables the account, keeping the reason. The
    // account shows the problem until a send or a test of it succeeds.
    void record_account_error(SendingAccount& target, const QString& account, const QString& recipient,
                              const QString& message, AccountProblem problem);

private:
    // The jitter of the next interval, drawn once per accepted send and stored with the account.
    void draw_next_send_extra(SendingAccount& target);

    ControllerContext& c_;
    const QueueCommands& queue_;
};

} // namespace zorodi
