#pragma once

#include "zizedide_zorodi/health/dns_resolver.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace zorodi {

// The four records of a sending domain, in display order.
enum class DnsRecordKind { MX, SPF, DKIM, DMARC };
inline constexpr DnsRecordKind DNS_RECORD_KINDS[] = {DnsRecordKind::MX, DnsRecordKind::SPF,
                                                     DnsRecordKind::DKIM, DnsRecordKind::DMARC};

// Good: nothing to do. Weak: present but a receiver may still refuse it. Missing: not published.
// NotChecked: no answer that says either way.
enum class DnsVerdict { Good, Weak, Missing, NotChecked };

struct DnsLine {
    DnsRecordKind kind = DnsRecordKind::MX;
    DnsVerdict verdict = DnsVerdict::NotChecked;
    QString sentence; // what was found and what to fix, without the mark, the label and the full stop

    bool operator==(const DnsLine&) const = default;
};

struct DnsDomainRequest {
    QString domain;       // lower case
    QStringList selectors; // the DKIM selectors the accounts name; empty: the usual ones
};

// One domain's lines, one per kind in display order.
struct DnsDomainResult {
    QString domain;
    std::vector<DnsLine> lines;
};

// The DKIM selectors tried when no account names one.
extern const QStringList USUAL_DKIM_SELECTORS;
// The most DNS-querying terms a receiver follows through an SPF record (RFC 7208 4.6.4).
inline constexpr int SPF_LOOKUP_LIMIT = 10;
inline constexpr int MIN_DKIM_KEY_BITS = 1024;

// The DNS pre-flight of the sending domains. Runs on the GUI thread and never blocks it: every lookup goes
// to the resolver, at most max_parallel at a time, and its answer drives the next step. Destroying the
// check drops whatever is still under way; done is then never called.
class DnsCheck {
public:
    // Qt's lookups share a pool of five threads; more at once would only wait there while their time ran.
    static constexpr int MAX_PARALLEL_LOOKUPS = 5;

    explicit DnsCheck(DnsResolver& resolver, int max_parallel = MAX_PARALLEL_LOOKUPS);
    ~DnsCheck();
    DnsCheck(const DnsCheck&) = delete;
    DnsCheck& operator=(const DnsCheck&) = delete;

    // Checks every domain; done gets the results in the order asked, once, later. One run at a time:
    // false (and nothing happens) while one is under way.
    bool run(std::vector<DnsDomainRequest> domains, std::function<void(std::vector<DnsDomainResult>)> done);
    bool running() const { return running_; }

private:
    struct Run;
    struct Domain;

    DnsResolver& resolver_;
    int max_parallel_;
    bool running_ = false;
    std::unique_ptr<QObject> answers_; // the context of every lookup: gone with the check
};

} // namespace zorodi
