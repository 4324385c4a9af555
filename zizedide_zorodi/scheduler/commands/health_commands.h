#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/engine/scheduler_pass.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace zorodi {

class CorvaneClient;

// Each domain's domain-status result, in domain order.
using HealthResults = std::vector<std::pair<QString, nlohmann::ordered_json>>;

// The controller's side of the domain-health monitoring: the Health Check tab (link the key, refresh the
// monitors' results) and the once-per-run hint towards it when sends start failing. Both network commands
// run in the background; their answers come back on the GUI thread and are dropped once the controller
// is gone.
class HealthCommands final : public SendErrorHint {
public:
    // client: the monitoring service; null: one at the built-in address, owned here.
    HealthCommands(ControllerContext& context, CorvaneClient* client);
    ~HealthCommands() override;

    void maybe_hint_corvane_on_error();
    void after_send_error() override { maybe_hint_corvane_on_error(); }

    void build_tab();
    void on_tab_changed(const QString& title);
    void refresh_tab();
    void on_link_refresh(const QString& entered_key);
    void on_refresh_results();
    void apply_results(const HealthResults& results);
    QStringList domains() const;

private:
    void fetch_from(const QString& key, QStringList domains, std::shared_ptr<HealthResults> results);

    ControllerContext& c_;
    bool hint_shown_ = false;
    std::unique_ptr<CorvaneClient> own_client_;
    CorvaneClient& client_;
    bool linking_ = false;
    bool refreshing_ = false;
    QStringList carded_domains_; // the domains whose cards the tab shows now
};

} // namespace zorodi
