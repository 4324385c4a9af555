#include "zizedide_zorodi/update/net_update_service.h"

#include "zizedide_zorodi/update/installer.h"

#include <QFile>

namespace zorodi {

std::optional<QString> UpdateRedirectHandler::redirect_request(const QUrl& new_url) const {
    const QString address = new_url.toString(QUrl::FullyEncoded);
    if (_is_allowed_update_url(address, allowed_hosts_))
        return std::nullopt;
    return QStringLiteral("update redirected to an untrusted host (%1) -- refusing to follow it")
        .arg(address);
}

void check_for_update(net::HttpsClient& client, const QUrl& version_url, QObject* context,
                      UpdateService::ManifestAnswer done, std::chrono::milliseconds timeout) {
    net::RequestOptions options;
    options.headers = {{"Cache-Control", "no-cache"}};
    options.timeout = timeout;
    client.get(version_url, std::move(options), context, [done = std::move(done)](const net::Reply& reply) {
        if (!reply.reached) {
            done(std::nullopt, reply.error);
            return;
        }
        if (!reply.success()) {
            done(std::nullopt, reply.error.isEmpty()
                                   ? QStringLiteral("the server answered HTTP %1").arg(reply.status)
                                   : reply.error);
            return;
        }
        try {
            done(parse_update_manifest(reply.body), {});
        } catch (const UpdateError& e) {
            done(std::nullopt, e.text());
        }
    });
}

void _download_update_file(net::HttpsClient& client, const QString& download_url, const QString& dest_path,
                           const QSet<QString>& allowed_hosts, QObject* context,
                           std::function<void(net::DownloadResult)> done, std::chrono::milliseconds timeout) {
    net::DownloadOptions options;
    options.timeout = timeout;
    options.redirects = std::make_shared<UpdateRedirectHandler>(allowed_hosts);
    client.download(QUrl(download_url, QUrl::StrictMode), dest_path, std::move(options), context,
                    std::move(done));
}

NetUpdateService::NetUpdateService(const net::ServiceUrls& urls, QObject* parent)
    : QObject(parent), urls_(urls), client_(this) {}

void NetUpdateService::check_for_update(ManifestAnswer done) {
    zorodi::check_for_update(client_, urls_.update_version, this, std::move(done));
}

void NetUpdateService::download_update(const QString& url, const QString& target,
                                       const QString& expected_sha256, std::function<void(QString)> done) {
    const QSet<QString> hosts(urls_.allowed_update_hosts.begin(), urls_.allowed_update_hosts.end());
    // The client hashes the file in 1 MiB pieces as it writes it, so the digest is of exactly the bytes
    // on disk and the file is never read twice.
    _download_update_file(client_, url, target, hosts, this,
                          [target, expected = expected_sha256.trimmed().toLower(),
                           done = std::move(done)](const net::DownloadResult& result) {
                              if (!result.ok) {
                                  done(result.error);
                                  return;
                              }
                              if (result.bytes < UPDATE_SIZE_FLOOR) {
                                  done(QString::fromUtf8(UPDATE_TOO_SMALL_TEXT));
                                  return;
                              }
                              if (result.sha256 != expected) {
                                  QFile::remove(target);
                                  done(QString::fromUtf8(UPDATE_CHECKSUM_MISMATCH_TEXT));
                                  return;
                              }
                              done({});
                          });
}

void NetUpdateService::apply_update_and_restart(const QString& new_exe_path) {
    _apply_update_and_restart(new_exe_path);
}

} // namespace zorodi
