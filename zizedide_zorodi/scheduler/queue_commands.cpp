/*
 * Moves the active queue between its file and the shared controller state. Saving writes to the
 * path set by the load and passes back the extra headings found then, so they go out again with
 * the rows.
 */
#include "zizedide_zorodi/scheduler/queue_commands.h"

#include "zizedide_zorodi/store/queue_file.h"

namespace zorodi {

int QueueCommands::load_active_queue() {
    ControllerState& s = c_.state;
    s.active_csv_path = s.settings.csv_path();
    // Cleared before the file is read, so a failed load cannot leave the previous queue's rows
    // under the new path.
    s.rows.clear();
    s.queue_extra_headings.clear();
    s.queue_load_error.clear();
    try {
        LoadedRows queue = load_rows(s.active_csv_path, c_.paths.send_journal_file);
        s.queue_extra_headings = queue.extra_headings;
        s.rows.reserve(queue.rows.size());
        for (QueueRow& row : queue.rows)
            s.rows.push_back(std::make_shared<QueueRow>(std::move(row)));
        return queue.recovered;
    } catch (const std::exception& e) {
        // Start with an empty queue and leave the file as it is; the user is told why.
        s.queue_load_error = QString::fromUtf8(e.what());
        return 0;
    }
}

void QueueCommands::save_queue() const {
    std::vector<QueueRow> values;
    values.reserve(c_.state.rows.size());
    for (const RowPtr& row : c_.state.rows)
        values.push_back(*row);
    save_rows(c_.state.active_csv_path, values, c_.state.queue_extra_headings);
}

} // namespace zorodi
