#pragma once

#include "zizedide_zorodi/net/https_client.h"
#include "zizedide_zorodi/net/service_urls.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>

namespace zorodi {

// What a key check came back with: the service's JSON reply, or why there is none (the service could not
// be reached, or what it sent was not UTF-8 JSON).
struct VerifyResult {
    bool answered = false;
    nlohmann::ordered_json reply; // when answered; an error status with a JSON body is an answer too
    QString failure;              // when not
};

// Reads a verify reply. Never throws.
VerifyResult verify_result_of(const net::Reply& reply);
// Reads a domain-status reply into the result the tab shows: always an object with a boolean "ok", set
// here and never taken from the service. Never throws.
nlohmann::ordered_json domain_status_of(const net::Reply& reply);

// The two requests of the monitoring service. Both return at once and answer later through done, on the
// thread of context, dropped when context is gone by then (or when this client is). Text arguments are
// sent trimmed. A redirect away from the service's origin is refused, so the key never leaves it; timeout
// bounds each wait, deadline the whole request. Lives on the thread whose event loop carries its
// exchanges, the GUI thread.
class CorvaneClient {
public:
    static constexpr std::chrono::milliseconds TIMEOUT{8000};
    static constexpr std::chrono::milliseconds DEADLINE = net::DEFAULT_DEADLINE;

    explicit CorvaneClient(net::ServiceUrls urls = net::built_in_service_urls()) : urls_(std::move(urls)) {}
    CorvaneClient(const CorvaneClient&) = delete;
    CorvaneClient& operator=(const CorvaneClient&) = delete;

    void verify_corvane_key(const QString& api_key, QObject* context, std::function<void(VerifyResult)> done,
                            std::chrono::milliseconds timeout = TIMEOUT,
                            std::chrono::milliseconds deadline = DEADLINE);
    void fetch_domain_status(const QString& api_key, const QString& domain, QObject* context,
                             std::function<void(nlohmann::ordered_json)> done,
                             std::chrono::milliseconds timeout = TIMEOUT,
                             std::chrono::milliseconds deadline = DEADLINE);

private:
    net::RequestOptions options(std::chrono::milliseconds timeout, std::chrono::milliseconds deadline) const;

    net::ServiceUrls urls_;
    net::HttpsClient http_;
};

} // namespace zorodi
