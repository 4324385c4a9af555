/*
 * Keeps the last DNS result of each sending domain in memory, backed by the journal, and uses it
 * for the health section and for the question at Start. start_up fills the memory and may launch a
 * check; check gathers domains and selectors and hands them to the background lookup, whose answer
 * comes back through apply. apply updates memory, journal, log and view. clear_to_start looks
 * nothing up: it judges by the stored results alone, so start_up has to run before it for earlier
 * results to count.
 */
#include "zizedide_zorodi/scheduler/commands/dns_commands.h"

#include "send_journal/dns_check_store.h"
#include "zizedide_zorodi/health/dns_texts.h"
#include "zizedide_zorodi/health/health_texts.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <algorithm>

namespace zorodi {

namespace {

// Used for writing and for reading back, so both sides must change together. A stored value in
// another form parses to an invalid time, which start_up treats as never checked.
const QString STORED_TIME_FORMAT = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");
const QString DAY_FORMAT = QStringLiteral("yyyy-MM-dd");

} // namespace

// Without a resolver check_ stays null, and each path that would look something up tests for that
// first.
DnsCommands::DnsCommands(ControllerContext& context, DnsResolver* resolver)
    : c_(context), check_(resolver ? std::make_unique<DnsCheck>(*resolver) : nullptr) {}

DnsCommands::~DnsCommands() = default;

void DnsCommands::start_up() {
    const auto loaded = send_journal::load_dns_checks(c_.paths.send_journal_file);
    // A failed read is not fatal: stored_ stays empty, every sending domain then counts as stale,
    // and a fresh check makes up for it.
    if (!loaded) {
        c_.log.log(QStringLiteral("WARNING: the last DNS checks could not be read from the send journal."));
    } else {
        for (const send_journal::StoredDnsCheck& row : *loaded) {
            Stored stored;
            stored.lines = dns_lines_from_json(row.lines.toStdString());
            stored.checked_at = QDateTime::fromString(row.checked_at, STORED_TIME_FORMAT);
            stored.start_confirmed_on = QDate::fromString(row.start_confirmed_on, DAY_FORMAT);
            stored_.insert(row.domain, stored);
        }
    }
    const QDateTime now = c_.clock.now();
    bool stale = false;
    for (const QString& domain : zorodi_domains(c_.state.settings.accounts())) {
        const Stored stored = stored_.value(domain);
        // Stale means no valid time, more than 24 hours old, or later than now, as after the clock
        // was set back. At 86400 seconds a result still holds, at 86401 it does not. One stale
        // domain is enough to have all of them checked.
        stale = stale || !stored.checked_at.isValid() || stored.checked_at.secsTo(now) > RECHECK_AFTER_SECONDS ||
                stored.checked_at > now;
    }
    if (stale)
        check();
}

void DnsCommands::show() {
    std::vector<HealthCard> cards;
    QDateTime latest;
    for (const QString& domain : zorodi_domains(c_.state.settings.accounts())) {
        const auto it = stored_.constFind(domain);
        HealthCard card{domain, {}};
        for (const DnsLine& line : it == stored_.constEnd() ? unchecked_dns_lines() : it->lines)
            card.lines << dns_line_text(line);
        // One time stands for the whole section: the newest among the listed domains. A domain
        // without a result does not affect it.
        if (it != stored_.constEnd() && it->checked_at.isValid() && (!latest.isValid() || it->checked_at > latest))
            latest = it->checked_at;
        cards.push_back(std::move(card));
    }
    QString checked;
    if (!check_)
        checked = QString::fromUtf8(DNS_NO_RESOLVER_TEXT);
    else
        checked = dns_checked_text(latest.isValid() ? std::optional<QDateTime>(latest) : std::nullopt);
    c_.view.show_dns_section(checked, cards);
}

void DnsCommands::on_tab_changed(const QString& title) {
    if (title == QLatin1StringView(HEALTH_TAB_TITLE))
        show();
}

void DnsCommands::on_check_dns_now() {
    if (!check_ || check_->running())
        return;
    check();
}

// Asks for all sending domains in one run. A call while a run is out does nothing, so two answers
// cannot overlap.
void DnsCommands::check() {
    if (!check_ || check_->running())
        return;
    // Every account of a domain may name its selector; they are all tried.
    QMap<QString, QStringList> selectors;
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        const QString selector = dkim_selector(*acct);
        const QString domain = sending_domain(acct->email());
        // Two accounts of a domain with selectors "s1" and "s2" give both; a third with "s1" adds
        // nothing. An invalid selector is dropped, but its domain is still checked, with whatever
        // valid selectors remain.
        if (!domain.isEmpty() && is_valid_dkim_selector(selector) && !selectors[domain].contains(selector))
            selectors[domain] << selector;
    }
    std::vector<DnsDomainRequest> requests;
    for (const QString& domain : zorodi_domains(c_.state.settings.accounts()))
        requests.push_back(DnsDomainRequest{domain, selectors.value(domain)});
    // Has to come before the busy mark: only apply clears it, and with no run there would be no
    // answer to do so.
    if (requests.empty())
        return;
    c_.view.set_dns_busy(true);
    check_->run(std::move(requests), [this](const std::vector<DnsDomainResult>& results) {
        guarded([&] { apply(results); });
    });
}

void DnsCommands::apply(const std::vector<DnsDomainResult>& results) {
    c_.view.set_dns_busy(false);
    const QDateTime now = c_.clock.now();
    std::vector<send_journal::StoredDnsCheck> rows;
    for (const DnsDomainResult& result : results) {
        // Changes the entry in place, which leaves start_confirmed_on alone: a new check on the
        // same day does not bring back a question already answered with yes.
        Stored& stored = stored_[result.domain];
        stored.lines = result.lines;
        stored.checked_at = now;
        rows.push_back(send_journal::StoredDnsCheck{result.domain, now.toString(STORED_TIME_FORMAT),
                                                    QString::fromStdString(dns_lines_to_json(result.lines)), {}});
    }
    if (!send_journal::save_dns_checks(c_.paths.send_journal_file, rows))
        c_.log.log(QStringLiteral("WARNING: the DNS check results could not be stored in the send journal; "
                                   "they are shown until the application closes."));
    c_.log.log(QStringLiteral("DNS records checked for %1 sending domain(s).").arg(QString::number(results.size())));
    for (const DnsDomainResult& result : results) {
        const QString missing = missing_required_records(result.lines);
        if (!missing.isEmpty())
            c_.log.log(QStringLiteral("WARNING: ") + missing_records_text(result.domain, missing));
    }
    show();
}

QStringList DnsCommands::enabled_domains() const {
    QStringList domains;
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        const QString domain = sending_domain(acct->email());
        if (acct->enabled() && !domain.isEmpty() && !domains.contains(domain))
            domains << domain;
    }
    // Sorted so that clear_to_start takes the domains in the same order whatever the order of the
    // accounts.
    std::sort(domains.begin(), domains.end());
    return domains;
}

bool DnsCommands::clear_to_start(std::function<void()> proceed) {
    // A second Start while the question is open is turned down and its proceed is dropped; the
    // open question keeps the first one.
    if (asking_)
        return false;
    const QDate today = c_.clock.now().date();
    // Opens at most one question per call. With two domains lacking records, the first is asked
    // about; once confirmed it is passed over for the day, and the next call reaches the second.
    for (const QString& domain : enabled_domains()) {
        const auto it = stored_.constFind(domain);
        // A domain that was never checked does not hold up Start; only a known lack does.
        if (it == stored_.constEnd())
            continue;
        const QString missing = missing_required_records(it->lines);
        if (missing.isEmpty())
            continue;
        if (!c_.view.asks_a_person()) {
            c_.log.log(QStringLiteral("WARNING: ") + missing_records_text(domain, missing));
            continue;
        }
        if (it->start_confirmed_on == today)
            continue;
        asking_ = true;
        const AliveGuard alive = c_.alive();
        // domain and today are captured as copies because the loop's list is gone when the answer
        // arrives. Moving proceed inside the loop is fine since the function returns right after.
        // today is the day of the question: answered yes after midnight, it counts for the day
        // before, and the next Start asks again.
        c_.view.ask_yes_no(QString::fromUtf8(DNS_START_QUESTION_TITLE), missing_records_question(domain, missing),
                           [this, alive, domain, today, proceed = std::move(proceed)](bool start_anyway) {
                               if (!alive)
                                   return;
                               guarded([&] {
                                   // Cleared before proceed runs and on No as well; left set, it
                                   // would make every later clear_to_start return false.
                                   asking_ = false;
                                   if (!start_anyway)
                                       return;
                                   stored_[domain].start_confirmed_on = today;
                                   if (!send_journal::confirm_dns_start(c_.paths.send_journal_file, domain,
                                                                        today.toString(DAY_FORMAT)))
                                       c_.log.log(QStringLiteral("WARNING: the answer about %1 could not be "
                                                                  "stored in the send journal; it holds until "
                                                                  "the application closes.")
                                                       .arg(domain));
                                   proceed();
                               });
                           });
        return false;
    }
    return true;
}

} // namespace zorodi
