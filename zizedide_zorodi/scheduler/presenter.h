#pragma once

#include "zizedide_zorodi/scheduler/app_view.h"
#include "zizedide_zorodi/scheduler/controller_context.h"

#include <QString>

#include <vector>

namespace zorodi {

class Eligibility;

// The one place that turns the controller's state into what the window shows: the queue and accounts
// tables with their summary lines, the next-send label, the status line and the results panel.
class Presenter {
public:
    Presenter(ControllerContext& context, const Eligibility& eligibility)
        : c_(context), eligibility_(eligibility) {}

    void refresh_table();
    void refresh_accounts_table();
    QString next_send_label(const SendingAccount& acct) const;
    void update_status_bar();

private:
    ControllerContext& c_;
    const Eligibility& eligibility_;
    // The queue table of the previous refresh; a cell is replaced only when its row's text changed.
    std::vector<TableCells> queue_cells_;
};

} // namespace zorodi
