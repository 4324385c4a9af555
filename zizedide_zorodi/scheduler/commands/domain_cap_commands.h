#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zorodi {

class PromptingListWindow;
class Settings;

// One sending domain as the "Domain caps" window lists it.
struct DomainCapRow {
    QString domain;       // trimmed, lower case
    int accounts = 0;     // every account at the domain, disabled ones included
    int combined_cap = 0; // the daily caps of its enabled accounts added up
    std::optional<int> cap;
};

// Every domain the accounts send from, and every domain with a cap, sorted; accounts without a domain in
// their address are left out.
std::vector<DomainCapRow> domain_cap_rows(const Settings& settings);

// A whole number of at least 0 as typed, spaces around it allowed; nullopt otherwise.
std::optional<int> parse_domain_cap(const QString& text);

// The "Domain caps" window: a daily cap shared by all accounts of one sending domain, set and cleared.
class DomainCapCommands {
public:
    explicit DomainCapCommands(ControllerContext& context) : c_(context) {}

    // Opens the window, or fills it again and raises it when it is open already.
    void on_domain_caps();

private:
    struct Shown; // the open window and the domains it lists, by position

    void fill(Shown& shown) const;
    // The listed domains at the keys, with the window while it is open; none (after saying so over the
    // window) when nothing is selected.
    QStringList selected_domains(const Shown& shown, const QList<int>& keys,
                                 std::shared_ptr<PromptingListWindow>& window) const;
    void set_cap(const std::shared_ptr<Shown>& shown, const QList<int>& keys);
    void clear_caps(const std::shared_ptr<Shown>& shown, const QList<int>& keys);
    // Applies the change to these domains, then refreshes, saves and logs one line per domain.
    void apply(const std::shared_ptr<Shown>& shown, const QStringList& domains, std::optional<int> cap);

    ControllerContext& c_;
    std::shared_ptr<Shown> shown_;
};

} // namespace zorodi
