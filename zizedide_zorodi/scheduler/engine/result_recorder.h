#pragma once

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/sending/account_problem.h"

#include <cstdint>
#include <functional>

namespace zorodi {

// The log line of a send that failed for this recipient alone.
QString send_error_line(const QString& recipient, const QString& account, const QString& reason);

class QueueSaves;
class SendErrorHint;
class SettingsSaves;

// Recording the outcome of a send: the journal first, then the row and the account, the queue file
// (with its retries) and the settings.
class ResultRecorder {
public:
    // after_result: told once each result is handled.
    ResultRecorder(ControllerContext& context, QueueSaves& saves, SettingsSaves& settings_saves,
                   SendErrorHint& hint, std::function<void()> after_result = {})
        : c_(context), saves_(saves), settings_saves_(settings_saves), hint_(hint),
          after_result_(std::move(after_result)) {}

    // account_failure: where an account error stopped the conversation.
    void on_send_result(const RowPtr& row, const AccountPtr& acct, smtp_zorodi::SendStatus status,
                        const QString& message, std::int64_t attempt_id,
                        smtp_zorodi::AccountFailure account_failure);
    // Hands the rows to the background writer, which tries three times 0.5 s apart. then(saved) runs once
    // the file holds them, or after the CRITICAL line and the pause when every try failed. False at once,
    // with its CRITICAL line, the pause and then(false), when the active file could not be read at start-up.
    bool save_rows_or_pause(const QString& context, std::function<void(bool)> then = {});
    // The same when only this row changed: the writer is handed the row alone.
    bool save_row_or_pause(const RowPtr& row, const QString& context, std::function<void(bool)> then);
    // One more account failure in a row; the second disables the account, keeping the reason. The
    // account shows the problem until a send or a test of it succeeds.
    void record_account_error(SendingAccount& target, const QString& account, const QString& recipient,
                              const QString& message, AccountProblem problem);

private:
    // The jitter of the next interval, drawn once per accepted send and stored with the account.
    void draw_next_send_extra(SendingAccount& target);

    ControllerContext& c_;
    // True, with its CRITICAL line and the pause, when nothing may be written to the active file.
    bool refuse_save(const QString& context);

    QueueSaves& saves_;
    SettingsSaves& settings_saves_;
    SendErrorHint& hint_;
    const std::function<void()> after_result_;
};

} // namespace zorodi
