#pragma once

#include "zizedide_zorodi/platform/timer_service.h"
#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/update/update_manifest.h"

#include <memory>

namespace zorodi {

class UpdateService;

// The self-update as the controller runs it: the silent check at start-up, "Check for updates...", the
// offer, the verified download and, once no send is in flight, the hand-off to the new executable. The
// network work runs in the background; its answers come back on the GUI thread and are dropped once this
// family is gone. Without a service (tests that do not care) nothing is checked.
class UpdateCommands {
public:
    static constexpr int STARTUP_CHECK_DELAY_MS = 2000;
    static constexpr int INFLIGHT_RECHECK_MS = 500;

    UpdateCommands(ControllerContext& context, UpdateService* service);
    ~UpdateCommands();
    UpdateCommands(const UpdateCommands&) = delete;
    UpdateCommands& operator=(const UpdateCommands&) = delete;

    // Sets the one-shot timer of the start-up check.
    void schedule_startup_check();
    void check_for_update_on_startup();
    void on_check_updates();
    void handle_update_info(const UpdateManifest& manifest, bool silent_if_up_to_date);
    void show_update_dialog(const UpdateManifest& manifest);
    void update_download_failed(const std::shared_ptr<UpdateWindow>& dialog, const QString& failure);
    void update_ready(const QString& path);

private:
    void update_now(const std::shared_ptr<UpdateWindow>& dialog, const UpdateManifest& manifest);
    void install(const QString& path);
    void report_restored_update();

    ControllerContext& c_;
    UpdateService* service_;
    std::shared_ptr<UpdateWindow> dialog_; // at most one offer open
    TimerService::TimerId startup_timer_ = 0;
    TimerService::TimerId ready_timer_ = 0;
    bool manual_check_running_ = false;
    bool downloading_ = false;
    QString ready_sha256_; // of the download that waits for the hand-off
};

} // namespace zorodi
