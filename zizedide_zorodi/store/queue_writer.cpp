#include "zizedide_zorodi/store/queue_writer.h"

#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/store_log.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace zorodi {

QueueWriter::QueueWriter(Report report, Timing timing)
    : report_(std::move(report)), timing_(timing), thread_([this] { run(); }) {}

QueueWriter::~QueueWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t QueueWriter::hand_whole(const QString& path, const QStringList& extra_headings,
                                      std::vector<QueueRow> rows, bool write) {
    Change change;
    change.whole = true;
    change.path = path;
    change.extra_headings = extra_headings;
    change.rows = std::move(rows);
    std::vector<Change> replaced;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (write)
            ticket = change.ticket = ++last_ticket_;
        // A whole queue for the same file carries every change still waiting for it, so those need no
        // write of their own: their tickets are answered by this one's. Their rows are let go below,
        // outside the lock.
        const bool same_file = path_before_waiting_ == path &&
                               std::all_of(waiting_.begin(), waiting_.end(),
                                           [&](const Change& c) { return !c.whole || c.path == path; });
        if (write && same_file)
            replaced.swap(waiting_);
        waiting_.push_back(std::move(change));
        handed_path_ = path;
    }
    wake_.notify_all();
    return ticket;
}

std::uint64_t QueueWriter::hand_row(std::size_t index, QueueRow row) {
    Change change;
    change.index = index;
    change.rows.push_back(std::move(row));
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = change.ticket = ++last_ticket_;
        waiting_.push_back(std::move(change));
    }
    wake_.notify_all();
    return ticket;
}

void QueueWriter::hand_task(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void QueueWriter::run_tasks(std::unique_lock<std::mutex>& lock) {
    while (!tasks_.empty()) {
        std::vector<std::function<void()>> tasks;
        tasks.swap(tasks_);
        running_tasks_ = true;
        lock.unlock();
        for (std::function<void()>& task : tasks)
            task();
        tasks.clear();
        lock.lock();
        running_tasks_ = false;
    }
    written_.notify_all();
}

void QueueWriter::flush() {
    {
        std::lock_guard lock(mutex_);
        hurry_ = true;
    }
    wake_.notify_all();
}

QueueWriteOutcome QueueWriter::wait_for(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    const auto done = [&] { return done_through_ >= ticket && tasks_.empty() && !running_tasks_; };
    if (done())
        return last_outcome_;
    ++waiters_;
    wake_.notify_all();
    written_.notify_all();
    written_.wait(lock, done);
    --waiters_;
    return last_outcome_;
}

void QueueWriter::apply(Change& change) {
    if (change.whole) {
        path_ = std::move(change.path);
        extra_headings_ = std::move(change.extra_headings);
        rows_.swap(change.rows);
        return;
    }
    if (change.index < rows_.size())
        rows_[change.index] = std::move(change.rows.front());
    else
        qCWarning(lcStore) << "row change at" << change.index << "beyond the" << rows_.size() << "rows held";
}

void QueueWriter::write_through(std::uint64_t through, std::unique_lock<std::mutex>& lock) {
    QueueWriteOutcome outcome;
    outcome.through = through;
    for (int attempt = 0; attempt < timing_.tries; ++attempt) {
        try {
            save_rows(path_, rows_, extra_headings_);
            outcome.ok = true;
            outcome.error.clear();
            break;
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        }
        // A spreadsheet holding the file often lets go of it a moment later. A command waiting for its
        // answer hears of the first failure at once.
        lock.lock();
        if (waiters_ == 0) {
            written_.wait_for(lock, std::chrono::milliseconds(timing_.retry_wait_ms),
                              [&] { return waiters_ > 0; });
        }
        const bool hurried = waiters_ > 0;
        lock.unlock();
        if (hurried)
            break;
    }
    if (report_)
        report_(outcome);
    lock.lock();
    done_through_ = through;
    last_outcome_ = outcome;
    lock.unlock();
    written_.notify_all();
}

void QueueWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !waiting_.empty() || !tasks_.empty(); });
        run_tasks(lock);
        if (waiting_.empty()) {
            if (stop_)
                return;
            continue;
        }
        const bool any_write =
            std::any_of(waiting_.begin(), waiting_.end(), [](const Change& c) { return c.ticket != 0; });
        // A burst of send results costs one write: the first change waits a moment for the others. Tasks
        // handed meanwhile are not kept waiting.
        if (any_write) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.gather_ms);
            while (!hurry_ && !stop_ && waiters_ == 0) {
                if (!wake_.wait_until(lock, deadline, [&] {
                        return hurry_ || stop_ || waiters_ > 0 || !tasks_.empty();
                    }))
                    break;
                run_tasks(lock);
            }
        }
        // Whatever the file will show was recorded by the tasks before it.
        run_tasks(lock);
        std::vector<Change> changes;
        changes.swap(waiting_);
        path_before_waiting_ = handed_path_;
        hurry_ = false;
        lock.unlock();

        std::uint64_t unwritten = 0;
        for (Change& change : changes) {
            // The file the changes so far belong to gets them before another queue takes their place.
            if (unwritten != 0 && change.whole && (change.ticket == 0 || change.path != path_)) {
                write_through(unwritten, lock);
                unwritten = 0;
            }
            apply(change);
            unwritten = std::max(unwritten, change.ticket);
        }
        // The queue these replaced is let go here rather than on the GUI thread.
        changes.clear();
        if (unwritten != 0)
            write_through(unwritten, lock);
        lock.lock();
    }
}

} // namespace zorodi
