/*
 * Answers update address questions from the built-in service URLs.
 */
#include "zizedide_zorodi/update/update_urls.h"

#include "zizedide_zorodi/net/service_urls.h"

namespace zorodi {

QString UPDATE_VERSION_URL() {
    return net::built_in_service_urls().update_version.toString();
}

const QSet<QString>& ALLOWED_UPDATE_HOSTS() {
    // Built once, on the first call, so the returned reference stays valid afterwards.
    static const QSet<QString> hosts = [] {
        const QStringList& listed = net::built_in_service_urls().allowed_update_hosts;
        return QSet<QString>(listed.begin(), listed.end());
    }();
    return hosts;
}

QString update_host() {
    // value(0) yields an empty string if the list is empty, where at(0) would assert.
    return net::built_in_service_urls().allowed_update_hosts.value(0);
}

} // namespace zorodi
