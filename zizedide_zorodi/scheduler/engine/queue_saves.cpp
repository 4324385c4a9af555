/*
 * Hands changes of the active queue to one background writer and answers them on the GUI thread
 * once their outcome is known. A saved change goes out as one row or as a full copy of the list,
 * gets a ticket, and stays in waiting_ until on_outcome hears that the writer is through that
 * ticket. Journal work from record_first has no ticket and is counted in tasks_pending_ instead.
 * Callbacks parked by when_idle run when both have run out. The writer's thread only posts back,
 * so the counters and lists here need no lock.
 */
#include "zizedide_zorodi/scheduler/engine/queue_saves.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/store/save_error.h"

#include <QMetaObject>

#include <algorithm>

namespace zorodi {

QString unreadable_queue_text(const ControllerState& state) {
    // Both values go in with one arg call, so a path that itself contains "%2" is shown as it
    // stands.
    return QStringLiteral("The queue file %1 couldn't be read (%2), so nothing is sent and nothing is written "
                          "to it until it loads. Fix the file, then click \"Reload\".")
        .arg(state.queue.active_path(), state.queue.load_error());
}

QueueSaves::QueueSaves(ControllerContext& context, QueueWriter::Timing timing) : c_(context) {
    QObject* target = &context.lifetime;
    // The writer is joined before the controller's lifetime ends, so the target outlives every post;
    // an outcome still queued then is discarded with it.
    writer_ = std::make_unique<QueueWriter>(
        [target, this](const QueueWriteOutcome& outcome) {
            QMetaObject::invokeMethod(
                target, [this, outcome]() { guarded([&] { on_outcome(outcome); }); }, Qt::QueuedConnection);
        },
        timing);
}

// writer_ is the last member declared and so the first destroyed, while the members its callbacks
// refer to still exist.
QueueSaves::~QueueSaves() = default;

void QueueSaves::remember_shape() {
    shape_version_ = c_.state.queue.list_version();
    shape_path_ = c_.state.queue.active_path();
    have_shape_ = true;
}

// False until the writer has been given a list once, and after a switch to another file even if
// the version number happens to match.
bool QueueSaves::same_shape() const {
    return have_shape_ && shape_version_ == c_.state.queue.list_version() &&
           shape_path_ == c_.state.queue.active_path();
}

void QueueSaves::adopt(std::vector<QueueRow> loaded) {
    // The ticket is not tracked: no write is due for these rows, so idle() must not wait for one.
    writer_->hand_whole(c_.state.queue.active_path(), c_.state.queue.extra_headings(), std::move(loaded), false);
    remember_shape();
}

void QueueSaves::hand_whole(const QString& context, std::function<void(bool)> then) {
    // The rows are copied because the writer works on its own thread while the GUI thread goes on
    // changing the originals.
    std::vector<QueueRow> values;
    values.reserve(c_.state.queue.rows().size());
    for (const RowPtr& row : c_.state.queue.rows())
        values.push_back(*row);
    const std::uint64_t ticket =
        writer_->hand_whole(c_.state.queue.active_path(), c_.state.queue.extra_headings(), std::move(values));
    remember_shape();
    track(ticket, context, std::move(then));
}

void QueueSaves::track(std::uint64_t ticket, const QString& context, std::function<void(bool)> then) {
    last_ticket_ = ticket;
    waiting_.push_back({ticket, context, std::move(then)});
}

void QueueSaves::save_row(const RowPtr& row, const QString& context, std::function<void(bool)> then) {
    // Anything else about the list changed since the writer last had it whole: it gets it whole again.
    if (same_shape()) {
        // A row that is no longer in the list has no position to hand over, so it too falls
        // through to the whole list.
        if (const std::optional<std::size_t> at = c_.state.queue.position_of(row.get())) {
            track(writer_->hand_row(*at, *row), context, std::move(then));
            return;
        }
    }
    hand_whole(context, std::move(then));
}

void QueueSaves::save_all(const QString& context, std::function<void(bool)> then) {
    hand_whole(context, std::move(then));
}

void QueueSaves::save_all_now() {
    hand_whole(QString(), {});
    // The GUI thread is blocked here, so no posted outcome can run in between and the last entry
    // of waiting_ is still the one just added.
    const QueueWriteOutcome outcome = writer_->wait_for(last_ticket_);
    // The outcome is answered again when its post arrives; for a command's own write that changes nothing.
    waiting_.back().context.clear();
    if (!outcome.ok)
        throw SaveError(outcome.error.toStdString());
}

void QueueSaves::record_first(std::function<bool()> work, std::function<void(bool)> then) {
    // Counted before the hand-over, so idle() is false from this moment even when every ticket is
    // already answered, for example with last_ticket_ and reported_through_ both at 4.
    ++tasks_pending_;
    QObject* target = &c_.lifetime;
    writer_->hand_task([target, this, work = std::move(work), then = std::move(then)]() mutable {
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            // Work that throws counts as work that failed; the exception must not escape into the
            // writer's thread.
            ok = false;
        }
        QMetaObject::invokeMethod(
            target,
            [this, ok, then = std::move(then)]() {
                // Both the increment and this decrement happen on the GUI thread, and the count
                // drops before then runs, so then already sees this task as finished.
                --tasks_pending_;
                if (then)
                    guarded([&] { then(ok); });
                run_when_idle();
            },
            Qt::QueuedConnection);
    });
}

void QueueSaves::when_idle(std::function<void()> then) {
    if (idle()) {
        then();
        return;
    }
    // The first waiter marks the window busy; run_when_idle takes the mark away once for all of
    // them.
    if (when_idle_.empty())
        c_.view.set_queue_file_busy(true);
    when_idle_.push_back(std::move(then));
    writer_->flush();
}

void QueueSaves::wait_idle() {
    writer_->wait_for(last_ticket_);
}

void QueueSaves::on_outcome(const QueueWriteOutcome& outcome) {
    reported_through_ = std::max(reported_through_, outcome.through);
    // One outcome can answer several tickets: with 3, 4 and 6 waiting and through at 4, the first
    // two are answered in order and 6 stays for a later outcome.
    while (!waiting_.empty() && waiting_.front().ticket <= outcome.through) {
        // Taken off the queue before its callback runs, since that callback may save again and add
        // to waiting_.
        Waiting done = std::move(waiting_.front());
        waiting_.pop_front();
        // A command heard of its own write already.
        if (done.context.isEmpty() && !done.then)
            continue;
        if (!outcome.ok) {
            c_.log.log(QStringLiteral("CRITICAL: could not save the queue file after %1 (%2). Pausing to "
                                       "avoid sending anything else until this is fixed -- check that %3 "
                                       "isn't open in another program or read-only, then Start again.")
                            .arg(done.context, outcome.error, c_.state.queue.active_path()));
            if (c_.state.run.running())
                c_.pause.pause();
        }
        if (done.then)
            guarded([&] { done.then(outcome.ok); });
    }
    run_when_idle();
}

void QueueSaves::run_when_idle() {
    if (idle() && !when_idle_.empty()) {
        std::vector<std::function<void()>> ready;
        // Swapped out first, so a callback that calls when_idle again adds to a fresh list and not
        // to the one being walked.
        ready.swap(when_idle_);
        c_.view.set_queue_file_busy(false);
        for (std::function<void()>& then : ready)
            guarded(then);
    }
}

} // namespace zorodi
