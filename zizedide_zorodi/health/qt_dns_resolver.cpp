#include "zizedide_zorodi/health/qt_dns_resolver.h"

#include <QDnsLookup>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace zorodi {

namespace {

QDnsLookup::Type qt_type(DnsType type) {
    switch (type) {
    case DnsType::MX:
        return QDnsLookup::MX;
    case DnsType::TXT:
        return QDnsLookup::TXT;
    case DnsType::NS:
        return QDnsLookup::NS;
    }
    return QDnsLookup::TXT;
}

DnsAnswer answer_of(const QDnsLookup& lookup, bool timed_out) {
    DnsAnswer answer;
    answer.error = lookup.errorString();
    if (timed_out) {
        answer.outcome = DnsOutcome::Failed;
        answer.error = QStringLiteral("no answer in time");
        answer.timed_out = true;
        return answer;
    }
    switch (lookup.error()) {
    case QDnsLookup::NoError:
        break;
    case QDnsLookup::NotFoundError:
        answer.outcome = DnsOutcome::NoSuchName;
        return answer;
    // Measured with Qt 6.4: a name without records of the type and a resolver that cannot be reached both
    // end here.
    case QDnsLookup::InvalidReplyError:
        answer.outcome = DnsOutcome::Ambiguous;
        return answer;
    default:
        answer.outcome = DnsOutcome::Failed;
        return answer;
    }
    for (const QDnsTextRecord& record : lookup.textRecords())
        answer.texts.push_back(record.values());
    for (const QDnsMailExchangeRecord& record : lookup.mailExchangeRecords()) {
        QString exchange = record.exchange();
        if (exchange == QLatin1String("."))
            exchange.clear();
        answer.exchanges.push_back(MxHost{int(record.preference()), exchange});
    }
    for (const QDnsDomainNameRecord& record : lookup.nameServerRecords())
        answer.names << record.value();
    const bool any = !answer.texts.empty() || !answer.exchanges.empty() || !answer.names.isEmpty();
    answer.outcome = any ? DnsOutcome::Records : DnsOutcome::Ambiguous;
    return answer;
}

} // namespace

void QtDnsResolver::lookup(DnsType type, const QString& name, QObject* context,
                           std::function<void(DnsAnswer)> done) {
    // Owned by the timer's and the lookup's shared state; both go once the answer is handed on.
    auto* dns = new QDnsLookup(qt_type(type), name);
    auto* timer = new QTimer(dns);
    timer->setSingleShot(true);
    auto timed_out = std::make_shared<bool>(false);
    QPointer<QObject> alive(context);
    QObject::connect(dns, &QDnsLookup::finished, dns, [dns, alive, timed_out, done = std::move(done)]() {
        dns->deleteLater();
        if (alive)
            done(answer_of(*dns, *timed_out));
    });
    QObject::connect(timer, &QTimer::timeout, dns, [dns, timed_out]() {
        *timed_out = true;
        // Emits finished at once; the query thread itself runs on until the platform gives up.
        dns->abort();
    });
    QObject::connect(context, &QObject::destroyed, dns, [dns]() {
        dns->disconnect();
        dns->abort();
        dns->deleteLater();
    });
    timer->start(timeout_);
    dns->lookup();
}

} // namespace zorodi
