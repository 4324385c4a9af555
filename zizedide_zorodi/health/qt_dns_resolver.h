#pragma once

#include "zizedide_zorodi/health/dns_resolver.h"

#include <chrono>

namespace zorodi {

// The computer's own resolver, through Qt's lookup (which runs each query on a thread of its own pool and
// answers on this thread). Every lookup is abandoned once its time runs out: the platform's resolver may
// retry for much longer. Lives on the GUI thread.
class QtDnsResolver final : public DnsResolver {
public:
    static constexpr std::chrono::milliseconds TIMEOUT{5000};

    explicit QtDnsResolver(std::chrono::milliseconds timeout = TIMEOUT) : timeout_(timeout) {}

    void lookup(DnsType type, const QString& name, QObject* context,
                std::function<void(DnsAnswer)> done) override;

private:
    std::chrono::milliseconds timeout_;
};

} // namespace zorodi
