#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace zorodi::net {

// The maker's web service, one origin for the monitoring service and the updates. The build sets it
// (ZORODI_SERVICE_BASE_URL) and refuses one that is not https:// with a host.
QUrl service_base_url();

// Every address the application reaches at the service, derived from one base address.
struct ServiceUrls {
    QUrl verify;                      // CORVANE_VERIFY_URL, POST
    QUrl domain_status;               // CORVANE_DOMAIN_STATUS_URL, POST
    QUrl update_version;              // UPDATE_VERSION_URL, GET
    QStringList allowed_update_hosts; // ALLOWED_UPDATE_HOSTS: the base's host alone, lower case
};

ServiceUrls service_urls(const QUrl& base);
// The addresses of this build.
const ServiceUrls& built_in_service_urls();

} // namespace zorodi::net
