/*
 * Sends the monitoring service's requests as JSON and turns each reply into a plain value for the
 * caller's callback. Both requests build a body holding the key, post it with the same kind of
 * options, and pass the reply to verify_result_of() or domain_status_of(). Those readers put a
 * failure into the value they return, so the callback is the one place where a caller learns the
 * outcome.
 */
#include "zizedide_zorodi/health/corvane_client.h"

namespace zorodi {

namespace {

using json = nlohmann::ordered_json;

// A key pasted as " abc\n" is sent as "abc".
std::string utf8(const QString& text) {
    return text.trimmed().toStdString();
}

// The body as UTF-8 JSON; the parser's own description when it is not.
bool parse(const QByteArray& body, json& value, QString& failure) {
    try {
        value = json::parse(body.constBegin(), body.constEnd());
        // Reached only when the whole body parsed; trailing text or invalid UTF-8 makes
        // json::parse throw instead.
        return true;
    } catch (const json::exception& e) {
        failure = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

VerifyResult verify_result_of(const net::Reply& reply) {
    VerifyResult result;
    if (!reply.reached) {
        result.failure = reply.error;
        return result;
    }
    // The status itself is not reported: a key the service does not know comes back as an error status
    // whose body is an answer like any other.
    result.answered = parse(reply.body, result.reply, result.failure);
    return result;
}

// Three cases in order: no reply, a success status, an error status. A 404 with {"error":"x"}
// keeps "x" and gains "ok": false; a 404 with an HTML page becomes an "HTTP 404" error text.
json domain_status_of(const net::Reply& reply) {
    if (!reply.reached)
        return json{{"ok", false}, {"error", reply.error.toStdString()}};
    json body;
    QString failure;
    const bool parsed = parse(reply.body, body, failure);
    if (reply.success()) {
        if (!parsed)
            return json{{"ok", false}, {"error", failure.toStdString()}};
        // Must come before the assignment below: setting a key on a JSON array or number throws.
        if (!body.is_object())
            return json{{"ok", false}, {"error", "the service's answer is not a JSON object"}};
        body["ok"] = true;
        return body;
    }
    const std::string code = std::to_string(reply.status);
    if (!parsed || !body.is_object())
        return json{{"ok", false}, {"error", "HTTP " + code + " (results endpoint may not be live yet)"}};
    // Replaces whatever "ok" the service sent. Its own "error" is kept, and the status code is
    // filled in only when there is none.
    body["ok"] = false;
    if (!body.contains("error"))
        body["error"] = "HTTP " + code;
    return body;
}

// Shared by both requests. The redirect policy is built from the verify URL even for a
// domain-status request.
net::RequestOptions CorvaneClient::options(std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds deadline) const {
    net::RequestOptions options;
    options.timeout = timeout;
    options.deadline = deadline;
    // A 307 or 308 would carry the key along to wherever it points.
    options.redirects = std::make_shared<net::SameOriginRedirects>(urls_.verify);
    return options;
}

void CorvaneClient::verify_corvane_key(const QString& api_key, QObject* context,
                                       std::function<void(VerifyResult)> done,
                                       std::chrono::milliseconds timeout,
                                       std::chrono::milliseconds deadline) {
    // The reply callback below owns done and holds no pointer to this client.
    const json body{{"api_key", utf8(api_key)}};
    http_.post_json(urls_.verify, QByteArray::fromStdString(body.dump()), options(timeout, deadline), context,
                    [done = std::move(done)](const net::Reply& reply) { done(verify_result_of(reply)); });
}

void CorvaneClient::fetch_domain_status(const QString& api_key, const QString& domain, QObject* context,
                                        std::function<void(nlohmann::ordered_json)> done,
                                        std::chrono::milliseconds timeout,
                                        std::chrono::milliseconds deadline) {
    const json body{{"api_key", utf8(api_key)}, {"domain", utf8(domain)}};
    http_.post_json(urls_.domain_status, QByteArray::fromStdString(body.dump()), options(timeout, deadline),
                    context,
                    [done = std::move(done)](const net::Reply& reply) { done(domain_status_of(reply)); });
}

} // namespace zorodi
