#pragma once

#include "zizedide_zorodi/net/https_client.h"
#include "zizedide_zorodi/net/service_urls.h"
#include "zizedide_zorodi/update/update_service.h"

#include <QObject>
#include <QSet>
#include <QUrl>

#include <chrono>

namespace zorodi {

// The texts of the download checks, as the person reads them in "Update failed".
inline constexpr const char* UPDATE_TOO_SMALL_TEXT =
    "Downloaded file looks too small -- aborting to avoid a broken install.";
inline constexpr const char* UPDATE_CHECKSUM_MISMATCH_TEXT =
    "Downloaded file's checksum doesn't match the manifest -- aborting rather than installing something "
    "that doesn't match what was published.";

// Refuses every redirect that leaves the trusted update hosts, with the text the person sees.
class UpdateRedirectHandler final : public net::RestrictedRedirectHandler {
public:
    explicit UpdateRedirectHandler(QSet<QString> allowed_hosts) : allowed_hosts_(std::move(allowed_hosts)) {}
    std::optional<QString> redirect_request(const QUrl& new_url) const override;

private:
    QSet<QString> allowed_hosts_;
};

// The manifest GET (Cache-Control: no-cache; a redirect is followed only within version_url's origin);
// done gets the manifest, or nullopt and why: unreachable, a time-out of one wait or of the whole request,
// a redirect elsewhere, a status outside 200-299, a body that is not UTF-8 JSON or not a JSON object.
// Answers on context's thread.
void check_for_update(net::HttpsClient& client, const QUrl& version_url, QObject* context,
                      UpdateService::ManifestAnswer done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(8),
                      std::chrono::milliseconds deadline = net::DEFAULT_DEADLINE);

// A GET of download_url streamed into dest_path, every redirect checked against allowed_hosts, refused
// once it grows past max_bytes or takes longer than deadline in all. An error status or a refused redirect
// leaves dest_path untouched; a failure while the body arrives leaves the partly written file. done gets
// the client's result; its error says why when !ok.
struct UpdateDownloadLimits {
    qint64 max_bytes = UPDATE_SIZE_CEILING;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    std::chrono::milliseconds deadline = net::DEFAULT_DOWNLOAD_DEADLINE;
};
void _download_update_file(net::HttpsClient& client, const QString& download_url, const QString& dest_path,
                           const QSet<QString>& allowed_hosts, QObject* context,
                           std::function<void(net::DownloadResult)> done, UpdateDownloadLimits limits = {},
                           std::function<void(qint64 received, qint64 total)> progress = {});

// The update service of a running copy: the one HTTPS client against the maker's web service, and the
// platform's hand-off. Lives on the GUI thread.
class NetUpdateService final : public QObject, public UpdateService {
    Q_OBJECT
public:
    explicit NetUpdateService(const net::ServiceUrls& urls = net::built_in_service_urls(),
                              QObject* parent = nullptr);

    void check_for_update(ManifestAnswer done) override;
    void download_update(const DownloadRequest& request, std::function<void(qint64, qint64)> progress,
                         std::function<void(QString failure)> done) override;
    void apply_update_and_restart(const QString& new_exe_path, const QString& expected_sha256) override;

private:
    net::ServiceUrls urls_;
    net::HttpsClient client_;
};

} // namespace zorodi
