/*
 * Builds the text of the health check from the accounts and from the JSON the service returned.
 * zorodi_domains yields the domains to check, link_status_line describes the key, and
 * monitor_lines and refresh_status_text describe the results of a refresh. JSON members are read
 * through text_of and is_true, which accept a missing or wrongly typed member, so an unexpected
 * reply changes the wording instead of throwing. not_checked_lines and monitor_lines both walk
 * MONITOR_LABELS, which keeps their lines in the same order.
 */
#include "zizedide_zorodi/health/health_texts.h"

#include "zizedide_zorodi/net/service_text.h"

#include <QSet>

#include <algorithm>

namespace zorodi {

namespace {

using json = nlohmann::ordered_json;

// A good verdict is ticked; a line without a result never is, so a silent monitor cannot pass for a
// healthy one.
const QString TICK = QStringLiteral("\u2713");
const QString WARN = QStringLiteral("\u26a0");
const QString NONE = QStringLiteral("\u25cb");

// A member's text: absent, null or not text count as absent. What the service wrote is shown inert.
QString text_of(const json& object, const char* key, const QString& fallback) {
    // find works only on objects, so the type is tested first. The fallback is returned as given;
    // only the service's own text passes through inert_service_text.
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return net::inert_service_text(QString::fromStdString(it->get<std::string>()));
}

// Only a JSON boolean true counts; the string "true" and the number 1 are both false.
bool is_true(const json& object, const char* key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// The first text of each pair is the key looked up under "monitors" in a result, so it must match
// the service's spelling; the second is display text only.
const std::vector<std::pair<const char*, const char*>> MONITOR_LABELS = {
    {"deliverability", "Email Deliverability"},
    {"uptime", "Website Uptime & SSL"},
    {"expiry", "Domain/SSL Expiry"},
    {"change", "Webpage Change Detection"},
};

QStringList zorodi_domains(const std::vector<std::shared_ptr<SendingAccount>>& accounts) {
    QSet<QString> seen;
    QStringList domains;
    for (const auto& acct : accounts) {
        const QString email = acct->email();
        const qsizetype at = email.indexOf(u'@');
        if (at < 0)
            continue;
        const QString domain = email.mid(at + 1).trimmed().toLower();
        if (!seen.contains(domain)) {
            seen.insert(domain);
            domains << domain;
        }
    }
    // Ascending character order, not the locale's.
    std::sort(domains.begin(), domains.end());
    return domains;
}

bool is_linked(const json& corvane_status) {
    return is_true(corvane_status, "valid");
}

QString link_status_line(const json& corvane_status) {
    // An empty object means no key was tried yet. This test must precede is_linked, which would
    // also be false here and would report the key as not recognized.
    if (!corvane_status.is_object() || corvane_status.empty())
        return QStringLiteral("Not linked yet -- enter your Corvane Connect key above and click \"Link / "
                              "Refresh\" (find it in your Corvane dashboard under Settings).");
    if (!is_linked(corvane_status))
        return QStringLiteral("Key not recognized: ") +
               text_of(corvane_status, "error", QStringLiteral("unknown error"));
    return QStringLiteral("Linked -- ") + text_of(corvane_status, "account_email", QString()) + u'.';
}

QStringList not_checked_lines() {
    QStringList lines;
    for (const auto& [key, label] : MONITOR_LABELS)
        lines << NONE + u' ' + QString::fromUtf8(label) +
                     QStringLiteral(" -- not checked yet. Click \"Refresh results\".");
    return lines;
}

QStringList monitor_lines(const json& result) {
    QStringList lines;
    const bool ok = is_true(result, "ok");
    // Stands in when "monitors" is absent or not an object. It is a named local because the
    // reference below may bind to it for the whole loop.
    const json no_monitors = json::object();
    const auto monitors_it = result.is_object() ? result.find("monitors") : result.end();
    const json& monitors = result.is_object() && monitors_it != result.end() && monitors_it->is_object()
                               ? *monitors_it
                               : no_monitors;
    for (const auto& [key, label_text] : MONITOR_LABELS) {
        const QString label = QString::fromUtf8(label_text);
        // A failed result repeats the same error for every monitor, so the number of lines stays
        // the same as for a good one.
        if (!ok) {
            lines << WARN + u' ' + label + QStringLiteral(" -- results unavailable (") +
                         text_of(result, "error", QStringLiteral("error")) + u')';
            continue;
        }
        const auto monitor = monitors.find(key);
        // Null and an empty object both mean no check has run yet, which is not a warning.
        if (monitor == monitors.end() || monitor->is_null() || (monitor->is_object() && monitor->empty())) {
            lines << NONE + u' ' + label +
                         QStringLiteral(" -- no result yet (first check runs automatically).");
            continue;
        }
        const QString status = text_of(*monitor, "status", QStringLiteral("unknown"));
        // The comparison is case-sensitive, and any other word gets the warning sign, including
        // the fallback "unknown". A status "pass" with checked_at "09:00" ends in "-- pass
        // (checked 09:00)".
        const bool good = status == u"ok" || status == u"pass" || status == u"healthy";
        lines << (good ? TICK : WARN) + u' ' + label + QStringLiteral(" -- ") + status +
                     QStringLiteral(" (checked ") + text_of(*monitor, "checked_at", QString()) + u')';
    }
    return lines;
}

QString refresh_status_text(const std::vector<std::pair<QString, json>>& results, QTime now) {
    // One successful domain is enough to report a refresh; the domains that failed show their own
    // error through monitor_lines.
    const bool any_ok = std::any_of(results.begin(), results.end(),
                                    [](const auto& entry) { return is_true(entry.second, "ok"); });
    if (any_ok)
        return QStringLiteral("Last refreshed ") + now.toString(QStringLiteral("HH:mm:ss")) + u'.';
    QString first_error = QStringLiteral("unknown error");
    for (const auto& [domain, result] : results) {
        // The empty fallback lets the loop pass over results without an error text. "unknown
        // error" remains only if none has one, or if there are no results.
        const QString error = text_of(result, "error", QString());
        if (!error.isEmpty()) {
            first_error = error;
            break;
        }
    }
    return QStringLiteral("Couldn't refresh results: ") + first_error +
           QStringLiteral(" (this endpoint may not be live on Corvane yet).");
}

} // namespace zorodi
