#pragma once

#include "zizedide_zorodi/health/dns_check.h"
#include "zizedide_zorodi/scheduler/engine/controller_context.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zorodi {

class DnsResolver;

// The controller's side of the DNS pre-flight: the Health Check tab's section (the last results of every
// sending domain, "Check DNS now"), the check at start-up when the last is more than a day old, and the
// question at Start about a domain known to lack SPF or DMARC. The results live in the journal, so they
// outlast the run; the lookups run in the background and their answer is dropped once the controller is
// gone.
class DnsCommands {
public:
    static constexpr qint64 RECHECK_AFTER_SECONDS = 24 * 60 * 60;

    // resolver: the lookups; null: nothing is ever looked up and the section says so.
    DnsCommands(ControllerContext& context, DnsResolver* resolver);
    ~DnsCommands();

    // Reads the stored results and starts a check when a sending domain has none from the last day.
    void start_up();
    void show();
    void on_tab_changed(const QString& title);
    void on_check_dns_now();

    // True when Start may go on. Otherwise a question about the first domain of an enabled account known to
    // lack SPF or DMARC, not yet confirmed today, is open, and proceed runs once the person says yes to it
    // (No keeps the scheduler stopped). Where nobody can answer, a warning is logged per domain and Start
    // goes on.
    bool clear_to_start(std::function<void()> proceed);

private:
    struct Stored {
        std::vector<DnsLine> lines;
        QDateTime checked_at;
        QDate start_confirmed_on;
    };

    void check();
    void apply(const std::vector<DnsDomainResult>& results);
    QStringList enabled_domains() const;

    ControllerContext& c_;
    std::unique_ptr<DnsCheck> check_; // null without a resolver
    QMap<QString, Stored> stored_;    // domain -> its last check
    bool asking_ = false;             // a Start question is open
};

} // namespace zorodi
