#pragma once
// Internal to the controller: the state the GUI thread owns, without locks. Each piece has one writer,
// named below as a friend; every other part only reads it.

#include "zizedide_zorodi/store/queue_row.h"
#include "zizedide_zorodi/store/settings.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorodi {

class MailboxEventsCommands;
class QueueCommands;
class ResultRecorder;
class RunCommands;
class SchedulerPass;

using RowPtr = std::shared_ptr<QueueRow>;

// The active queue file and its rows. Rows are held by pointer so a record keeps its identity while a
// send for it is out, whatever happens to the list meanwhile. The list is the queue family's to change;
// a row's own fields are changed by whoever records its outcome, and then handed to the queue's saves.
class QueueState {
public:
    const std::vector<RowPtr>& rows() const { return rows_; }
    // Moves on with every change of the list itself (not of a row's fields), so that what was made from
    // the list can tell it is still current without walking it.
    std::uint64_t list_version() const { return list_version_; }
    // Where a listed row stands; nullopt when it is not listed. The positions found, and those noted when
    // a row was chosen, are kept and checked before use, so a send's result finds its row without walking
    // a long queue.
    std::optional<std::size_t> position_of(const QueueRow* row) const {
        const auto known = positions_.find(row);
        if (known != positions_.end() && known->second < rows_.size() && rows_[known->second].get() == row)
            return known->second;
        for (std::size_t at = 0; at < rows_.size(); ++at) {
            if (rows_[at].get() == row) {
                note_position(row, at);
                return at;
            }
        }
        return std::nullopt;
    }
    void note_position(const QueueRow* row, std::size_t at) const {
        // Only the rows of the sends out are looked up again, so a few are enough.
        if (positions_.size() >= KEPT_POSITIONS)
            positions_.clear();
        positions_[row] = at;
    }
    const QString& active_path() const { return active_path_; }
    const QStringList& extra_headings() const { return extra_headings_; }
    // Why the active queue file could not be read, at start-up or at a later load of that same file; empty
    // once a load of it succeeded. While it stands the rows in memory are not the file's, so nothing may
    // write over it and nothing is sent: every write of the queue checks it first.
    const QString& load_error() const { return load_error_; }

private:
    friend class QueueCommands;
    static constexpr std::size_t KEPT_POSITIONS = 1024;
    // Every change of the list goes through here.
    std::vector<RowPtr>& change_rows() {
        ++list_version_;
        return rows_;
    }
    std::vector<RowPtr> rows_;
    std::uint64_t list_version_ = 0;
    mutable std::unordered_map<const QueueRow*, std::size_t> positions_;
    QString active_path_;
    QStringList extra_headings_; // the active file's own columns, written back with every save
    QString load_error_;
};

// Whether the scheduler runs and which sends are out. Start and Pause set the first; the pass puts a send
// out and its result takes it back.
class RunState {
public:
    bool running() const { return running_; }
    // The scheduler runs or a send is still out: what a command that swaps the queue or installs an
    // update must wait for.
    bool busy() const { return running_ || !inflight_accounts_.isEmpty(); }
    int sends_in_flight() const { return int(inflight_accounts_.size()); }
    bool account_in_flight(const QString& email) const { return inflight_accounts_.contains(email); }
    bool row_in_flight(const QueueRow* row) const { return inflight_row_ids_.count(row) != 0; }
    // When the pending pass runs; invalid: none.
    const QDateTime& next_pass_at() const { return next_pass_at_; }

private:
    friend class RunCommands;
    friend class SchedulerPass;
    friend class ResultRecorder;
    bool running_ = false;
    QDateTime next_pass_at_;
    QSet<QString> inflight_accounts_;                      // e-mails exactly as stored
    std::unordered_set<const QueueRow*> inflight_row_ids_; // identities; each is kept alive by its send
};

// The replies and bounces mailbox reading stored today, as the journal gave them at its last read. They
// change only when a scan stores something, so they are read at start-up and after each scan, never at a
// redraw; the mailbox events family reads them.
class MailboxTodayState {
public:
    enum class Read { NotYet, Done, Failed };
    Read read() const { return read_; }
    // The day the counts are of. Each scan is followed by a read, so on a later day none came in yet.
    const QDate& day() const { return day_; }
    long long replies() const { return replies_; }
    long long bounces() const { return bounces_; }

private:
    friend class MailboxEventsCommands;
    Read read_ = Read::NotYet;
    QDate day_;
    long long replies_ = 0;
    long long bounces_ = 0;
};

struct ControllerState {
    explicit ControllerState(const QString& default_csv) : settings(default_csv) {}

    // The settings document: each command family changes its own part of it and saves it.
    Settings settings;
    QueueState queue;
    RunState run;
    MailboxTodayState mailbox_today;
    QString last_chooser_folder; // where the last file chooser left off, for the next one (chooser_folder.h)
};

} // namespace zorodi
