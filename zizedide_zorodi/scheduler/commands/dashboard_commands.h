#pragma once

#include "zizedide_zorodi/platform/timer_service.h"
#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/view/dashboard_view.h"

#include <QString>

#include <memory>
#include <optional>

namespace zorodi {

class DetachedWorker;
class Eligibility;

// The Dashboard tab: the journal's figures, read on a thread of their own whenever the tab comes into view
// or its range changes, and after send results while it is in view, at most once a second. A read that
// comes back after the controller is gone is dropped.
class DashboardCommands {
public:
    static constexpr int REFRESH_GAP_MS = 1000;

    DashboardCommands(ControllerContext& context, const Eligibility& eligibility);
    ~DashboardCommands();
    DashboardCommands(const DashboardCommands&) = delete;
    DashboardCommands& operator=(const DashboardCommands&) = delete;

    void on_tab_changed(const QString& title);
    void on_range_selected(int days);
    void after_send_result();
    void on_export_csv();

private:
    void refresh();
    void show(const DashboardTab& tab);

    ControllerContext& c_;
    const Eligibility& eligibility_;
    bool in_view_ = false;
    int days_ = DASHBOARD_DEFAULT_DAYS;
    bool reading_ = false;
    bool read_again_ = false; // something changed while a read was out
    TimerService::TimerId pending_ = 0;
    std::optional<DashboardTab> shown_; // what the tab shows now, for the export
    std::unique_ptr<DetachedWorker> worker_;
};

} // namespace zorodi
