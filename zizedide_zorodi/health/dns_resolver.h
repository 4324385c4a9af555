#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zorodi {

enum class DnsType { MX, TXT, NS };

// What one lookup came back with, in the terms the checks need. "No data" (the name exists without the
// asked type) and a resolver that could not be reached look the same to the platform's lookup, so both are
// Ambiguous; the check tells them apart with a lookup of the domain's name servers.
enum class DnsOutcome {
    Records,    // an answer with records of the asked type (the lists below)
    NoSuchName, // the server says the name does not exist: the record is absent
    Ambiguous,  // no answer, or an answer without records: absent, or the resolver was not reached
    Failed,     // the server failed or refused, the lookup was refused, or its time ran out
};

struct MxHost {
    int preference = 0;
    QString exchange; // "" for the null MX "."
};

struct DnsAnswer {
    DnsOutcome outcome = DnsOutcome::Failed;
    // TXT: each record's character strings as received; a long record arrives in several strings.
    std::vector<QList<QByteArray>> texts;
    std::vector<MxHost> exchanges; // MX
    QStringList names;             // NS
    QString error;                 // what the platform said
    bool timed_out = false;        // Failed because no answer came in time
};

// Looks names up. lookup answers once, later, on the caller's thread; never inside the call. An answer that
// comes after context is gone is dropped.
class DnsResolver {
public:
    virtual ~DnsResolver() = default;
    virtual void lookup(DnsType type, const QString& name, QObject* context,
                        std::function<void(DnsAnswer)> done) = 0;
};

} // namespace zorodi
