#pragma once
// Internal to the controller: what its command families and engine parts share to reach the state, the
// system and each other's work, each through the narrowest interface that serves.

#include "zizedide_zorodi/platform/timer_service.h"
#include "zizedide_zorodi/scheduler/engine/controller_state.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QObject>
#include <QPointer>

namespace zorodi {

class ActivityLog;
class AppView;
class Clock;
class CredentialVault;
class ErrorReport;
class ImapLoginTester;
class KeepAwake;
class RandomSource;
class SendDispatcher;
class TestSender;

// What the window shows of the state, redrawn after a change to it.
class ShownState {
public:
    virtual ~ShownState() = default;
    // Compares every row with what the table showed last and tells the view what differs.
    virtual void refresh_table() = 0;
    // The same for one row that alone may have changed, without visiting the others.
    virtual void refresh_queue_row(const QueueRow& row) = 0;
    virtual void refresh_accounts_table() = 0;
    // The same after a change to this one account's record: only the rows it can change are worked out.
    virtual void refresh_account_row(const SendingAccount& acct) = 0;
    virtual void update_status_bar() = 0;
    virtual void update_run_state() = 0;
};

// The scheduler's Pause, for the parts that must stop it after a failure: the same as the Pause button.
class SchedulerPause {
public:
    virtual ~SchedulerPause() = default;
    virtual void pause() = 0;
};

// Holds while the controller exists. Every answer that may come late (a dialog, a chooser, a timer, a
// worker, a service) checks one before it touches anything.
using AliveGuard = QPointer<const QObject>;

// A family changes state only on the GUI thread.
struct ControllerContext {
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
    ImapLoginTester& imap_tester;
    RandomSource& random;
    ActivityLog& log;
    ShownState& shown;
    ErrorReport& errors;
    SchedulerPause& pause;
    // Lives exactly as long as the controller; queued answers target it so they die with it.
    QObject& lifetime;

    AliveGuard alive() const { return AliveGuard(&lifetime); }
};

} // namespace zorodi
