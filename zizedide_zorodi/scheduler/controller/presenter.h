#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>

#include <memory>
#include <vector>

namespace zorodi {

class Eligibility;

// The one place that turns the controller's state into what the window shows: the queue and accounts
// tables with their summary lines, the next-send label, the status line and the results panel.
class Presenter final : public ShownState {
public:
    Presenter(const ControllerState& state, AppView& view, const Clock& clock, const Eligibility& eligibility);

    ~Presenter() override;

    // Compares every row with what the table showed last and tells the view what differs. Like every
    // refresh below, it ends with the summary, so the figures always agree with the tables.
    void refresh_table() override;
    // The same for one row that alone may have changed, without visiting the others.
    void refresh_queue_row(const QueueRow& row) override;
    void refresh_accounts_table() override;
    // Its row, and those of the accounts that share its sending domain when that domain has a cap; the
    // other rows are shown as the last refresh worked them out.
    void refresh_account_row(const SendingAccount& acct) override;
    QString next_send_label(const SendingAccount& acct) const;
    // The status line, the counters, the detail line and the attention line, from the rows as the queue
    // table shows them and from the accounts; today's replies and bounces as last read.
    void update_status_bar() override;
    // "Stopped", or "Running -- next pass HH:MM" while the scheduler runs.
    void update_run_state() override;
    // The sum of the enabled accounts' daily caps, each capped domain's share cut to its cap.
    int combined_daily_capacity() const;

private:
    bool waiting_only_on_send_windows() const;
    const ControllerState& state_;
    AppView& view_;
    const Clock& clock_;
    const Eligibility& eligibility_;
    // What the queue table showed at the previous refresh. Each text is shared with the row it came from,
    // so while it is held the row's text is either the very same characters or a new string: comparing
    // where the characters are is enough to see a change.
    struct ShownRow {
        const QueueRow* row = nullptr;
        QString name, email, subject, status, date_sent, preferred_account;
    };
    // The statuses the summary counts; the rest are not counted.
    enum CountedStatus { APPROVED, SENT, ERRORS, UNKNOWN, DRAFTS, NOT_COUNTED };
    static ShownRow shown_from(const QueueRow& row);
    static bool same_texts(const ShownRow& shown, const QueueRow& row);
    static CountedStatus counted_status(const QString& status);
    void count(const ShownRow& shown, int delta);
    // The queue table brought up to date, without the summary.
    void sync_queue_table();
    QString attention_line() const;
    // "Today: 2 replies, 1 bounce.", from the counts last read from the journal.
    QString mailbox_today_line() const;
    // One row of the accounts table as worked out now, and the account it shows (held, so that no other
    // record can take its place unseen).
    struct ShownAccount {
        AccountPtr acct;
        TableCells cells;
        QString problem;
    };
    ShownAccount shown_account(const AccountPtr& acct) const;
    void show_accounts_table();

    class QueueSource;
    std::shared_ptr<QueueSource> queue_source_;
    std::vector<ShownRow> shown_;
    std::vector<ShownAccount> shown_accounts_;
    // Of the rows in shown_, kept with every change of it, so the summary never walks a long queue.
    int status_counts_[NOT_COUNTED] = {0, 0, 0, 0, 0};
};

} // namespace zorodi
