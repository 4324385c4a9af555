/*
 * Runs the network side of the self-update on one HTTPS client and leaves the installation to the
 * installer functions. The version check fetches the manifest and turns each kind of failure into
 * a text. The download limits size, time and redirects while the bytes arrive, then tests length,
 * checksum and executable format in that order before it reports success. Both requests answer
 * through callbacks, so what these need is copied or moved into them.
 */
#include "zizedide_zorodi/update/net_update_service.h"

#include "zizedide_zorodi/update/executable_format.h"
#include "zizedide_zorodi/update/installer.h"

#include <QFile>

namespace zorodi {

std::optional<QString> UpdateRedirectHandler::redirect_request(const QUrl& new_url) const {
    const QString address = new_url.toString(QUrl::FullyEncoded);
    // The fully encoded form keeps spaces and non-ASCII letters in a path from failing the strict
    // parse in _is_allowed_update_url.
    if (_is_allowed_update_url(address, allowed_hosts_))
        return std::nullopt;
    return QStringLiteral("update redirected to an untrusted host (%1) -- refusing to follow it")
        .arg(address);
}

void check_for_update(net::HttpsClient& client, const QUrl& version_url, QObject* context,
                      UpdateService::ManifestAnswer done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds deadline) {
    net::RequestOptions options;
    options.headers = {{"Cache-Control", "no-cache"}};
    options.timeout = timeout;
    options.deadline = deadline;
    // The manifest names what will be installed: it is taken from the service's own origin alone.
    options.redirects = std::make_shared<net::SameOriginRedirects>(version_url);
    client.get(version_url, std::move(options), context, [done = std::move(done)](const net::Reply& reply) {
        // The tests go from the outside in: no contact, then a status that is no success, then a
        // body that does not parse. Each failing branch returns after its answer, so a later one
        // cannot answer again.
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
            // The parse finishes before done is entered, so its UpdateError becomes a failure
            // answer in place of a manifest.
            done(parse_update_manifest(reply.body), {});
        } catch (const UpdateError& e) {
            done(std::nullopt, e.text());
        }
    });
}

void _download_update_file(net::HttpsClient& client, const QString& download_url, const QString& dest_path,
                           const QSet<QString>& allowed_hosts, QObject* context,
                           std::function<void(net::DownloadResult)> done, UpdateDownloadLimits limits,
                           std::function<void(qint64, qint64)> progress) {
    net::DownloadOptions options;
    options.timeout = limits.timeout;
    options.deadline = limits.deadline;
    options.max_bytes = limits.max_bytes;
    options.progress = std::move(progress);
    options.redirects = std::make_shared<UpdateRedirectHandler>(allowed_hosts);
    // Strict parsing makes a malformed address an invalid URL instead of repairing it.
    client.download(QUrl(download_url, QUrl::StrictMode), dest_path, std::move(options), context,
                    std::move(done));
}

NetUpdateService::NetUpdateService(const net::ServiceUrls& urls, QObject* parent)
    : QObject(parent), urls_(urls), client_(this) {}

void NetUpdateService::check_for_update(ManifestAnswer done) {
    // The qualified name picks the free function; unqualified, the member of the same name would
    // be found first and hide it.
    zorodi::check_for_update(client_, urls_.update_version, this, std::move(done));
}

void NetUpdateService::download_update(const DownloadRequest& request,
                                       std::function<void(qint64, qint64)> progress,
                                       std::function<void(QString)> done) {
    const QSet<QString> hosts(urls_.allowed_update_hosts.begin(), urls_.allowed_update_hosts.end());
    UpdateDownloadLimits limits;
    // A stated size becomes the limit itself: with 80000000 the download is refused past that many
    // bytes. With 0 the default of 536870912 bytes stays.
    if (request.size > 0)
        limits.max_bytes = request.size;
    // Copied, as are the target and the checksum below, because the callbacks run after this call
    // has returned, when request may be gone.
    const qint64 stated = request.size;
    // The client hashes the file in 1 MiB pieces as it writes it, so the digest is of exactly the bytes
    // written, without reading the file again here.
    _download_update_file(
        client_, request.url, request.target, hosts, this,
        [target = request.target, expected = request.expected_sha256.trimmed().toLower(),
         done = std::move(done)](const net::DownloadResult& result) {
            if (!result.ok) {
                done(result.error);
                return;
            }
            // 999999 bytes are refused here and 1000000 go on. Testing this before the checksum
            // reports a short file as too small even when its digest differs as well.
            if (result.bytes < UPDATE_SIZE_FLOOR) {
                done(QString::fromUtf8(UPDATE_TOO_SMALL_TEXT));
                return;
            }
            if (result.sha256 != expected) {
                // Removal comes before the answer, so whoever handles the failure is not told
                // while the rejected file still waits to be deleted.
                QFile::remove(target);
                done(QString::fromUtf8(UPDATE_CHECKSUM_MISMATCH_TEXT));
                return;
            }
            // As published, and still nothing that could run here.
            if (const QString refusal = executable_refusal_of_file(target); !refusal.isEmpty()) {
                QFile::remove(target);
                done(refusal);
                return;
            }
            done({});
        },
        limits,
        [stated, progress = std::move(progress)](qint64 received, qint64 announced) {
            // The manifest's size goes before the one the server announces, so the total stays
            // known even when the server announces none.
            if (progress)
                progress(received, stated > 0 ? stated : announced);
        });
}

void NetUpdateService::apply_update_and_restart(const QString& new_exe_path, const QString& expected_sha256) {
    _apply_update_and_restart(new_exe_path, expected_sha256);
}

} // namespace zorodi
