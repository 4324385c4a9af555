/*
 * Runs the window that lists each sending domain with its accounts and daily cap, and the actions
 * that set or clear a cap. domain_cap_rows derives the rows from the settings, and fill puts them
 * in the window while noting which domain stands at which row. An action arrives as row keys, is
 * turned back into domain names through that note, and ends in apply, which changes the settings,
 * redraws and saves. The state of one open window is a Shown record, shared between this class and
 * the callbacks.
 */
#include "zizedide_zorodi/scheduler/commands/domain_cap_commands.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/store/settings.h"

#include <QRegularExpression>

#include <map>

namespace zorodi {

// The window is held weakly because its action callback holds this record: a strong pointer here
// could keep both alive after closing.
struct DomainCapCommands::Shown {
    std::weak_ptr<PromptingListWindow> window;
    QStringList domains; // as listed, so a key names what the person saw

    // Null both when the window is destroyed and when it still exists but was closed, so callers
    // need a single test before using it.
    std::shared_ptr<PromptingListWindow> open_window() const {
        std::shared_ptr<PromptingListWindow> w = window.lock();
        return w && w->is_open() ? w : nullptr;
    }
};

// One row per domain, sorted by name through the map. Disabled accounts are counted but add no
// cap: enabled accounts with 50 and 40 and a disabled one with 30 give 3 accounts and a combined
// cap of 90.
std::vector<DomainCapRow> domain_cap_rows(const Settings& settings) {
    std::map<QString, DomainCapRow> by_domain;
    for (const AccountPtr& acct : settings.accounts()) {
        const QString domain = sending_domain(acct->email());
        if (domain.isEmpty())
            continue;
        DomainCapRow& row = by_domain[domain];
        row.domain = domain;
        ++row.accounts;
        // Read as the capacity line reads it, so the two agree.
        if (acct->enabled())
            row.combined_cap += int(number_field(*acct, account_field::DAILY_CAP).or_value(0));
    }
    const std::map<QString, int> caps = settings.domain_daily_caps();
    // A cap left behind by the domain's last account is listed too, so that it can be cleared.
    for (const auto& [domain, cap] : caps) {
        if (!domain.isEmpty() && !by_domain.count(domain))
            by_domain[domain].domain = domain;
    }
    std::vector<DomainCapRow> rows;
    rows.reserve(by_domain.size());
    for (auto& [domain, row] : by_domain) {
        // row.cap stays without a value when no cap is set. That is not the same as a cap of 0,
        // which is a real limit and is shown as "0" rather than "None".
        if (const auto it = caps.find(domain); it != caps.end())
            row.cap = it->second;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<int> parse_domain_cap(const QString& text) {
    // The pattern rejects what toInt would let through, such as "+5" or "-5", and empty text.
    // Digits too large for an int pass here but fail in toInt, so "99999999999" gives no value,
    // while "007" gives 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int cap = trimmed.toInt(&ok);
    return ok ? std::optional<int>(cap) : std::nullopt;
}

// Builds the domain list and the cells in one loop, so key i always names the domain in row i.
// Filling one without the other would make an action hit the wrong domain.
void DomainCapCommands::fill(Shown& shown) const {
    shown.domains.clear();
    std::vector<TableCells> cells;
    for (const DomainCapRow& row : domain_cap_rows(c_.state.settings)) {
        shown.domains.append(row.domain);
        cells.push_back(TableCells{row.domain, QString::number(row.accounts),
                                   QString::number(row.combined_cap),
                                   row.cap ? QString::number(*row.cap) : QStringLiteral("None")});
    }
    if (std::shared_ptr<PromptingListWindow> window = shown.open_window())
        window->set_rows(cells);
}

void DomainCapCommands::on_domain_caps() {
    // At most one window is kept: while one is open it is refilled and raised, and a new record is
    // made only after it has closed.
    if (shown_) {
        if (std::shared_ptr<PromptingListWindow> window = shown_->open_window()) {
            // Accounts may have changed while it stood open.
            fill(*shown_);
            window->raise();
            return;
        }
    }
    auto shown = std::make_shared<Shown>();
    const AliveGuard alive = c_.alive();
    DomainCapsRequest request;
    // The callback owns a share of the record, so the keys keep their meaning for this window even
    // after shown_ has been replaced by a later one.
    request.on_action = [this, alive, shown](PromptingListWindow&, DomainCapsRequest::Action action,
                                             const QList<int>& keys) {
        if (!alive)
            return;
        if (action == DomainCapsRequest::Action::SetCap)
            set_cap(shown, keys);
        else
            clear_caps(shown, keys);
    };
    std::shared_ptr<PromptingListWindow> window = c_.view.open_domain_caps_window(std::move(request));
    if (!window)
        return;
    // Has to precede fill, which reaches the window through this pointer; otherwise the new window
    // would stay without rows.
    shown->window = window;
    shown_ = shown;
    fill(*shown);
}

namespace {

// The listed domains at these keys, in key order, each once; out-of-range keys are passed over.
QStringList domains_at(const QStringList& domains, const QList<int>& keys) {
    QStringList picked;
    for (const int key : keys) {
        if (key >= 0 && key < domains.size() && !picked.contains(domains.at(key)))
            picked.append(domains.at(key));
    }
    return picked;
}

} // namespace

// An empty result covers two cases: the window is gone, or no key matched a row. Only the second
// shows a hint. window is passed out so that the caller can prompt on it after a non-empty result.
QStringList DomainCapCommands::selected_domains(const Shown& shown, const QList<int>& keys,
                                                std::shared_ptr<PromptingListWindow>& window) const {
    window = shown.open_window();
    if (!window)
        return {};
    const QStringList picked = domains_at(shown.domains, keys);
    if (picked.isEmpty()) {
        window->show_info(QStringLiteral("Select a domain"),
                          QStringLiteral("Select a domain in the list first."));
    }
    return picked;
}

void DomainCapCommands::set_cap(const std::shared_ptr<Shown>& shown, const QList<int>& keys) {
    std::shared_ptr<PromptingListWindow> window;
    const QStringList picked = selected_domains(*shown, keys, window);
    if (picked.isEmpty())
        return;
    // One prompt sets one domain: with several rows selected, the first key that matches a row
    // counts and the others are left as they are.
    const QString domain = picked.first();
    const std::map<QString, int> caps = c_.state.settings.domain_daily_caps();
    TextPromptRequest prompt;
    prompt.title = QStringLiteral("Domain cap");
    prompt.label =
        QStringLiteral("Messages all accounts at %1 together may send per day (a whole number, 0 or "
                       "more):")
            .arg(domain);
    if (const auto it = caps.find(domain); it != caps.end())
        prompt.initial_text = QString::number(it->second);
    const AliveGuard alive = c_.alive();
    // Captures the name and not the key, since the list may be refilled while the prompt is open
    // and the key could then stand for another domain. No answer means that nothing changes.
    window->prompt_text(prompt, [this, alive, shown, domain](std::optional<QString> answer) {
        if (!alive || !answer)
            return;
        const std::optional<int> cap = parse_domain_cap(*answer);
        if (!cap) {
            if (std::shared_ptr<PromptingListWindow> w = shown->open_window())
                w->show_error(QStringLiteral("Invalid cap"),
                              QStringLiteral("The daily cap for %1 must be a whole number of 0 or more. "
                                             "Nothing was changed.")
                                  .arg(domain));
            return;
        }
        guarded([&] { apply(shown, {domain}, cap); });
    });
}

void DomainCapCommands::clear_caps(const std::shared_ptr<Shown>& shown, const QList<int>& keys) {
    std::shared_ptr<PromptingListWindow> window;
    const QStringList picked = selected_domains(*shown, keys, window);
    if (picked.isEmpty())
        return;
    const std::map<QString, int> caps = c_.state.settings.domain_daily_caps();
    QStringList capped;
    for (const QString& domain : picked) {
        // Selected domains without a cap are skipped, so the log does not report clearing what was
        // not set. Three selected with one capped gives one change; with none capped nothing is
        // saved or redrawn.
        if (caps.count(domain))
            capped.append(domain);
    }
    if (!capped.isEmpty())
        guarded([&] { apply(shown, capped, std::nullopt); });
}

// The common end of both actions: a value sets the cap of each given domain, no value clears it.
// The settings are changed first because fill and the accounts table both read them.
void DomainCapCommands::apply(const std::shared_ptr<Shown>& shown, const QStringList& domains,
                              std::optional<int> cap) {
    for (const QString& domain : domains)
        c_.state.settings.set_domain_daily_cap(domain, cap);
    fill(*shown);
    c_.shown.refresh_accounts_table();
    // Held in memory even when the save fails; the next successful save writes it.
    save_settings_to(c_.state.settings, c_.paths.settings_file);
    for (const QString& domain : domains) {
        c_.log.log(cap ? QStringLiteral("Daily cap for domain %1 set to %2.").arg(domain).arg(*cap)
                        : QStringLiteral("Daily cap for domain %1 cleared.").arg(domain));
    }
}

} // namespace zorodi
