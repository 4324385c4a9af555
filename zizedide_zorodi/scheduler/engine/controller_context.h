#pragma once
// Internal to the controller: the state it owns and what its command families share to reach it.

#include "zizedide_zorodi/platform/timer_service.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/settings.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include "zizedide_zorodi/store/queue_row.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <unordered_set>
#include <vector>

namespace zorodi {

class AppView;
class Clock;
class CredentialVault;
class KeepAwake;
class RandomSource;
class SendDispatcher;
class TestSender;
class ZizedideApp;

using RowPtr = std::shared_ptr<QueueRow>;

// Everything the GUI thread owns, without locks. Rows and accounts are held by pointer so a record keeps
// its identity while a send for it is out, whatever happens to the lists meanwhile.
struct ControllerState {
    explicit ControllerState(const QString& default_csv) : settings(default_csv) {}

    Settings settings;
    QString active_csv_path;
    std::vector<RowPtr> rows;
    QStringList queue_extra_headings; // the active file's own columns, written back with every save
    // Why the active queue file could not be read, at start-up or at a later load of that same file; empty
    // once a load of it succeeded. While it stands the rows in memory are not the file's, so nothing may
    // write over it and nothing is sent: every write of the queue checks it first.
    QString queue_load_error;
    bool running = false;
    TimerService::TimerId after_id = 0;                   // 0: no pass pending
    QDateTime next_pass_at;                               // when the pending pass runs; invalid: none
    QSet<QString> inflight_accounts;                      // e-mails exactly as stored
    std::unordered_set<const QueueRow*> inflight_row_ids; // identities; each is kept alive by its send
    QString last_chooser_folder; // where the last file chooser left off, for the next one (chooser_folder.h)
};

// What every family of the controller works with. A family changes state only on the GUI thread, and
// reaches another family's work through the controller's own operations.
struct ControllerContext {
    ZizedideApp& app;
    ControllerState& state;
    AppView& view;
    CredentialVault& vault;
    Clock& clock;
    TimerService& timers;
    KeepAwake& keep_awake;
    SendDispatcher& dispatcher;
    const AppPaths& paths;
    SuppressionList& suppression;
    TestSender& tester;
    RandomSource& random;
};

} // namespace zorodi
