#include "zizedide_zorodi/net/service_urls.h"

namespace zorodi::net {

QUrl service_base_url() {
    return QUrl(QStringLiteral(ZORODI_SERVICE_BASE_URL));
}

ServiceUrls service_urls(const QUrl& base) {
    // The base is an origin: whatever path it was written with, the paths below start at its root.
    const QUrl origin = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    auto at = [&origin](const char* path) {
        QUrl url = origin;
        url.setPath(QString::fromLatin1(path));
        return url;
    };
    return ServiceUrls{at("/api/v1/verify"),
                       at("/api/v1/domain-status"),
                       at("/static/downloads/zizedide-zorodi/version.json"),
                       {base.host().toLower()}};
}

const ServiceUrls& built_in_service_urls() {
    static const ServiceUrls urls = service_urls(service_base_url());
    return urls;
}

} // namespace zorodi::net
