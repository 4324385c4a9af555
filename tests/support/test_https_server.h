#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <map>

class QSslServer;
class QSslSocket;

// A scripted HTTPS/1.1 server on 127.0.0.1 with a certificate of the test CA, served from the thread it
// is made on (so the test's own event loop, QTRY_* or QSignalSpy::wait, runs it). Each path answers
// with its script; a path without one answers 404. Every connection carries one request and closes.
class TestHttpsServer final : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        int delay_ms = 0;             // before anything is sent
        int stall_mid_body_ms = 0;    // > 0: the headers and half the body, then this pause, then the rest
        bool drop = false;            // close the connection without an answer
        bool drop_mid_body = false;   // the headers and half the body, then close
        int trickle_ms = 0;           // > 0: the headers, then the body one byte at a time, this far apart
        qint64 announced_length = -1; // >= 0: the Content-Length sent instead of the body's own

        static Response json(int status, const QByteArray& body) { return Response{status, body}; }
        static Response text(int status, const QByteArray& body) {
            return Response{status, body, {{"Content-Type", "text/html"}}};
        }
        // A redirect to location, absolute or relative to the request.
        static Response redirect(const QByteArray& location, int status = 302) {
            return Response{status, {}, {{"Location", location}}};
        }
        static Response sized(qint64 bytes, char fill = 'x') {
            return Response{200, QByteArray(bytes, fill), {{"Content-Type", "application/octet-stream"}}};
        }
        static Response dropped() {
            Response r;
            r.drop = true;
            return r;
        }
    };

    struct Request {
        QByteArray method;
        QByteArray path;                      // with the query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // certificate and key: PEM paths; empty: the test CA's certificate for 127.0.0.1 and localhost.
    explicit TestHttpsServer(const QString& certificate = {}, const QString& key = {},
                             QObject* parent = nullptr);
    ~TestHttpsServer() override;

    bool listening() const { return port_ != 0; }
    const QString& error() const { return error_; }
    quint16 port() const { return port_; }
    // https://host:port followed by path; host 127.0.0.1 or localhost (both in the certificate).
    QUrl url(const QString& path = {}, const QString& host = QStringLiteral("127.0.0.1")) const;

    // Every request for path (without the query) gets response, once the queued ones are used up.
    void on(const QByteArray& path, const Response& response) { standing_[path] = response; }
    // The next request for path gets response; queued responses go first, in order.
    void queue(const QByteArray& path, const Response& response) { queued_[path].push_back(response); }

    const QList<Request>& requests() const { return requests_; }
    int connections() const { return connections_; }

private:
    void accept();
    void read(QSslSocket* socket);
    void answer(QSslSocket* socket, const Request& request);
    Response script_for(const QByteArray& path);
    static void trickle(QPointer<QSslSocket> socket, QByteArray rest, int interval_ms);

    QSslServer* server_;
    quint16 port_ = 0;
    QString error_;
    std::map<QByteArray, Response> standing_;
    std::map<QByteArray, std::deque<Response>> queued_;
    QList<Request> requests_;
    int connections_ = 0;
};
