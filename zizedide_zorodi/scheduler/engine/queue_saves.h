#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/store/queue_writer.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace zorodi {

// Why nothing reaches the active queue file while its last load failed, and what to do about it.
QString unreadable_queue_text(const ControllerState& state);

// The active queue file's writes, all through one background writer so that they land in the order they
// were made. A send result hands over its one row and goes on; what it says once the file holds the
// change, or could not take it, runs later on the GUI thread. Commands wait for their own write, so that
// they can still refuse at once. Everything here runs on the GUI thread.
class QueueSaves {
public:
    QueueSaves(ControllerContext& context, QueueWriter::Timing timing);
    ~QueueSaves(); // what still waits is written first

    QueueSaves(const QueueSaves&) = delete;
    QueueSaves& operator=(const QueueSaves&) = delete;

    // The rows in memory were just read from the active file (copies of them in loaded): they become what
    // later row changes apply to, without a write.
    void adopt(std::vector<QueueRow> loaded);
    // One row of the active queue changed. then(true) once the file holds it; then(false) after the
    // CRITICAL line naming context, with the scheduler paused.
    void save_row(const RowPtr& row, const QString& context, std::function<void(bool)> then);
    // The same for a change of any kind.
    void save_all(const QString& context, std::function<void(bool)> then);
    // For commands: the whole queue, written before this returns. Throws SaveError.
    void save_all_now();
    // Work on the writer's thread that must precede every later write of the file (the journal's record
    // of a send's outcome); then(what it returned) runs here afterwards.
    void record_first(std::function<bool()> work, std::function<void(bool)> then);

    // Nothing handed is still unwritten (its outcome may still be on its way back).
    bool idle() const { return reported_through_ >= last_ticket_ && tasks_pending_ == 0; }
    // Runs then once every write handed so far is done and answered; meanwhile the window is busy. Never
    // runs then from inside this call unless nothing was waiting.
    void when_idle(std::function<void()> then);
    // Blocks until every write handed so far is done: for the rare path that cannot wait otherwise.
    void wait_idle();

private:
    struct Waiting {
        std::uint64_t ticket = 0;
        QString context;
        std::function<void(bool)> then;
    };
    void hand_whole(const QString& context, std::function<void(bool)> then);
    void track(std::uint64_t ticket, const QString& context, std::function<void(bool)> then);
    void on_outcome(const QueueWriteOutcome& outcome);
    void run_when_idle();
    void remember_shape();
    bool same_shape() const;

    ControllerContext& c_;
    std::uint64_t last_ticket_ = 0;
    std::uint64_t reported_through_ = 0;
    int tasks_pending_ = 0;
    std::deque<Waiting> waiting_;
    std::vector<std::function<void()>> when_idle_;
    // The list and the file of the queue the writer holds: a row change is handed alone only while the
    // list is still exactly that one.
    std::uint64_t shape_version_ = 0;
    QString shape_path_;
    bool have_shape_ = false;
    std::unique_ptr<QueueWriter> writer_;
};

} // namespace zorodi
