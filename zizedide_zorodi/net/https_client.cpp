#include "zizedide_zorodi/net/https_client.h"

#include <QCryptographicHash>
#include <QFile>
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
    const int code = int(error);
    return (code >= 201 && code <= 299) || code == int(QNetworkReply::ProtocolInvalidOperationError) ||
           (code >= 401 && code <= 499);
}

QString seconds_text(std::chrono::milliseconds timeout) {
    const qint64 ms = timeout.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0, 'g', 3);
}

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
        std::chrono::milliseconds timeout{};
        qint64 max_reply_bytes = MAX_JSON_REPLY_BYTES;
        std::shared_ptr<const RestrictedRedirectHandler> redirects{};
        // Download only.
        QString dest_path{};
        qint64 min_bytes = 0;
        qint64 max_bytes = 0;
    };

    Exchange(QNetworkAccessManager* manager, int& pending, Setup setup, QPointer<QObject> context,
             std::function<void(Reply)> on_reply, std::function<void(DownloadResult)> on_download)
        : QObject(manager), pending_count_(pending), setup_(std::move(setup)), context_(std::move(context)),
          on_reply_(std::move(on_reply)), on_download_(std::move(on_download)) {
        ++pending_count_;
        timer_.setSingleShot(true);
        timer_.setInterval(setup_.timeout);
        connect(&timer_, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("timed out: no answer from %1 within %2 seconds")
                     .arg(setup_.url.host(), seconds_text(setup_.timeout)));
        });
        if (!is_https(setup_.url)) {
            // Nothing was sent; still answer later, never from inside the call.
            own_error_ = QStringLiteral("refusing to connect to %1: only https:// addresses are used")
                             .arg(setup_.url.toDisplayString());
            QMetaObject::invokeMethod(
                this, [this] { finish_failed(own_error_); }, Qt::QueuedConnection);
            return;
        }
        start(manager);
    }

    ~Exchange() override {
        --pending_count_;
        if (reply_) {
            // A client torn down mid-exchange answers no one.
            disconnect(reply_, nullptr, this, nullptr);
            delete reply_;
        }
    }

private:
    bool downloading() const { return !setup_.dest_path.isNull(); }

    void start(QNetworkAccessManager* manager) {
        QNetworkRequest request(setup_.url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        // The process's default configuration carries the system trust store (and whatever CA the
        // process added to it); verification of the peer and its host name is never relaxed.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
        for (const auto& [name, value] : setup_.headers)
            request.setRawHeader(name, value);

        reply_ = setup_.method == "POST" ? manager->post(request, setup_.body) : manager->get(request);
        reply_->setParent(this);
        if (downloading())
            reply_->setReadBufferSize(DOWNLOAD_CHUNK_BYTES);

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
    }

    int status() const {
        const QVariant v = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return v.isValid() ? v.toInt() : 0;
    }
    bool success_status() const { return status() >= 200 && status() <= 299; }
    bool redirect_status() const { return status() >= 300 && status() <= 399; }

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
        if (setup_.redirects) {
            if (std::optional<QString> refusal = setup_.redirects->redirect_request(target)) {
                fail(*refusal);
                return;
            }
        }
        // A redirect's body (if any) belongs to the reply that was left.
        body_.clear();
        emit reply_->redirectAllowed();
    }

    void check_announced_length() {
        if (redirect_status())
            return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return;
        const qint64 announced = length.toLongLong();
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

    void take_data() {
        if (!own_error_.isEmpty())
            return;
        if (redirect_status()) {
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
        if (!file_.isOpen()) {
            file_.setFileName(setup_.dest_path);
            file_written_ = true;
            if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                fail(QStringLiteral("cannot write %1: %2").arg(setup_.dest_path, file_.errorString()));
                return;
            }
        }
        while (reply_->bytesAvailable() > 0 && own_error_.isEmpty()) {
            pending_ += reply_->read(DOWNLOAD_CHUNK_BYTES - pending_.size());
            if (pending_.size() >= DOWNLOAD_CHUNK_BYTES)
                write_pending();
        }
    }

    void write_pending() {
        if (pending_.isEmpty())
            return;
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
    }

    void on_finished() {
        timer_.stop();
        if (!own_error_.isEmpty()) {
            finish_failed(own_error_);
            return;
        }
        const QNetworkReply::NetworkError error = reply_->error();
        if (error != QNetworkReply::NoError && !(status() > 0 && is_status_error(error))) {
            finish_failed(reply_->errorString());
            return;
        }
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

    void finish_download() {
        DownloadResult result;
        result.status = status();
        if (!success_status()) {
            result.error = QStringLiteral("the server answered HTTP %1").arg(result.status);
            const QString reason = QString::fromUtf8(
                reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
            if (!reason.isEmpty())
                result.error += QStringLiteral(" (") + reason + u')';
            result.error_body = body_;
            deliver_download(std::move(result));
            return;
        }
        if (!file_.isOpen())
            take_download_data(); // an empty body still makes an (empty) file
        write_pending();
        if (!own_error_.isEmpty()) {
            finish_failed(own_error_);
            return;
        }
        if (!file_.flush()) {
            finish_failed(QStringLiteral("cannot write %1: %2").arg(setup_.dest_path, file_.errorString()));
            return;
        }
        file_.close();
        result.file_written = true;
        result.bytes = bytes_;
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

    void deliver_reply(Reply reply) {
        post([done = std::move(on_reply_), reply = std::move(reply)] { done(reply); });
    }
    void deliver_download(DownloadResult result) {
        post([done = std::move(on_download_), result = std::move(result)] { done(result); });
    }

    // Always queued: a callback may start the next exchange or delete its caller.
    void post(std::function<void()> call) {
        if (context_)
            QMetaObject::invokeMethod(context_.data(), std::move(call), Qt::QueuedConnection);
        deleteLater();
    }

    int& pending_count_;
    Setup setup_;
    QPointer<QObject> context_;
    std::function<void(Reply)> on_reply_;
    std::function<void(DownloadResult)> on_download_;
    QNetworkReply* reply_ = nullptr;
    QTimer timer_;
    QString own_error_;
    QByteArray body_;
    // Download only.
    QFile file_;
    bool file_written_ = false;
    QByteArray pending_;
    qint64 bytes_ = 0;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

} // namespace

HttpsClient::HttpsClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

HttpsClient::~HttpsClient() {
    // The exchanges count themselves down as they go, so they go before the count does.
    delete manager_;
}

void HttpsClient::get(const QUrl& url, RequestOptions options, QObject* context,
                      std::function<void(Reply)> done) {
    Exchange::Setup setup{.url = url,
                          .method = "GET",
                          .headers = std::move(options.headers),
                          .timeout = options.timeout,
                          .max_reply_bytes = options.max_reply_bytes,
                          .redirects = std::move(options.redirects)};
    new Exchange(manager_, pending_, std::move(setup), context, std::move(done), {});
}

void HttpsClient::post_json(const QUrl& url, QByteArray json, RequestOptions options, QObject* context,
                            std::function<void(Reply)> done) {
    Headers headers{{"Content-Type", "application/json"}};
    headers += options.headers;
    Exchange::Setup setup{.url = url,
                          .method = "POST",
                          .body = std::move(json),
                          .headers = std::move(headers),
                          .timeout = options.timeout,
                          .max_reply_bytes = options.max_reply_bytes,
                          .redirects = std::move(options.redirects)};
    new Exchange(manager_, pending_, std::move(setup), context, std::move(done), {});
}

void HttpsClient::download(const QUrl& url, const QString& dest_path, DownloadOptions options,
                           QObject* context, std::function<void(DownloadResult)> done) {
    Exchange::Setup setup{.url = url,
                          .method = "GET",
                          .headers = std::move(options.headers),
                          .timeout = options.timeout,
                          .redirects = std::move(options.redirects),
                          .dest_path = dest_path.isNull() ? QStringLiteral("") : dest_path,
                          .min_bytes = options.min_bytes,
                          .max_bytes = options.max_bytes};
    new Exchange(manager_, pending_, std::move(setup), context, {}, std::move(done));
}

int HttpsClient::pending() const {
    return pending_;
}

} // namespace zorodi::net
