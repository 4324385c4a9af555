#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace zorodi::net {

// A JSON reply (or the body of an error reply) larger than this is refused.
inline constexpr qint64 MAX_JSON_REPLY_BYTES = 1024 * 1024;
// Downloads are written and hashed in pieces of this size, so memory does not grow with the file.
inline constexpr qint64 DOWNLOAD_CHUNK_BYTES = 1024 * 1024;
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{8000};
inline constexpr std::chrono::milliseconds DEFAULT_DOWNLOAD_TIMEOUT{30000};
// The whole exchange, however steadily the server trickles: a request, and a download on a slow link.
inline constexpr std::chrono::milliseconds DEFAULT_DEADLINE{30000};
inline constexpr std::chrono::milliseconds DEFAULT_DOWNLOAD_DEADLINE{10 * 60 * 1000};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Decides each redirect of one exchange. The client itself never follows a redirect away from
// https://; everything else is this hook's call.
class RestrictedRedirectHandler {
public:
    virtual ~RestrictedRedirectHandler() = default;
    // new_url is already resolved against the current address. A returned text refuses the redirect and
    // ends the exchange with that text as its error. Called on the client's thread; keep it stateless.
    virtual std::optional<QString> redirect_request(const QUrl& new_url) const = 0;
};

// Refuses every redirect that leaves one origin (scheme, host and port), as the requests to the maker's
// service do: what they carry, a key among it, is for that origin alone.
class SameOriginRedirects final : public RestrictedRedirectHandler {
public:
    explicit SameOriginRedirects(const QUrl& origin) : origin_(origin) {}
    std::optional<QString> redirect_request(const QUrl& new_url) const override;

private:
    QUrl origin_;
};

struct RequestOptions {
    Headers headers;
    // Applies to connecting and to each wait for data, not to the whole exchange.
    std::chrono::milliseconds timeout = DEFAULT_TIMEOUT;
    // Applies to the whole exchange, from the start to the last byte.
    std::chrono::milliseconds deadline = DEFAULT_DEADLINE;
    qint64 max_reply_bytes = MAX_JSON_REPLY_BYTES;
    std::shared_ptr<const RestrictedRedirectHandler> redirects; // null: every https:// redirect is followed
};

struct Reply {
    bool reached = false; // a whole reply with a status arrived; otherwise error says why not
    int status = 0;       // the final status, after redirects
    QByteArray body;      // of a success or an error reply alike
    QString error;
    bool success() const { return reached && status >= 200 && status <= 299; }
};

struct DownloadOptions {
    Headers headers;
    std::chrono::milliseconds timeout = DEFAULT_DOWNLOAD_TIMEOUT;
    std::chrono::milliseconds deadline = DEFAULT_DOWNLOAD_DEADLINE;
    std::shared_ptr<const RestrictedRedirectHandler> redirects;
    qint64 min_bytes = 0; // a shorter file is a failure (the file stays, as written)
    qint64 max_bytes = 0; // > 0: a longer one is refused while it arrives
    // The bytes written so far and the announced length (0: not announced), on the thread of context.
    std::function<void(qint64 received, qint64 total)> progress;
};

struct DownloadResult {
    bool ok = false;
    int status = 0;            // 0 when no reply arrived
    bool file_written = false; // the destination was created or replaced; false: it is untouched
    qint64 bytes = 0;
    QString sha256; // 64 lower-case hexadecimal digits of what was written, when ok
    QString error;
    QByteArray error_body; // the body of an error reply, bounded like a JSON reply
};

// The application's HTTPS client. Certificates are always verified against the system trust store and
// the host name; only https:// addresses are reached. Every call returns at once; its result arrives
// later through the callback, on the thread of context, and is dropped when context is gone by then.
// The client works on the thread it lives on, which needs a running event loop.
class HttpsClient final : public QObject {
    Q_OBJECT
public:
    explicit HttpsClient(QObject* parent = nullptr);
    ~HttpsClient() override;

    void get(const QUrl& url, RequestOptions options, QObject* context, std::function<void(Reply)> done);
    // POSTs json with Content-Type: application/json and the options' headers.
    void post_json(const QUrl& url, QByteArray json, RequestOptions options, QObject* context,
                   std::function<void(Reply)> done);
    // A GET streamed into dest_path. The destination is created (replacing any file of that name) only when
    // the final reply is a success, so an error status or a refused redirect leaves it untouched.
    void download(const QUrl& url, const QString& dest_path, DownloadOptions options, QObject* context,
                  std::function<void(DownloadResult)> done);

private:
    QNetworkAccessManager* manager_;
};

} // namespace zorodi::net
