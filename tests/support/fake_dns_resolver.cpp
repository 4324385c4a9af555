/*
 * Answers DNS lookups from memory. The zone is built up record by record, while a pinned answer
 * overrides it for one exact lookup. A lookup works out its answer at once, trying pinned answers,
 * then the unreachable flag, then the zone, and hands it over through a zero timer. Both maps use
 * the same "TYPE name" keys.
 */
#include "tests/support/fake_dns_resolver.h"

#include <QPointer>
#include <QTimer>

using zorodi::DnsAnswer;
using zorodi::DnsOutcome;
using zorodi::DnsType;

namespace {

// Lower-cases the name, so lookups ignore case; a type other than MX and TXT is keyed as NS.
QString key(DnsType type, const QString& name) {
    const char* t = type == DnsType::MX ? "MX" : type == DnsType::TXT ? "TXT" : "NS";
    return QString::fromLatin1(t) + QLatin1Char(' ') + name.toLower();
}

} // namespace

void FakeDnsResolver::txt(const QString& name, const QList<QByteArray>& strings) {
    DnsAnswer& answer = zone_[key(DnsType::TXT, name)];
    answer.outcome = DnsOutcome::Records;
    answer.texts.push_back(strings);
    names_ << name.toLower();
}

void FakeDnsResolver::mx(const QString& name, int preference, const QString& exchange) {
    DnsAnswer& answer = zone_[key(DnsType::MX, name)];
    answer.outcome = DnsOutcome::Records;
    answer.exchanges.push_back(zorodi::MxHost{preference, exchange});
    names_ << name.toLower();
}

void FakeDnsResolver::ns(const QString& name, const QString& server) {
    DnsAnswer& answer = zone_[key(DnsType::NS, name)];
    answer.outcome = DnsOutcome::Records;
    answer.names << server;
    names_ << name.toLower();
}

void FakeDnsResolver::set(DnsType type, const QString& name, DnsAnswer answer) {
    answers_[key(type, name)] = std::move(answer);
}

DnsAnswer FakeDnsResolver::answer_for(DnsType type, const QString& name) const {
    const QString k = key(type, name);
    if (answers_.contains(k))
        return answers_.value(k);
    DnsAnswer answer;
    if (unreachable) {
        answer.outcome = DnsOutcome::Ambiguous;
        return answer;
    }
    if (zone_.contains(k))
        return zone_.value(k);
    const QString lower = name.toLower();
    bool exists = false;
    // A parent of a stored name exists too: with a record at _dmarc.example.com, example.com gets
    // Ambiguous, not NoSuchName.
    for (const QString& owner : names_)
        exists = exists || owner == lower || owner.endsWith(QLatin1Char('.') + lower);
    answer.outcome = exists ? DnsOutcome::Ambiguous : DnsOutcome::NoSuchName;
    return answer;
}

void FakeDnsResolver::lookup(DnsType type, const QString& name, QObject* context,
                             std::function<void(DnsAnswer)> done) {
    asked << key(type, name);
    most_at_once = std::max(most_at_once, ++open_);
    // The answer is captured here, so zone changes made before the timer fires do not alter it.
    QTimer::singleShot(0, context, [this, answer = answer_for(type, name), done = std::move(done)]() {
        --open_;
        done(answer);
    });
}
