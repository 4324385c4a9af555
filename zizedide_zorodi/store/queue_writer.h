#pragma once

#include "zizedide_zorodi/store/queue_row.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zorodi {

// What became of every change handed to a QueueWriter up to and including ticket `through`.
struct QueueWriteOutcome {
    std::uint64_t through = 0;
    bool ok = false;
    QString error; // the last try's failure
};

// Writes one queue file at a time on a thread of its own, so that the GUI thread never waits for a whole
// queue to be serialised and flushed. The writer keeps its own copy of the rows last handed whole (their
// texts are shared, not copied) and applies single-row changes to it, so a send result hands over one row
// rather than the queue. Changes handed within a moment of each other are written together, and a write
// always carries every change handed before it: the file on disk is always one whole state of the queue,
// never a mix. Each write is the atomic replace of save_rows, tried up to `tries` times.
class QueueWriter {
public:
    struct Timing {
        int gather_ms = 500;     // how long the first change waits for others to join it
        int retry_wait_ms = 500; // between two failed tries
        int tries = 3;
    };
    // Runs on the writer's thread after each write; it must only post the outcome elsewhere.
    using Report = std::function<void(const QueueWriteOutcome&)>;

    explicit QueueWriter(Report report, Timing timing);
    // Writes whatever still waits (no gathering), then ends its thread.
    ~QueueWriter();

    QueueWriter(const QueueWriter&) = delete;
    QueueWriter& operator=(const QueueWriter&) = delete;

    // The whole queue, to be written to path; whatever still waits is replaced, since this carries it.
    // With write false the rows only become what later single-row changes apply to (a queue just loaded
    // from that very file), and no ticket is given: 0.
    std::uint64_t hand_whole(const QString& path, const QStringList& extra_headings, std::vector<QueueRow> rows,
                             bool write = true);
    // The row at index of the queue last handed whole is now this one.
    std::uint64_t hand_row(std::size_t index, QueueRow row);
    // Work that must be done before the file shows the changes handed after it (the journal's record of a
    // send's outcome): run on the writer's thread as soon as it is seen, without gathering, in the order
    // handed, and always before the next write of the file.
    void hand_task(std::function<void()> task);
    // Writes what waits now instead of after the gathering moment.
    void flush();
    // Blocks until a write has carried the ticket's change and every task handed is done, making it the
    // next one and trying it once when it still waits. For commands that report a failure at once, and
    // for the rare path that cannot wait otherwise; a send result never waits.
    QueueWriteOutcome wait_for(std::uint64_t ticket);

private:
    struct Change {
        bool whole = false;
        std::uint64_t ticket = 0; // 0: nothing to write for it
        QString path;
        QStringList extra_headings;
        std::vector<QueueRow> rows; // whole: every row; else the one row
        std::size_t index = 0;
    };
    void run();
    // Runs every task waiting; the lock is held on entry and on return.
    void run_tasks(std::unique_lock<std::mutex>& lock);
    void apply(Change& change);
    // Writes the rows held now, with the tries, and answers every ticket up to through.
    void write_through(std::uint64_t through, std::unique_lock<std::mutex>& lock);

    const Report report_;
    const Timing timing_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::vector<Change> waiting_;
    std::vector<std::function<void()>> tasks_;
    bool running_tasks_ = false;
    QString path_before_waiting_; // the path in force before the first change in waiting_
    QString handed_path_;         // the path of the last whole queue handed
    std::uint64_t last_ticket_ = 0;
    std::uint64_t done_through_ = 0;
    QueueWriteOutcome last_outcome_;
    int waiters_ = 0;
    bool hurry_ = false;
    bool stop_ = false;

    // The writer thread's own: the queue as the last handed change left it.
    QString path_;
    QStringList extra_headings_;
    std::vector<QueueRow> rows_;

    std::thread thread_;
};

} // namespace zorodi
