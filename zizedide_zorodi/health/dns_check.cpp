/*
 * Checks the MX, SPF, DKIM and DMARC records of a list of domains and gives one verdict with a
 * sentence for each kind. run() builds a shared Run whose start() queues the first lookups; pump()
 * sends them up to a limit, and each answer runs a continuation that queues more lookups or calls
 * finish(). The last finish() clears the running flag and hands over all results. Continuations
 * capture a bare this, which holds because the callback given to the resolver owns the Run.
 * Nothing is locked, so answers must arrive on one thread.
 */
#include "zizedide_zorodi/health/dns_check.h"

#include "zizedide_zorodi/health/dns_records.h"
#include "zizedide_zorodi/health/dns_texts.h"

#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

namespace zorodi {

// Used when a request names no selectors. The order matters: among several good keys, the one
// whose selector comes first here is reported.
const QStringList USUAL_DKIM_SELECTORS = {
    QStringLiteral("google"),  QStringLiteral("selector1"), QStringLiteral("selector2"),
    QStringLiteral("default"), QStringLiteral("k1"),        QStringLiteral("s1"),
    QStringLiteral("s2"),      QStringLiteral("dkim"),      QStringLiteral("mail")};

namespace {

// Stops the walk through a record whose includes keep branching. It lies well above the limit
// receivers apply, so a count somewhat over that limit is still shown in full.
constexpr int SPF_FOLLOW_LIMIT = 4 * SPF_LOOKUP_LIMIT;

// What a lookup says once "no answer" has been told apart from "no such record".
enum class Found { Records, Absent, NotReached };

using Then = std::function<void(const DnsAnswer&)>;
using FoundThen = std::function<void(Found, const DnsAnswer&)>;

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A TXT record arrives as a list of strings of at most 255 bytes each, so a long one is joined
// before keep() judges it.
QStringList texts_where(const DnsAnswer& answer, bool (*keep)(const QString&)) {
    QStringList kept;
    for (const QList<QByteArray>& strings : answer.texts) {
        const QString text = joined_txt(strings);
        if (keep(text))
            kept << text;
    }
    return kept;
}

// What an absent record leaves: no texts.
QStringList found_texts(Found found, const DnsAnswer& answer, bool (*keep)(const QString&)) {
    // Callers have dealt with NotReached before this, so an empty list means that no record of the
    // wanted kind exists, even if the name has other TXT records.
    return found == Found::Records ? texts_where(answer, keep) : QStringList{};
}

// The filter for DKIM, where read_dkim_key() decides later whether a text is a key.
bool any_text(const QString&) {
    return true;
}

// The sentences of the lines: what was found, then what to fix.
namespace say {

QString mx_good(const QString& exchange) {
    return QStringLiteral("replies and bounces reach %1").arg(exchange);
}
QString mx_missing(const QString& domain) {
    return QStringLiteral("no MX record -- replies and bounces cannot reach %1; ask your mail host which MX "
                          "records to publish")
        .arg(domain);
}
QString mx_null(const QString& domain) {
    return QStringLiteral("%1 publishes a null MX (\".\") that takes no mail -- replies and bounces cannot "
                          "reach it; ask your mail host which MX records to publish instead")
        .arg(domain);
}
QString spf_missing(const QString& domain) {
    return QStringLiteral("no SPF record -- receivers cannot tell that your mail host may send for %1; ask "
                          "your mail host for the SPF TXT record to publish")
        .arg(domain);
}
QString spf_several(int count) {
    return QStringLiteral("%1 SPF records -- receivers reject them all; merge them into one TXT record "
                          "starting \"v=spf1\"")
        .arg(count);
}
QString spf_plus_all(const QString& domain) {
    return QStringLiteral("the record ends in \"+all\", which lets anyone send as %1 -- end it with \"~all\" "
                          "or \"-all\" instead")
        .arg(domain);
}
QString spf_loop(const QString& name) {
    return QStringLiteral("the record leads back to %1 in a loop -- receivers give up on it; remove the "
                          "include that loops")
        .arg(name);
}
QString spf_broken_include(const QString& name) {
    return QStringLiteral("%1, which the record includes, has no single SPF record -- receivers treat the "
                          "whole record as an error; correct or remove that include")
        .arg(name);
}
QString spf_too_many(int lookups) {
    return QStringLiteral("the record needs %1 DNS lookups, more than the %2 receivers follow -- ask your "
                          "mail host for a shorter record or remove includes you no longer use")
        .arg(QString::number(lookups), QString::number(SPF_LOOKUP_LIMIT));
}
QString spf_good(int lookups) {
    return QStringLiteral("one record, with %1 of the %2 DNS lookups receivers allow")
        .arg(QString::number(lookups), QString::number(SPF_LOOKUP_LIMIT));
}
QString dkim_good(const QString& selector, int bits) {
    return QStringLiteral("a %1-bit key under selector %2").arg(QString::number(bits), quoted(selector));
}
QString dkim_ed25519(const QString& selector) {
    return QStringLiteral("an Ed25519 key under selector %1").arg(quoted(selector));
}
QString dkim_short(const QString& selector, int bits) {
    return QStringLiteral("the key under selector %1 has only %2 bits -- ask your mail host for a 2048-bit key")
        .arg(quoted(selector), QString::number(bits));
}
QString dkim_revoked(const QString& selector) {
    return QStringLiteral("the key under selector %1 is revoked (its p= is empty) -- ask your mail host "
                          "which selector it signs with now")
        .arg(quoted(selector));
}
QString dkim_unreadable(const QString& selector) {
    return QStringLiteral("the key under selector %1 cannot be read -- ask your mail host to publish it again")
        .arg(quoted(selector));
}
QString dkim_missing_usual() {
    return QStringLiteral("No DKIM key found under the usual selectors -- set the selector your mail host uses");
}
QString dkim_missing_named(const QStringList& selectors) {
    QStringList names;
    for (const QString& s : selectors)
        names << quoted(s);
    // Giving arg() both values at once fills the places in one pass, so a "%2" inside a selector
    // is not taken for a place to fill.
    return QStringLiteral("No DKIM key found under %1 %2 -- check the selector your mail host uses")
        .arg(selectors.size() == 1 ? QStringLiteral("selector") : QStringLiteral("selectors"),
             names.join(QStringLiteral(", ")));
}
// found_at is the name without its "_dmarc." prefix. Policy none found at example.com for
// mail.example.com reads "policy p=none, from example.com -- receivers only report; ...".
QString dmarc_good(const QString& policy, const QString& found_at, const QString& domain) {
    QString text = QStringLiteral("policy p=%1").arg(policy);
    if (found_at != domain)
        text += QStringLiteral(", from %1").arg(found_at);
    if (policy == QLatin1String("none"))
        text += QStringLiteral(" -- receivers only report; p=quarantine also stops forged mail");
    return text;
}
QString dmarc_several(int count, const QString& name) {
    return QStringLiteral("%1 DMARC records at %2 -- receivers ignore them all; keep one")
        .arg(QString::number(count), name);
}
QString dmarc_no_policy(const QString& name) {
    return QStringLiteral("the record at %1 has no valid policy (p=) -- receivers ignore it; add \"p=none\"")
        .arg(name);
}
QString dmarc_missing(const QString& domain) {
    return QStringLiteral("no DMARC record -- publish a TXT record at _dmarc.%1, for example \"v=DMARC1; "
                          "p=none\"")
        .arg(domain);
}
QString not_a_name(const QString& domain) {
    return QStringLiteral("%1 is not a name DNS can look up -- not checked").arg(quoted(domain));
}

} // namespace say

} // namespace

// The progress of one domain through a run. Each record kind must report through finish() exactly
// once, because left counts those reports down to the end of the domain.
struct DnsCheck::Domain {
    QString name;
    QStringList selectors;
    // Chooses the wording when no key is found: either the usual selectors were tried or the ones
    // the request named.
    bool usual_selectors = true;
    // Indexed by the numeric value of DnsRecordKind, so its values must run from 0 to 3.
    std::array<DnsLine, 4> lines{};
    int left = 4;
    bool timed_out = false; // a lookup of this domain ran out of time: its others are not sent
    // Empty until the name server probe has ended; after that its result answers later questions
    // about this domain without another lookup.
    std::optional<bool> reached;
    // Continuations parked while the probe is under way.
    std::vector<std::function<void(bool)>> waiting;
};

// Holds everything one run needs. It must be owned by a shared_ptr before start(), because pump()
// calls shared_from_this().
struct DnsCheck::Run : std::enable_shared_from_this<DnsCheck::Run> {
    struct Pending {
        std::size_t domain;
        DnsType type;
        QString name;
        Then then;
    };

    DnsResolver& resolver;
    QObject* context;
    // Refers to the owner's running_ flag, so the owner must still exist when finish() clears it.
    bool& running;
    int max_parallel;
    std::function<void(std::vector<DnsDomainResult>)> done;
    std::vector<Domain> domains;
    int domains_left = 0;
    std::deque<Pending> queue;
    int in_flight = 0;
    bool any_answer = false; // some lookup of this run got an answer from a server
    // Counted over the whole run, but it only stops the sending while any_answer is false.
    int timeouts = 0;

    Run(DnsResolver& r, QObject* c, bool& flag, int parallel)
        : resolver(r), context(c), running(flag), max_parallel(parallel) {}

    void start() {
        // Set before the loop, since a name DNS cannot take has its lines finished right here and
        // counts down at once.
        domains_left = int(domains.size());
        for (std::size_t d = 0; d < domains.size(); ++d) {
            // toAce() returns an empty string for a name that cannot be turned into its ASCII
            // form. Each kind still gets a line, so the counters reach zero as for other domains.
            if (QUrl::toAce(domains[d].name).isEmpty()) {
                for (DnsRecordKind kind : DNS_RECORD_KINDS)
                    finish(d, kind, DnsVerdict::NotChecked, say::not_a_name(domains[d].name));
                continue;
            }
            // These calls only queue lookups. Nothing is sent until pump(), when the first lookups
            // of every domain are already in line.
            check_mx(d);
            check_spf(d);
            check_dkim(d);
            check_dmarc(d, domain_and_parents(domains[d].name), 0);
        }
        pump();
    }

    // Only queues. A lookup added by a continuation goes out through the pump() that follows it,
    // or through the loop that is already running.
    void lookup(std::size_t d, DnsType type, const QString& name, Then then) {
        queue.push_back(Pending{d, type, name, std::move(then)});
    }

    // Starts queued lookups up to the bound. A domain whose lookup ran out of time gets no more: its servers
    // answer for all of them. When no server has answered at all and as many lookups as run at once ran
    // out of time, the resolver is not there, and nothing more is sent.
    void pump() {
        while (!queue.empty() && in_flight < max_parallel) {
            // Taken out of the queue before its continuation runs, because that continuation may
            // push new lookups onto the same queue.
            Pending next = std::move(queue.front());
            queue.pop_front();
            if (domains[next.domain].timed_out || (!any_answer && timeouts >= max_parallel)) {
                // The skipped lookup still gets an answer, a made-up timeout, so its check ends as
                // not checked. Without it the domain's count would never reach zero and done would
                // not be called.
                DnsAnswer skipped;
                skipped.outcome = DnsOutcome::Failed;
                skipped.timed_out = true;
                next.then(skipped);
                continue;
            }
            // Raised before the call, so the count is already right if the resolver answers from
            // inside lookup().
            ++in_flight;
            // Keeps the Run alive while this lookup is out; the continuations that captured this
            // depend on it.
            std::shared_ptr<Run> self = shared_from_this();
            resolver.lookup(next.type, next.name, context,
                            [self, d = next.domain, then = std::move(next.then)](const DnsAnswer& answer) {
                                --self->in_flight;
                                // A failed or ambiguous outcome does not count as an answer, so it
                                // leaves the stop after repeated timeouts in force.
                                if (answer.outcome == DnsOutcome::Records ||
                                    answer.outcome == DnsOutcome::NoSuchName)
                                    self->any_answer = true;
                                if (answer.timed_out) {
                                    ++self->timeouts;
                                    // Set before the continuation runs, so lookups it queues for
                                    // this domain are skipped too.
                                    self->domains[d].timed_out = true;
                                }
                                // The continuation goes first, so that pump() finds the lookups it
                                // has just queued.
                                then(answer);
                                self->pump();
                            });
        }
    }

    // A lookup whose empty answer has been told apart: with an answer for the domain's name servers the
    // resolver was reached, so the record is absent; without one, nothing can be said.
    void lookup_found(std::size_t d, DnsType type, const QString& name, FoundThen then) {
        lookup(d, type, name, [this, d, then = std::move(then)](const DnsAnswer& answer) {
            switch (answer.outcome) {
            case DnsOutcome::Records:
                then(Found::Records, answer);
                return;
            case DnsOutcome::NoSuchName:
                then(Found::Absent, answer);
                return;
            case DnsOutcome::Failed:
                then(Found::NotReached, answer);
                return;
            case DnsOutcome::Ambiguous:
                // The answer is copied because the name server probe may finish long after this
                // callback's reference has ended. An empty TXT answer becomes Absent if the probe
                // got through, and NotReached if it did not.
                reached(d, [then, answer](bool yes) { then(yes ? Found::Absent : Found::NotReached, answer); });
                return;
            }
        });
    }

    // Answers at once when the result is known. Otherwise the continuation is parked and only the
    // first one starts a probe, so several ambiguous DKIM selectors of one domain share one series
    // of NS lookups.
    void reached(std::size_t d, std::function<void(bool)> then) {
        Domain& domain = domains[d];
        if (domain.reached) {
            then(*domain.reached);
            return;
        }
        domain.waiting.push_back(std::move(then));
        if (domain.waiting.size() == 1)
            probe_name_servers(d, domain_and_parents(domain.name), 0);
    }

    // A name below the zone's apex has no NS records of its own; its parents up to the registrable one are
    // asked in turn.
    void probe_name_servers(std::size_t d, QStringList names, qsizetype i) {
        const QString name = names.at(i);
        lookup(d, DnsType::NS, name, [this, d, names = std::move(names), i](const DnsAnswer& answer) {
            // Only an ambiguous answer moves on to the parent, for example from mail.example.com
            // to example.com. Any other outcome, or the end of the list, settles the question.
            if (answer.outcome == DnsOutcome::Ambiguous && i + 1 < names.size()) {
                probe_name_servers(d, names, i + 1);
                return;
            }
            // NoSuchName counts as reached, since a server had to be there to deny the name.
            const bool yes =
                answer.outcome == DnsOutcome::Records || answer.outcome == DnsOutcome::NoSuchName;
            Domain& domain = domains[d];
            // The result is stored and the list moved out before any continuation runs, because
            // one of them may call reached() again.
            domain.reached = yes;
            std::vector<std::function<void(bool)>> waiting = std::move(domain.waiting);
            domain.waiting.clear();
            for (const auto& then : waiting)
                then(yes);
        });
    }

    void finish(std::size_t d, DnsRecordKind kind, DnsVerdict verdict, const QString& sentence) {
        Domain& domain = domains[d];
        // Checks end in any order; the index by kind keeps the lines in a fixed one.
        domain.lines[std::size_t(kind)] = DnsLine{kind, verdict, sentence};
        // domains_left drops only when a domain's last line is in, because || skips the second
        // test while left is above zero. With two domains, the fourth line of the first takes
        // domains_left from 2 to 1 and returns.
        if (--domain.left > 0 || --domains_left > 0)
            return;
        // Results follow the order of the request, whichever domain finished first.
        std::vector<DnsDomainResult> results;
        for (const Domain& each : domains)
            results.push_back(DnsDomainResult{each.name, {each.lines.begin(), each.lines.end()}});
        // Cleared before the callback, since run() refuses while the flag is set.
        running = false;
        // Once done may start the next run, nothing of this one is touched any more.
        auto finished = std::move(done);
        finished(std::move(results));
    }

    void not_reached(std::size_t d, DnsRecordKind kind) {
        finish(d, kind, DnsVerdict::NotChecked, QString::fromUtf8(DNS_NOT_REACHED_TEXT));
    }

    void check_mx(std::size_t d) {
        const QString name = domains[d].name;
        lookup_found(d, DnsType::MX, name, [this, d, name](Found found, const DnsAnswer& answer) {
            if (found == Found::NotReached)
                return not_reached(d, DnsRecordKind::MX);
            std::vector<MxHost> hosts = found == Found::Records ? answer.exchanges : std::vector<MxHost>{};
            // The lowest preference is tried first by senders, so with 20 backup and 10 mail the
            // sentence names mail. The stable sort keeps equal preferences in the order of the
            // answer.
            std::stable_sort(hosts.begin(), hosts.end(),
                             [](const MxHost& a, const MxHost& b) { return a.preference < b.preference; });
            // An empty exchange stands for the null MX ".". It is passed over when a real host is
            // listed as well.
            const auto real = std::find_if(hosts.begin(), hosts.end(),
                                           [](const MxHost& h) { return !h.exchange.isEmpty(); });
            // Tested first, because real equals end() for an empty list too and would report a
            // null MX that was never published.
            if (hosts.empty())
                finish(d, DnsRecordKind::MX, DnsVerdict::Weak, say::mx_missing(name));
            else if (real == hosts.end())
                finish(d, DnsRecordKind::MX, DnsVerdict::Weak, say::mx_null(name));
            else
                finish(d, DnsRecordKind::MX, DnsVerdict::Good, say::mx_good(real->exchange));
        });
    }

    // The state shared by all branches of one SPF evaluation. Branches finish in any order, and
    // the one that brings pending to zero draws the conclusion.
    struct SpfWalk {
        // The sum over every record visited; an include reached along two branches is counted in
        // both.
        int lookups = 0;
        int pending = 0;
        std::optional<QChar> effective_all; // the "all" a receiver reaches: the record's or its redirect's
        // loop and broken each keep the first name found, and one is enough for the sentence.
        QString loop;
        QString broken;
        bool not_checked = false;
    };

    void check_spf(std::size_t d) {
        const QString name = domains[d].name;
        lookup_found(d, DnsType::TXT, name, [this, d, name](Found found, const DnsAnswer& answer) {
            if (found == Found::NotReached)
                return not_reached(d, DnsRecordKind::SPF);
            const QStringList records = found_texts(found, answer, is_spf_record);
            if (records.isEmpty())
                return finish(d, DnsRecordKind::SPF, DnsVerdict::Missing, say::spf_missing(name));
            if (records.size() > 1)
                return finish(d, DnsRecordKind::SPF, DnsVerdict::Weak, say::spf_several(int(records.size())));
            auto walk = std::make_shared<SpfWalk>();
            // This count stands for the first record itself. Without includes it falls to zero
            // below and the walk concludes there; with two includes, 2 remain and the last answer
            // concludes.
            ++walk->pending;
            follow_spf(d, walk, records.first(), QStringList{name}, true);
            if (--walk->pending == 0)
                conclude_spf(d, *walk);
        });
    }

    // Counts the record's querying terms and follows its includes and redirect, each branch with the
    // names that led to it. Past the limit the walk goes on a little, so the count shown is the real one
    // for any record a person could have meant.
    void follow_spf(std::size_t d, const std::shared_ptr<SpfWalk>& walk, const QString& text,
                    const QStringList& path, bool on_redirect_chain) {
        const SpfRecord record = parse_spf(text);
        walk->lookups += record.lookups;
        // The "all" of an included record does not decide for the record that includes it. With
        // "v=spf1 include:a.example -all", a "+all" at a.example is ignored and '-' stays.
        if (on_redirect_chain && record.has_all)
            walk->effective_all = record.all_qualifier;
        std::vector<std::pair<QString, bool>> targets;
        for (const QString& include : record.includes)
            targets.emplace_back(include, false);
        // A redirect hands over the whole decision, so it passes the flag on; a redirect inside an
        // include stays off the chain.
        if (!record.redirect.isEmpty())
            targets.emplace_back(record.redirect, on_redirect_chain);
        for (const auto& [target, chain] : targets) {
            // path holds only the names above this record. Two sibling includes of the same name
            // are no loop, while a record that includes b, which includes the first name again, is
            // one.
            if (path.contains(target)) {
                if (walk->loop.isEmpty())
                    walk->loop = target;
                continue;
            }
            // Such a target is dropped without raising pending. The count never falls, so it is
            // already past what receivers accept.
            if (walk->lookups > SPF_FOLLOW_LIMIT)
                continue;
            ++walk->pending;
            lookup_found(d, DnsType::TXT, target,
                         [this, d, walk, target, chain, path](Found found, const DnsAnswer& answer) {
                             if (found == Found::NotReached) {
                                 // The other branches go on, as they may still bring an "all" that
                                 // decides the verdict.
                                 walk->not_checked = true;
                             } else {
                                 const QStringList records = found_texts(found, answer, is_spf_record);
                                 // No SPF record and several of them are treated alike, since both
                                 // make the include an error for receivers.
                                 if (records.size() != 1) {
                                     if (walk->broken.isEmpty())
                                         walk->broken = target;
                                 } else {
                                     follow_spf(d, walk, records.first(), path + QStringList{target}, chain);
                                 }
                             }
                             // Lowered only after the nested follow_spf() has raised it for its
                             // own targets, so zero means that no branch is left.
                             if (--walk->pending == 0)
                                 conclude_spf(d, *walk);
                         });
        }
    }

    void conclude_spf(std::size_t d, const SpfWalk& walk) {
        const QString& name = domains[d].name;
        // The order ranks the findings. "+all" is reported even if some include was not reached;
        // the later verdicts need the whole tree, so not_checked comes before them. A record with
        // both a loop and too many lookups is reported for the loop. An empty effective_all does
        // not equal '+', so a record without "all" passes this test.
        if (walk.effective_all == QChar(u'+'))
            finish(d, DnsRecordKind::SPF, DnsVerdict::Weak, say::spf_plus_all(name));
        else if (walk.not_checked)
            not_reached(d, DnsRecordKind::SPF);
        else if (!walk.loop.isEmpty())
            finish(d, DnsRecordKind::SPF, DnsVerdict::Weak, say::spf_loop(walk.loop));
        else if (!walk.broken.isEmpty())
            finish(d, DnsRecordKind::SPF, DnsVerdict::Weak, say::spf_broken_include(walk.broken));
        else if (walk.lookups > SPF_LOOKUP_LIMIT)
            finish(d, DnsRecordKind::SPF, DnsVerdict::Weak, say::spf_too_many(walk.lookups));
        else
            finish(d, DnsRecordKind::SPF, DnsVerdict::Good, say::spf_good(walk.lookups));
    }

    struct DkimFinding {
        // Stays NotChecked when the selector's lookup was not reached.
        DnsVerdict verdict = DnsVerdict::NotChecked;
        QString sentence;
    };

    static DkimFinding dkim_finding(const QString& selector, const DnsAnswer& answer) {
        // The first text that reads as a key decides for the selector; texts that are not keys are
        // passed over.
        for (const QString& text : texts_where(answer, any_text)) {
            const std::optional<DkimKey> key = read_dkim_key(text);
            if (!key)
                continue;
            // Tested before the length, so that an empty p= is reported as revoked and not as
            // unreadable.
            if (key->revoked)
                return {DnsVerdict::Weak, say::dkim_revoked(selector)};
            if (!key->bits)
                return {DnsVerdict::Weak, say::dkim_unreadable(selector)};
            // Ed25519 keys are short by design, 256 bits, so they are accepted before the minimum
            // length is applied.
            if (key->key_type == QLatin1String("ed25519"))
                return {DnsVerdict::Good, say::dkim_ed25519(selector)};
            if (*key->bits < MIN_DKIM_KEY_BITS)
                return {DnsVerdict::Weak, say::dkim_short(selector, *key->bits)};
            return {DnsVerdict::Good, say::dkim_good(selector, *key->bits)};
        }
        // No sentence is needed: conclude_dkim() words the missing case for all selectors
        // together.
        return {DnsVerdict::Missing, QString()};
    }

    // Every selector is asked at once; the first good key in the selectors' order wins, then the first weak.
    void check_dkim(std::size_t d) {
        const Domain& domain = domains[d];
        const QStringList selectors = domain.selectors;
        // One slot per selector, filled by index, so the order of the answers does not change
        // which key is reported.
        auto findings = std::make_shared<std::vector<DkimFinding>>(std::size_t(selectors.size()));
        // There must be at least one selector, or nothing would ever conclude; run() puts in the
        // usual ones when the request has none.
        auto left = std::make_shared<qsizetype>(selectors.size());
        for (qsizetype i = 0; i < selectors.size(); ++i) {
            const QString selector = selectors[i];
            lookup_found(d, DnsType::TXT, selector + QStringLiteral("._domainkey.") + domain.name,
                         [this, d, i, selector, findings, left](Found found, const DnsAnswer& answer) {
                             DkimFinding& finding = (*findings)[std::size_t(i)];
                             if (found == Found::Absent)
                                 finding.verdict = DnsVerdict::Missing;
                             else if (found == Found::Records)
                                 finding = dkim_finding(selector, answer);
                             if (--*left == 0)
                                 conclude_dkim(d, *findings);
                         });
        }
    }

    void conclude_dkim(std::size_t d, const std::vector<DkimFinding>& findings) {
        // All selectors are searched for a good key before any weak one counts. A revoked key
        // under google and a good one under s1 give Good for s1.
        for (DnsVerdict wanted : {DnsVerdict::Good, DnsVerdict::Weak}) {
            for (const DkimFinding& f : findings) {
                if (f.verdict == wanted)
                    return finish(d, DnsRecordKind::DKIM, f.verdict, f.sentence);
            }
        }
        // "Missing" is claimed only when every selector was answered; a single one not reached
        // makes the line not checked.
        for (const DkimFinding& f : findings) {
            if (f.verdict == DnsVerdict::NotChecked)
                return not_reached(d, DnsRecordKind::DKIM);
        }
        const Domain& domain = domains[d];
        finish(d, DnsRecordKind::DKIM, DnsVerdict::Missing,
               domain.usual_selectors ? say::dkim_missing_usual() : say::dkim_missing_named(domain.selectors));
    }

    // _dmarc at the domain, else at each parent down to the registrable domain, which receivers fall back
    // to (RFC 7489 6.6.3).
    void check_dmarc(std::size_t d, QStringList names, qsizetype i) {
        const QString name = QStringLiteral("_dmarc.") + names.at(i);
        lookup_found(d, DnsType::TXT, name, [this, d, names, i, name](Found found, const DnsAnswer& answer) {
            // The climb ends here, because a parent's policy may not be the one that applies when
            // the nearer name gave no answer.
            if (found == Found::NotReached)
                return not_reached(d, DnsRecordKind::DMARC);
            const QStringList records = found_texts(found, answer, is_dmarc_record);
            if (records.isEmpty()) {
                // Only a name without a DMARC record leads on to its parent; several records or
                // one without a valid policy end the search with a weak verdict.
                if (i + 1 < names.size())
                    return check_dmarc(d, names, i + 1);
                // names.first() is the domain itself, so the advice names it and not the last
                // parent tried.
                return finish(d, DnsRecordKind::DMARC, DnsVerdict::Missing, say::dmarc_missing(names.first()));
            }
            if (records.size() > 1)
                return finish(d, DnsRecordKind::DMARC, DnsVerdict::Weak,
                              say::dmarc_several(int(records.size()), name));
            const std::optional<QString> policy = dmarc_policy(records.first());
            if (!policy)
                return finish(d, DnsRecordKind::DMARC, DnsVerdict::Weak, say::dmarc_no_policy(name));
            finish(d, DnsRecordKind::DMARC, DnsVerdict::Good, say::dmarc_good(*policy, names.at(i), names.first()));
        });
    }
};

// At least one lookup must be allowed at a time, since with zero pump() would send nothing and the
// run would never end.
DnsCheck::DnsCheck(DnsResolver& resolver, int max_parallel)
    : resolver_(resolver), max_parallel_(std::max(1, max_parallel)), answers_(std::make_unique<QObject>()) {}

DnsCheck::~DnsCheck() {
    // Deleted before the other members. Qt drops a queued call together with its context object,
    // so the call queued for an empty request cannot reach a DnsCheck that is partly gone.
    answers_.reset();
}

bool DnsCheck::run(std::vector<DnsDomainRequest> domains, std::function<void(std::vector<DnsDomainResult>)> done) {
    // One run at a time: false means that this done will not be called.
    if (running_)
        return false;
    running_ = true;
    if (domains.empty()) {
        // Queued, so that done runs from the event loop after run() has returned. The flag stays
        // set until then, and a second run() in between is refused.
        QMetaObject::invokeMethod(
            answers_.get(),
            [this, done = std::move(done)]() {
                running_ = false;
                done({});
            },
            Qt::QueuedConnection);
        return true;
    }
    // This pointer holds the Run through start(); afterwards the callbacks of the lookups in
    // flight hold it, and it goes away with the last of them.
    auto run = std::make_shared<Run>(resolver_, answers_.get(), running_, max_parallel_);
    run->done = std::move(done);
    for (DnsDomainRequest& request : domains) {
        Domain domain;
        domain.name = request.domain;
        // Recorded before the usual list takes the place of the empty one, as the two could not be
        // told apart afterwards.
        domain.usual_selectors = request.selectors.isEmpty();
        domain.selectors = domain.usual_selectors ? USUAL_DKIM_SELECTORS : request.selectors;
        run->domains.push_back(std::move(domain));
    }
    run->start();
    return true;
}

} // namespace zorodi
