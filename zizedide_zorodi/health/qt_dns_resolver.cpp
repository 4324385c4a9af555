#include "zizedide_zorodi/health/qt_dns_resolver.h"

#include <QDnsLookup>
#include <QMetaObject>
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

// A late time-out must not abort a lookup that has already answered.
void timer_stop(QDnsLookup* dns) {
    for (QTimer* timer : dns->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        timer->stop();
}

} // namespace

void QtDnsResolver::lookup(DnsType type, const QString& name, QObject* context,
                           std::function<void(DnsAnswer)> done) {
    // A child of the context: gone with it, answer and all, whatever is still under way.
    auto* dns = new QDnsLookup(qt_type(type), name, context);
    auto* timer = new QTimer(dns);
    timer->setSingleShot(true);
    auto timed_out = std::make_shared<bool>(false);
    QObject::connect(dns, &QDnsLookup::finished, dns, [dns, context, timed_out, done = std::move(done)]() {
        timer_stop(dns);
        dns->deleteLater();
        // Handed on from the event loop, so whatever the answer sets off may even destroy the context.
        QMetaObject::invokeMethod(
            context, [done, answer = answer_of(*dns, *timed_out)]() { done(answer); }, Qt::QueuedConnection);
    });
    QObject::connect(timer, &QTimer::timeout, dns, [dns, timed_out]() {
        *timed_out = true;
        // Emits finished at once; the query thread itself runs on until the platform gives up.
        dns->abort();
    });
    timer->start(timeout_);
    dns->lookup();
}

} // namespace zorodi
