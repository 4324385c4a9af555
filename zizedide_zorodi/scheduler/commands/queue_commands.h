#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/store/queue_writer.h"

#include <QString>

#include <memory>
#include <vector>

namespace zorodi {

class QueueSaves;
class ToolWindow;
struct MessageEdit;

// The NOTE line about records longer than the header, at these lines of the file at path.
QString overflow_note(const QString& path, const std::vector<qsizetype>& lines);

// The one row of the sample queue file, a draft without an identifier yet (the load gives it one).
QueueRow sample_queue_row();

// The active queue file and its single messages: loading, reloading and creating a file, adding, editing
// and removing rows, and writing the rows back.
class QueueCommands {
public:
    QueueCommands(ControllerContext& context, QueueWriter::Timing writes);
    ~QueueCommands();

    // Start-up: the file named by the settings becomes the active queue. A file that cannot be read leaves
    // an empty queue and the reason in queue_load_error, and is never written over afterwards.
    struct StartupLoad {
        int recovered = 0; // rows the journal showed as delivered although the file did not
        std::vector<qsizetype> overflow_lines;
    };
    StartupLoad load_active_queue();
    // Replaces the active file with the rows in memory. Throws SaveError; the file then stays as it was.
    // While the active file could not be read, it refuses (SaveError) rather than write over it.
    // The write goes through the background writer, after every earlier one, and is waited for.
    void save_queue();
    // While the active file could not be read: true, after telling the person why nothing can change it
    // (over the window when there is one). A command checks this before it changes any row.
    bool refuses_changes(ToolWindow* over = nullptr) const;
    // Every write of the active queue, the background ones of the send results included.
    QueueSaves& saves() { return *saves_; }

    void on_load_csv();
    void on_reload_csv();
    void on_create_sample_csv();
    // Makes the file the active queue, or, when anything fails, leaves the active queue, its path, the path
    // box and the settings all as they were: a half-switched queue would save into one file while the
    // next start reads another. A failed read of the active file itself also bars every write of it until
    // a load of it succeeds. True when the file became the active queue.
    // It first waits for the queue file's writes, blocking when they are not done yet: callers that can
    // wait without blocking do so first (QueueSaves::when_idle).
    bool load_csv_from_path(const QString& path);

    void on_open_add_message();
    bool add_row_from_values(const QString& name, const QString& email, const QString& subject,
                             const QString& body, const QString& preferred);
    void on_queue_row_double_click(int key);
    void on_edit_queue_row();
    void on_remove_queue_row();

private:
    enum class Guarded { LoadCsv, Reload, CreateSample };
    // True (and the "Pause first" box shown) while the scheduler runs or a send is out.
    bool must_pause_first(Guarded command) const;
    // The first selected queue row, or null after the "Select a row" box.
    RowPtr selected_row() const;
    // Where the row stands in the active queue now; -1 once it belongs to no queue.
    int position_of(const QueueRow* row) const;
    bool in_flight(const QueueRow* row) const;
    void open_message_window(const RowPtr& row);
    void save_message(const RowPtr& row, ToolWindow& window, const MessageEdit& edit);
    void remove_row(const RowPtr& row);
    void write_sample(const QString& path);
    // The folder a file chooser opens in, and the one the next opens in after a choice.
    QString start_folder() const;
    void remember_folder_of(const QString& path);

    ControllerContext& c_;
    std::unique_ptr<QueueSaves> saves_;
};

} // namespace zorodi
