/*
 * Links the user's Corvane key and shows what the service reports for the sending domains. Linking
 * verifies the key, stores it in the vault, saves the service's reply in the settings and redraws
 * the tab. Refreshing reads the key back and asks for one domain at a time, each answer starting
 * the next request. The link status in the settings decides whether results may be fetched and
 * whether the tip is still wanted, and the list of carded domains ties late results to what the
 * tab shows.
 */
#include "zizedide_zorodi/scheduler/commands/health_commands.h"

#include "zizedide_zorodi/health/corvane_client.h"
#include "zizedide_zorodi/health/health_texts.h"
#include "zizedide_zorodi/net/service_text.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

namespace zorodi {

namespace {

QString text_of(const nlohmann::ordered_json& object, const char* key, const QString& fallback) {
    const auto it = object.is_object() ? object.find(key) : object.end();
    // The service's own words go into the log as one inert line.
    return object.is_object() && it != object.end() && it->is_string()
               ? net::inert_service_text(QString::fromStdString(it->get<std::string>()))
               : fallback;
}

} // namespace

// A given client must outlive this object, since only a reference is kept. The owning pointer has
// to be declared before the reference in the class: members are built in that order, and the
// reference binds to what the pointer already holds.
HealthCommands::HealthCommands(ControllerContext& context, CorvaneClient* client)
    : c_(context), own_client_(client ? nullptr : std::make_unique<CorvaneClient>()),
      client_(client ? *client : *own_client_) {}

HealthCommands::~HealthCommands() = default;

void HealthCommands::maybe_hint_corvane_on_error() {
    if (hint_shown_)
        return;
    // A monitor already linked watches the domain; the hint is for those who have none.
    if (is_linked(c_.state.settings.corvane_status()))
        return;
    hint_shown_ = true;
    c_.log.log(QStringLiteral(
        "Tip: repeated send errors can be an early sign of a domain/SPF/DKIM issue. Corvane can "
        "monitor for that -- see the \"Corvane Health Check\" tab above."));
}

QStringList HealthCommands::domains() const {
    return zorodi_domains(c_.state.settings.accounts());
}

void HealthCommands::build_tab() {
    const VaultReadResult stored = c_.vault.get(QString::fromLatin1(CORVANE_API_KEY_ACCOUNT));
    if (!stored.ok)
        c_.log.log(
            QStringLiteral("WARNING: couldn't read the Corvane Connect key from the credential store: ") +
            stored.error);
    // A failed read and a vault without the key both leave the field empty; only the failure is
    // logged.
    c_.view.set_health_key(stored.ok ? stored.secret.value_or(QString()) : QString());
    refresh_tab();
}

void HealthCommands::on_tab_changed(const QString& title) {
    if (title == QLatin1StringView(HEALTH_TAB_TITLE))
        refresh_tab();
}

void HealthCommands::refresh_tab() {
    // Kept before drawing so that apply_results can tell which cards exist. A redraw puts each
    // card back to its not-checked lines; earlier results are not kept here.
    carded_domains_ = domains();
    std::vector<HealthCard> cards;
    const QStringList lines = not_checked_lines();
    for (const QString& domain : carded_domains_)
        cards.push_back(HealthCard{domain, lines});
    c_.view.show_health_tab(link_status_line(c_.state.settings.corvane_status()), cards,
                            QString::fromUtf8(NO_DOMAINS_TEXT));
}

void HealthCommands::on_link_refresh(const QString& entered_key) {
    const QString key = entered_key.trimmed();
    if (key.isEmpty()) {
        c_.view.show_error(QStringLiteral("Missing key"),
                           QStringLiteral("Enter your Corvane Connect key first (find it in your Corvane "
                                          "dashboard under Settings)."));
        return;
    }
    if (linking_)
        return;
    // Raised before the request and lowered first thing in the answer, so the early returns there
    // leave the button usable again.
    linking_ = true;
    c_.view.set_health_busy(HealthButton::LinkRefresh, true);
    client_.verify_corvane_key(key, &c_.lifetime, [this, key](const VerifyResult& result) {
        guarded([&] {
            linking_ = false;
            c_.view.set_health_busy(HealthButton::LinkRefresh, false);
            // No answer says nothing about the key, so neither the vault nor the status changes; a
            // rejection is an answer and goes on below.
            if (!result.answered) {
                c_.view.show_error(QStringLiteral("Couldn't reach Corvane"),
                                   QStringLiteral("Couldn't verify that key right now:\n") + result.failure +
                                       QStringLiteral("\n\nCheck your internet connection and try again."));
                return;
            }
            // A key the service rejects is kept too, so the person can see and correct what they typed.
            QString vault_error;
            // The vault comes before the settings: if it refuses the key, the saved status is left
            // as it was.
            if (!c_.vault.set(QString::fromLatin1(CORVANE_API_KEY_ACCOUNT), key, &vault_error)) {
                c_.view.show_error(
                    QStringLiteral("Couldn't store the key"),
                    QStringLiteral("The Corvane Connect key could not be saved in the system's "
                                   "credential store:\n") +
                        vault_error + QStringLiteral("\n\nNothing was changed."));
                return;
            }
            // A reply that is not an object is stored as an empty one, so what is saved here is
            // always an object.
            c_.state.settings.set_corvane_status(result.reply.is_object() ? result.reply
                                                                          : nlohmann::ordered_json::object());
            save_settings_to(c_.state.settings, c_.paths.settings_file);
            refresh_tab();
            if (is_linked(result.reply))
                c_.log.log(QStringLiteral("Corvane account linked/refreshed (Health Check tab)."));
            else
                c_.log.log(QStringLiteral("Corvane link attempt failed: ") +
                            text_of(result.reply, "error", QStringLiteral("unknown error")));
        });
    });
}

void HealthCommands::on_refresh_results() {
    if (!is_linked(c_.state.settings.corvane_status())) {
        c_.view.show_info(
            QStringLiteral("Not linked"),
            QStringLiteral("Link your Corvane account first: enter your Corvane Connect key and "
                           "click \"Link / Refresh\"."));
        return;
    }
    if (refreshing_)
        return;
    const VaultReadResult stored = c_.vault.get(QString::fromLatin1(CORVANE_API_KEY_ACCOUNT));
    if (!stored.ok) {
        c_.view.show_error(QStringLiteral("Couldn't read the key"),
                           QStringLiteral("The Corvane Connect key could not be read from the system's "
                                          "credential store:\n") +
                               stored.error);
        return;
    }
    // The list is fixed here for the whole run; accounts added later wait for the next refresh.
    const QStringList list = domains();
    if (list.isEmpty())
        return;
    refreshing_ = true;
    c_.view.set_health_busy(HealthButton::RefreshResults, true);
    c_.view.set_health_refresh_status(QStringLiteral("Refreshing..."));
    fetch_from(stored.secret.value_or(QString()), list, std::make_shared<HealthResults>());
}

// One domain after another; the whole map goes to the tab once the last one answered.
void HealthCommands::fetch_from(const QString& key, QStringList domains,
                                std::shared_ptr<HealthResults> results) {
    // The number of results doubles as the index of the next domain. With two domains, size 0 asks
    // for the first, size 1 for the second, and size 2 hands the results over.
    if (results->size() == std::size_t(domains.size())) {
        guarded([&] { apply_results(*results); });
        return;
    }
    const QString domain = domains.at(qsizetype(results->size()));
    // The lambda holds copies of the key and the list and shares the results, which keeps them
    // alive between answers. A result is appended whatever it contains; skipping one would leave
    // the size unchanged and ask for the same domain again.
    client_.fetch_domain_status(key, domain, &c_.lifetime,
                                [this, key, domains, results, domain](const nlohmann::ordered_json& result) {
                                    results->emplace_back(domain, result);
                                    fetch_from(key, domains, results);
                                });
}

void HealthCommands::apply_results(const HealthResults& results) {
    refreshing_ = false;
    c_.view.set_health_busy(HealthButton::RefreshResults, false);
    c_.view.set_health_refresh_status(refresh_status_text(results, c_.clock.now().time()));
    // A domain that got its card during the run has no result here and keeps its not-checked
    // lines.
    for (const auto& [domain, result] : results) {
        // Cards redrawn meanwhile get the results of the domains they still show.
        if (carded_domains_.contains(domain))
            c_.view.set_health_monitor_lines(domain, monitor_lines(result));
    }
}

} // namespace zorodi
