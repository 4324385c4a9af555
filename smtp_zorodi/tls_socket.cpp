/*
 * Brings a QSslSocket up with blocking waits, either in the clear, with TLS from the first byte,
 * or by upgrading an open connection, and turns a failed wait into a Failure. An empty optional
 * means success. The reason is read back from the socket itself, from its handshake errors and its
 * last error, so it has to be collected before the socket is used again.
 */
#include "smtp_zorodi/tls_socket.h"

#include <QSslError>

namespace smtp_zorodi::tls_socket {

QString tls_failure_text(const QSslSocket& socket) {
    const QList<QSslError> errors = socket.sslHandshakeErrors();
    // Without listed errors the handshake broke for a reason other than the certificate, so the
    // socket's general error text is used.
    if (errors.isEmpty())
        return QStringLiteral("TLS handshake failed: ") + socket.errorString();
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    return QStringLiteral("TLS certificate verification failed: ") + texts.join(QStringLiteral("; "));
}

Failure from_socket(const QSslSocket& socket, int timeout_ms, const QString& waiting_for) {
    switch (socket.error()) {
    case QAbstractSocket::SocketTimeoutError:
        // The division drops the fraction: 1500 ms reads as "1 s".
        return {
            Failure::Kind::TimedOut,
            QStringLiteral("timed out after %1 s waiting for %2").arg(timeout_ms / 1000).arg(waiting_for)};
    case QAbstractSocket::RemoteHostClosedError:
        return {Failure::Kind::Network,
                QStringLiteral("connection closed by the server while waiting for %1").arg(waiting_for)};
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return {Failure::Kind::Tls, tls_failure_text(socket)};
    default:
        // UnknownSocketError is also what a socket reports before any error was set, so its text
        // would explain little; the lost connection says more.
        if (socket.state() != QAbstractSocket::ConnectedState &&
            socket.error() == QAbstractSocket::UnknownSocketError)
            return {Failure::Kind::Network,
                    QStringLiteral("connection closed while waiting for %1").arg(waiting_for)};
        return {Failure::Kind::Network, socket.errorString()};
    }
}

std::optional<Failure> connect_plain(QSslSocket& socket, const QString& host, quint16 port, int timeout_ms) {
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeout_ms))
        return from_socket(socket, timeout_ms, QStringLiteral("the connection"));
    return std::nullopt;
}

std::optional<Failure> connect_encrypted(QSslSocket& socket, const QString& host, quint16 port,
                                         int timeout_ms) {
    socket.connectToHostEncrypted(host, port);
    if (!socket.waitForEncrypted(timeout_ms)) {
        // Looked at before error(), so a refused certificate is reported as Tls whatever code the
        // socket ended with.
        if (!socket.sslHandshakeErrors().isEmpty())
            return Failure{Failure::Kind::Tls, tls_failure_text(socket)};
        return from_socket(socket, timeout_ms, QStringLiteral("the TLS connection"));
    }
    return std::nullopt;
}

std::optional<Failure> start_tls(QSslSocket& socket, bool buffered, int timeout_ms) {
    if (buffered || socket.bytesAvailable() > 0)
        return Failure{Failure::Kind::Protocol,
                       QStringLiteral("the server sent unexpected data before the TLS handshake began")};
    socket.startClientEncryption();
    if (!socket.waitForEncrypted(timeout_ms)) {
        if (!socket.sslHandshakeErrors().isEmpty())
            return Failure{Failure::Kind::Tls, tls_failure_text(socket)};
        // Only a timeout keeps its own kind here. A server that hangs up during this handshake
        // counts as Tls, while connect_encrypted reports it as Network.
        if (socket.error() == QAbstractSocket::SocketTimeoutError)
            return from_socket(socket, timeout_ms, QStringLiteral("the TLS handshake"));
        return Failure{Failure::Kind::Tls, QStringLiteral("TLS handshake failed: ") + socket.errorString()};
    }
    return std::nullopt;
}

} // namespace smtp_zorodi::tls_socket
