/*
 * Accepts TLS connections on a local port, gathers a socket's bytes until one request is complete,
 * records it and sends back the response scripted for its path. After the constructor has set up
 * certificate, key and port, everything runs from socket signals and timers, so an event loop has
 * to turn on the server's thread. Control passes from accept to read, then to answer, which asks
 * script_for what to send and may hand the body to trickle. Progress is kept in the socket's own
 * "buffer" and "answered" properties, so parallel connections don't mix.
 */
#include "tests/support/test_https_server.h"

#include "tests/support/test_ca.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

namespace {

QByteArray reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// An early return leaves port_ at 0, which makes listening() false, and puts the reason in error_.
// An empty certificate replaces both paths, so a key given without a certificate is ignored.
TestHttpsServer::TestHttpsServer(const QString& certificate, const QString& key, QObject* parent)
    : QObject(parent), server_(new QSslServer(this)) {
    QString cert_path = certificate;
    QString key_path = key;
    if (cert_path.isEmpty()) {
        TestCa* ca = TestCa::shared();
        if (!ca) {
            error_ = QStringLiteral("no test CA");
            return;
        }
        cert_path = ca->serverCertificate();
        key_path = ca->serverKey();
    }
    QFile key_file(key_path);
    if (!key_file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("cannot read ") + key_path;
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(QSslCertificate::fromPath(cert_path));
    // The key is parsed as PEM with the EC algorithm, so a certificate passed in has to come with
    // an elliptic-curve key.
    config.setPrivateKey(QSslKey(&key_file, QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_->setSslConfiguration(config);
    connect(server_, &QSslServer::pendingConnectionAvailable, this, &TestHttpsServer::accept);
    // Port 0 lets the system pick a free port, so several servers can run side by side; the real
    // number is known only after listen succeeds.
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        error_ = server_->errorString();
        return;
    }
    port_ = server_->serverPort();
}

TestHttpsServer::~TestHttpsServer() = default;

QUrl TestHttpsServer::url(const QString& path, const QString& host) const {
    return QUrl(QStringLiteral("https://%1:%2%3").arg(host).arg(port_).arg(path));
}

void TestHttpsServer::accept() {
    while (server_->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection());
        if (!socket)
            continue;
        ++connections_;
        // Ownership moves to this object, so a socket still open when the server is destroyed goes
        // with it; one that disconnects earlier deletes itself.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpsServer::read(QSslSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Headers may arrive in pieces, so nothing is parsed before the blank line. Once answered,
    // later bytes are buffered but start no second request.
    if (end < 0 || socket->property("answered").toBool())
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // For "POST /a HTTP/1.1" with "Content-Length: 5", end is 35 and the body starts at 39, so the
    // request waits for a later readyRead until 44 bytes are in. A missing header counts as 0.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - (end + 4) < length)
        return;
    request.body = buffer.mid(end + 4, length);
    socket->setProperty("answered", true);
    requests_.append(request);
    answer(socket, request);
}

// One byte now and the rest later, each byte its own write: never silent for long, never done.
void TestHttpsServer::trickle(QPointer<QSslSocket> socket, QByteArray rest, int interval_ms) {
    if (!socket)
        return;
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    socket->write(rest.left(1));
    // The body "abc" at 20 ms sends a at once, b after 20 and c after 40; the call at 60 finds
    // nothing left and closes.
    QTimer::singleShot(interval_ms, socket,
                       [socket, rest = rest.mid(1), interval_ms] { trickle(socket, rest, interval_ms); });
}

TestHttpsServer::Response TestHttpsServer::script_for(const QByteArray& path) {
    auto queued = queued_.find(path);
    // A used-up queue stays in the map as an empty deque, hence the second test. With one 503
    // queued and a standing 200, the first request gets 503 and later ones 200.
    if (queued != queued_.end() && !queued->second.empty()) {
        Response r = queued->second.front();
        queued->second.pop_front();
        return r;
    }
    auto standing = standing_.find(path);
    if (standing != standing_.end())
        return standing->second;
    return Response::json(404, R"({"error":"no such path"})");
}

void TestHttpsServer::answer(QSslSocket* socket, const Request& request) {
    const qsizetype query = request.path.indexOf('?');
    const Response response = script_for(query < 0 ? request.path : request.path.left(query));
    // The client may leave during a delay or pause and the socket then deletes itself, so the
    // delayed steps go through this pointer, which turns null.
    QPointer<QSslSocket> guard(socket);
    auto send = [guard, response] {
        if (!guard)
            return;
        if (response.drop) {
            guard->abort();
            return;
        }
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason_phrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        const qint64 length =
            response.announced_length >= 0 ? response.announced_length : response.body.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        if (response.trickle_ms > 0) {
            guard->write(head);
            trickle(guard, response.body, response.trickle_ms);
            return;
        }
        // A 5-byte body splits into 2 and 3 bytes. Unsplit, the first write carries the whole body
        // and rest() writes nothing more, only closes.
        const bool split = response.drop_mid_body || response.stall_mid_body_ms > 0;
        const qsizetype half = split ? response.body.size() / 2 : response.body.size();
        guard->write(head + response.body.left(half));
        if (response.drop_mid_body) {
            // abort() discards unsent data, so the first half is flushed and given 50 ms to leave
            // before the connection is cut.
            guard->flush();
            QTimer::singleShot(50, guard, [guard] {
                if (guard)
                    guard->abort();
            });
            return;
        }
        auto rest = [guard, body = response.body.mid(half)] {
            if (!guard)
                return;
            guard->write(body);
            guard->disconnectFromHost();
        };
        if (response.stall_mid_body_ms > 0)
            QTimer::singleShot(response.stall_mid_body_ms, guard, rest);
        else
            rest();
    };
    if (response.delay_ms > 0)
        QTimer::singleShot(response.delay_ms, socket, send);
    else
        send();
}
