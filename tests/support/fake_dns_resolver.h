#pragma once

#include "zizedide_zorodi/health/dns_resolver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// A zone held in memory. A name with records of another type answers as Qt's lookup does for "no data"
// (Ambiguous); a name with no record at all does not exist; unreachable makes every lookup Ambiguous, as an
// unreachable resolver does. Answers come on the next turn of the event loop.
class FakeDnsResolver final : public zorodi::DnsResolver {
public:
    // Several records at one name add up; a TXT record is given as its strings.
    void txt(const QString& name, const QList<QByteArray>& strings);
    void mx(const QString& name, int preference, const QString& exchange); // "" for the null MX
    void ns(const QString& name, const QString& server);
    // This exact lookup answers so, whatever the zone holds.
    void set(zorodi::DnsType type, const QString& name, zorodi::DnsAnswer answer);

    void lookup(zorodi::DnsType type, const QString& name, QObject* context,
                std::function<void(zorodi::DnsAnswer)> done) override;

    bool unreachable = false;
    QStringList asked;    // "TXT _dmarc.example.com", in order
    int most_at_once = 0; // the most lookups asked and not yet answered

private:
    zorodi::DnsAnswer answer_for(zorodi::DnsType type, const QString& name) const;

    QMap<QString, zorodi::DnsAnswer> zone_;     // "TXT name" -> records
    QMap<QString, zorodi::DnsAnswer> answers_;  // set()
    QStringList names_;                         // every name with a record
    int open_ = 0;
};
