/*
 * Sends HTTPS GETs, JSON POSTs and downloads to a file through one shared network manager, with a
 * separate Exchange object for each request. The public methods turn their options into a Setup
 * and create the Exchange, which checks the address, starts the request and is then driven by the
 * reply's signals. Arriving data is collected in memory or, for a successful download, written in
 * chunks to the destination and hashed. The first failure is kept in own_error_ and aborts the
 * reply, and the finished handler turns that state into a result. Results reach the caller through
 * a queued call on its context object, after which the Exchange deletes itself.
 */
#include "zizedide_zorodi/net/https_client.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

namespace zorodi::net {
namespace {

bool is_https(const QUrl& url) {
    return url.isValid() && url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

// Errors that Qt derives from an HTTP status: the reply itself arrived whole.
bool is_status_error(QNetworkReply::NetworkError error) {
    // These are Qt's enum values, not HTTP statuses: a 404 arrives as 203, a 400 as 302 and a 500
    // as 401. From the 3xx group only 302 is accepted, because 301 means an unknown protocol, not
    // an answer from the server.
    const int code = int(error);
    return (code >= 201 && code <= 299) || code == int(QNetworkReply::ProtocolInvalidOperationError) ||
           (code >= 401 && code <= 499);
}

QString seconds_text(std::chrono::milliseconds timeout) {
    // Whole seconds print without a fraction, others with three significant digits: 30000 ms gives
    // "30", 1500 ms gives "1.5".
    const qint64 ms = timeout.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0, 'g', 3);
}

QString duration_text(std::chrono::milliseconds span) {
    // Only exact multiples of a minute are given in minutes: 300000 ms reads "5 minutes", while
    // 90000 ms reads "90 seconds".
    const qint64 ms = span.count();
    if (ms >= 60000 && ms % 60000 == 0)
        return QString::number(ms / 60000) +
               (ms == 60000 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
    return seconds_text(span) + QStringLiteral(" seconds");
}

// Scheme, host and port as the browser's origin rule has them, the port spelled out.
bool same_origin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

// Converts only exact multiples, so a limit quoted in an error is never rounded: 2097152 gives "2
// MiB", 1500000 stays "1500000 bytes".
QString size_text(qint64 bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

// One request and its reply, from the start to the callback. Deletes itself once finished.
class Exchange final : public QObject {
public:
    struct Setup {
        // Every member has a default, so a request names only what it sets.
        QUrl url{};
        QByteArray method{}; // "GET" or "POST"
        QByteArray body{};
        Headers headers{};
        // Longest silence allowed, not the total time: the timer restarts whenever the reply shows
        // activity.
        std::chrono::milliseconds timeout{};
        // Bound on the whole exchange, redirects included; zero or less means there is none.
        std::chrono::milliseconds deadline{};
        // Also bounds the error page of a failed download, which is kept in memory and not written
        // to the file.
        qint64 max_reply_bytes = MAX_JSON_REPLY_BYTES;
        std::shared_ptr<const RestrictedRedirectHandler> redirects{};
        // Download only.
        QString dest_path{};
        qint64 min_bytes = 0;
        // Zero or less means no upper bound.
        qint64 max_bytes = 0;
        // Receives the bytes written so far and the announced total, or 0 when the server
        // announced none. It is called directly from the write path, unlike the final callbacks,
        // which are queued.
        std::function<void(qint64, qint64)> progress{};
    };

    // The manager becomes the parent, so the creator can drop the pointer: the object goes either
    // after delivering its result or together with the manager. A request fills just one of the
    // two callbacks, the one that downloading() selects.
    Exchange(QNetworkAccessManager* manager, Setup setup, QPointer<QObject> context,
             std::function<void(Reply)> on_reply, std::function<void(DownloadResult)> on_download)
        : QObject(manager), setup_(std::move(setup)), context_(std::move(context)),
          on_reply_(std::move(on_reply)), on_download_(std::move(on_download)) {
        timer_.setSingleShot(true);
        timer_.setInterval(setup_.timeout);
        connect(&timer_, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("timed out: no answer from %1 within %2 seconds")
                     .arg(setup_.url.host(), seconds_text(setup_.timeout)));
        });
        // A server that sends a byte now and then never lets the wait above run out; this bounds the whole.
        deadline_.setSingleShot(true);
        deadline_.setInterval(setup_.deadline);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("timed out: %1 did not finish within %2")
                     .arg(setup_.url.host(), duration_text(setup_.deadline)));
        });
        if (!is_https(setup_.url)) {
            // Nothing was sent; still answer later, never from inside the call.
            own_error_ = QStringLiteral("refusing to connect to %1: only https:// addresses are used")
                             .arg(setup_.url.toDisplayString());
            // No reply exists on this path and neither timer is started, so on_finished never runs
            // and this queued call is what ends the exchange. The status is then reported as 0.
            QMetaObject::invokeMethod(
                this, [this] { finish_failed(own_error_); }, Qt::QueuedConnection);
            return;
        }
        start(manager);
    }

    ~Exchange() override {
        if (reply_) {
            // A client torn down mid-exchange answers no one.
            disconnect(reply_, nullptr, this, nullptr);
            // The reply is also a child, but QObject would delete it only after this class's
            // members are gone. Deleting it here, disconnected, keeps its last signals away from a
            // half-destroyed object.
            delete reply_;
        }
    }

private:
    // Tests for null, not for empty: download() replaces a null path with a literal, so a download
    // without a usable path still fails as a download, through its own callback.
    bool downloading() const { return !setup_.dest_path.isNull(); }

    void start(QNetworkAccessManager* manager) {
        QNetworkRequest request(setup_.url);
        // With this policy Qt halts at each redirect until redirectAllowed is emitted, which gives
        // on_redirect its say before the next address is contacted.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        // The process's default configuration carries the system trust store (and whatever CA the
        // process added to it); verification of the peer and its host name is never relaxed.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
        // setRawHeader replaces an earlier value of the same name, so the last duplicate in the
        // list wins.
        for (const auto& [name, value] : setup_.headers)
            request.setRawHeader(name, value);

        reply_ = setup_.method == "POST" ? manager->post(request, setup_.body) : manager->get(request);
        reply_->setParent(this);
        // With a bounded buffer Qt stops reading from the socket while it is full, so a large file
        // does not pile up in memory. The data handler must therefore keep draining it, or the
        // transfer stalls.
        if (downloading())
            reply_->setReadBufferSize(DOWNLOAD_CHUNK_BYTES);

        // Restarts the silence timer only while it runs, so a late signal cannot revive it after
        // on_finished has stopped it. The deadline is deliberately left alone: with a 30-second
        // timeout, a byte every 20 seconds keeps this timer from firing but not the deadline.
        const auto kick = [this] {
            if (timer_.isActive())
                timer_.start();
        };
        connect(reply_, &QNetworkReply::encrypted, this, kick);
        connect(reply_, &QNetworkReply::uploadProgress, this, kick);
        connect(reply_, &QNetworkReply::downloadProgress, this, kick);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this, kick] {
            kick();
            check_announced_length();
        });
        connect(reply_, &QNetworkReply::readyRead, this, [this, kick] {
            kick();
            take_data();
        });
        connect(reply_, &QNetworkReply::redirected, this, [this, kick](const QUrl& url) {
            kick();
            on_redirect(url);
        });
        connect(reply_, &QNetworkReply::finished, this, &Exchange::on_finished);
        timer_.start();
        if (setup_.deadline.count() > 0)
            deadline_.start();
    }

    // Gives 0 until a status has arrived. It needs a reply, so code that may run without one
    // checks reply_ first.
    int status() const {
        const QVariant v = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return v.isValid() ? v.toInt() : 0;
    }
    bool success_status() const { return status() >= 200 && status() <= 299; }
    bool redirect_status() const { return status() >= 300 && status() <= 399; }

    // Keeps the first error only, and stores it before aborting because abort runs on_finished at
    // once, which reads it. The object survives the call, as its deletion is deferred, but callers
    // must stop working on the reply. If the reply has already finished nothing is aborted, and
    // the finishing code checks own_error_ itself.
    void fail(const QString& error) {
        if (!own_error_.isEmpty())
            return;
        own_error_ = error;
        if (reply_ && !reply_->isFinished())
            reply_->abort(); // finished follows at once
    }

    void on_redirect(const QUrl& url) {
        const QUrl target = reply_->url().resolved(url);
        if (!is_https(target)) {
            fail(QStringLiteral("redirected to an address that is not https:// (%1) -- refusing to follow it")
                     .arg(target.toDisplayString()));
            return;
        }
        // The handler comes after the https check, so it is only asked about https targets. A
        // returned text is the reason for refusing; no value means go on.
        if (setup_.redirects) {
            if (std::optional<QString> refusal = setup_.redirects->redirect_request(target)) {
                fail(*refusal);
                return;
            }
        }
        // A redirect's body (if any) belongs to the reply that was left.
        body_.clear();
        // Without this signal the request would stay halted at the redirect until a timer ended
        // it.
        emit reply_->redirectAllowed();
    }

    // Refuses an oversized reply as soon as its headers arrive. The announced length may be
    // missing, so the received bytes are counted as well, in take_data and write_pending.
    void check_announced_length() {
        if (redirect_status())
            return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return;
        const qint64 announced = length.toLongLong();
        // A successful download is measured against its own limit; anything else, including a
        // download's error page, against the in-memory limit. A length equal to the limit passes.
        if (downloading() && success_status()) {
            if (setup_.max_bytes > 0 && announced > setup_.max_bytes)
                fail(too_large(setup_.max_bytes));
        } else if (announced > setup_.max_reply_bytes) {
            fail(too_large(setup_.max_reply_bytes));
        }
    }

    static QString too_large(qint64 bound) {
        return QStringLiteral("the reply is larger than %1 -- refusing it").arg(size_text(bound));
    }

    // Called for each readyRead and once more from on_finished, and sorts the data by status:
    // redirect bodies are dropped, download content goes to the file, the rest to body_.
    void take_data() {
        if (!own_error_.isEmpty())
            return;
        if (redirect_status()) {
            // Read and thrown away, not just ignored, so that a bounded read buffer does not fill
            // up.
            reply_->readAll();
            return;
        }
        if (downloading() && success_status()) {
            take_download_data();
            return;
        }
        body_ += reply_->readAll();
        if (body_.size() > setup_.max_reply_bytes)
            fail(too_large(setup_.max_reply_bytes));
    }

    void take_download_data() {
        // The destination is created only once a success status is known, so an error answer or a
        // refused redirect leaves an existing file at that path untouched.
        if (!file_.isOpen() && !create_destination())
            return;
        // Each read asks only for what is missing from a full chunk, and a shorter remainder waits
        // in pending_. The error test is needed to end the loop: a failed write leaves pending_
        // full, and the next read would ask for zero bytes.
        while (reply_->bytesAvailable() > 0 && own_error_.isEmpty()) {
            pending_ += reply_->read(DOWNLOAD_CHUNK_BYTES - pending_.size());
            if (pending_.size() >= DOWNLOAD_CHUNK_BYTES)
                write_pending();
        }
    }

    void report_progress() {
        // Progress stops once the context object is gone, though the transfer itself continues.
        if (!setup_.progress || !context_)
            return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        setup_.progress(bytes_, length.isValid() ? length.toLongLong() : 0);
    }

    void write_pending() {
        if (pending_.isEmpty())
            return;
        // Counted and checked before writing, so the file never exceeds the limit. With a limit of
        // 100, 90 bytes written and 20 pending, the count becomes 110, the chunk is refused and
        // the file keeps its 90.
        bytes_ += pending_.size();
        if (setup_.max_bytes > 0 && bytes_ > setup_.max_bytes) {
            fail(too_large(setup_.max_bytes));
            return;
        }
        hash_.addData(pending_);
        if (file_.write(pending_) != pending_.size()) {
            fail(QStringLiteral("cannot write %1: %2").arg(setup_.dest_path, file_.errorString()));
            return;
        }
        pending_.clear();
        report_progress();
    }

    void on_finished() {
        timer_.stop();
        deadline_.stop();
        // Checked before the reply's own error, because after an abort Qt reports only a cancelled
        // operation and the real reason is in own_error_.
        if (!own_error_.isEmpty()) {
            finish_failed(own_error_);
            return;
        }
        const QNetworkReply::NetworkError error = reply_->error();
        // An HTTP error status with a complete reply is not a failure here: a 404 to a GET is
        // delivered like a 200, with its status and body, and the caller must look at the status.
        if (error != QNetworkReply::NoError && !(status() > 0 && is_status_error(error))) {
            finish_failed(reply_->errorString());
            return;
        }
        // Picks up what is still buffered when the reply finishes. The reply can no longer be
        // aborted, hence the second look at own_error_.
        take_data();
        if (!own_error_.isEmpty()) {
            finish_failed(own_error_);
            return;
        }
        if (downloading())
            finish_download();
        else
            deliver_reply(Reply{true, status(), body_, {}});
    }

    // The destination is made anew, exclusively: whatever stood at its name goes first, and a link planted
    // there meanwhile makes the creation fail instead of being written through.
    bool create_destination() {
        file_.setFileName(setup_.dest_path);
        const QFileInfo existing(setup_.dest_path);
        // Links are tested before exists(), which follows them and would report a dangling link as
        // absent.
        if (existing.isSymLink() || existing.isShortcut() || existing.isJunction()) {
            fail(QStringLiteral("cannot write %1: a link stands at that name -- refusing to write through it")
                     .arg(setup_.dest_path));
            return false;
        }
        // Set before the old file is removed: from here on the path may have changed, so a later
        // failure reports it as touched even if no new byte was written.
        file_written_ = true;
        if (existing.exists() && !QFile::remove(setup_.dest_path)) {
            fail(QStringLiteral("cannot replace %1").arg(setup_.dest_path));
            return false;
        }
        // NewOnly makes the open fail if something has appeared at the path since the removal.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            fail(QStringLiteral("cannot write %1: %2").arg(setup_.dest_path, file_.errorString()));
            return false;
        }
        return true;
    }

    void finish_download() {
        DownloadResult result;
        result.status = status();
        if (!success_status()) {
            result.error = QStringLiteral("the server answered HTTP %1").arg(result.status);
            const QString reason = QString::fromUtf8(
                reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
            if (!reason.isEmpty())
                result.error += QStringLiteral(" (") + reason + u')';
            // The server's explanation travels with the error; it was gathered in body_ under the
            // in-memory limit.
            result.error_body = body_;
            deliver_download(std::move(result));
            return;
        }
        if (!file_.isOpen())
            take_download_data(); // an empty body still makes an (empty) file
        // Writes the last chunk, which is usually shorter than the rest and so was never written
        // by the read loop.
        write_pending();
        if (!own_error_.isEmpty()) {
            finish_failed(own_error_);
            return;
        }
        // Buffered data may fail to reach the disk only now, for instance when it is full, so
        // success is not reported before the flush.
        if (!file_.flush()) {
            finish_failed(QStringLiteral("cannot write %1: %2").arg(setup_.dest_path, file_.errorString()));
            return;
        }
        file_.close();
        result.file_written = true;
        result.bytes = bytes_;
        // A file that is too short stays on disk and is reported as written, but with an error and
        // without a hash.
        if (bytes_ < setup_.min_bytes) {
            result.error = QStringLiteral("the download is only %1 bytes long, expected at least %2")
                               .arg(bytes_)
                               .arg(setup_.min_bytes);
        } else {
            result.ok = true;
            result.sha256 = QString::fromLatin1(hash_.result().toHex());
        }
        deliver_download(std::move(result));
    }

    // Common end for failures, shaped to the kind of request. A partial download is closed but not
    // removed; file_written and bytes tell the caller what may be left at the path.
    void finish_failed(const QString& error) {
        if (downloading()) {
            if (file_.isOpen())
                file_.close();
            DownloadResult result;
            result.status = reply_ ? status() : 0;
            result.file_written = file_written_;
            result.bytes = bytes_;
            result.error = error;
            deliver_download(std::move(result));
        } else {
            deliver_reply(Reply{false, reply_ ? status() : 0, {}, error});
        }
    }

    // Moves the callback and the result into the queued call, which therefore does not depend on
    // this object still existing when it runs.
    void deliver_reply(Reply reply) {
        post([done = std::move(on_reply_), reply = std::move(reply)] { done(reply); });
    }
    void deliver_download(DownloadResult result) {
        post([done = std::move(on_download_), result = std::move(result)] { done(result); });
    }

    // Always queued: a callback may start the next exchange or delete its caller.
    void post(std::function<void()> call) {
        // If the context is already gone, or goes before the queued call runs, the result is
        // dropped without a call. The exchange is deleted either way.
        if (context_)
            QMetaObject::invokeMethod(context_.data(), std::move(call), Qt::QueuedConnection);
        deleteLater();
    }

    Setup setup_;
    QPointer<QObject> context_;
    std::function<void(Reply)> on_reply_;
    std::function<void(DownloadResult)> on_download_;
    // Null only when the address was refused before anything was sent.
    QNetworkReply* reply_ = nullptr;
    QTimer timer_;
    QTimer deadline_;
    // Empty means no failure so far; the data handlers do nothing more once it is set.
    QString own_error_;
    QByteArray body_;
    // Download only.
    QFile file_;
    bool file_written_ = false;
    QByteArray pending_;
    // Includes a chunk refused for size or failed in writing, so after such an error it can exceed
    // what the file holds.
    qint64 bytes_ = 0;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

} // namespace

HttpsClient::HttpsClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

HttpsClient::~HttpsClient() {
    // The exchanges live under the manager: they go first, answering no one.
    delete manager_;
}

void HttpsClient::get(const QUrl& url, RequestOptions options, QObject* context,
                      std::function<void(Reply)> done) {
    Exchange::Setup setup{.url = url,
                          .method = "GET",
                          .headers = std::move(options.headers),
                          .timeout = options.timeout,
                          .deadline = options.deadline,
                          .max_reply_bytes = options.max_reply_bytes,
                          .redirects = std::move(options.redirects)};
    new Exchange(manager_, std::move(setup), context, std::move(done), {});
}

void HttpsClient::post_json(const QUrl& url, QByteArray json, RequestOptions options, QObject* context,
                            std::function<void(Reply)> done) {
    Headers headers{{"Content-Type", "application/json"}};
    // The caller's headers come after the default, so a Content-Type among them replaces it.
    headers += options.headers;
    Exchange::Setup setup{.url = url,
                          .method = "POST",
                          .body = std::move(json),
                          .headers = std::move(headers),
                          .timeout = options.timeout,
                          .deadline = options.deadline,
                          .max_reply_bytes = options.max_reply_bytes,
                          .redirects = std::move(options.redirects)};
    new Exchange(manager_, std::move(setup), context, std::move(done), {});
}

void HttpsClient::download(const QUrl& url, const QString& dest_path, DownloadOptions options,
                           QObject* context, std::function<void(DownloadResult)> done) {
    // max_reply_bytes is not set from the options, so a download's error page is held to the
    // default limit.
    Exchange::Setup setup{.url = url,
                          .method = "GET",
                          .headers = std::move(options.headers),
                          .timeout = options.timeout,
                          .deadline = options.deadline,
                          .redirects = std::move(options.redirects),
                          .dest_path = dest_path.isNull() ? QStringLiteral("") : dest_path,
                          .min_bytes = options.min_bytes,
                          .max_bytes = options.max_bytes,
                          .progress = std::move(options.progress)};
    new Exchange(manager_, std::move(setup), context, {}, std::move(done));
}

std::optional<QString> SameOriginRedirects::redirect_request(const QUrl& new_url) const {
    // Compares with the fixed origin, not with the previous hop, so a chain of redirects cannot
    // drift away step by step.
    if (same_origin(new_url, origin_))
        return std::nullopt;
    return QStringLiteral("redirected away from %1 to another address (%2) -- refusing to follow it")
        .arg(origin_
                 .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                           QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
                 .toString(QUrl::FullyEncoded),
             new_url.toString(QUrl::FullyEncoded));
}

} // namespace zorodi::net
