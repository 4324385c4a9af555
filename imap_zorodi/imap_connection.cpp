#include "imap_zorodi/imap_connection.h"

#include <QSslError>

namespace imap_zorodi {

namespace {

// What Qt may buffer under us; reads take from it in pieces.
constexpr qint64 SOCKET_BUFFER = 256 * 1024;

} // namespace

ImapConnection::ImapConnection(const QSslConfiguration& tls, int timeout_ms) : timeout_ms_(timeout_ms) {
    socket_.setSslConfiguration(tls);
    socket_.setReadBufferSize(SOCKET_BUFFER);
}

ImapConnection::~ImapConnection() {
    socket_.abort();
}

bool ImapConnection::is_open() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

bool ImapConnection::fail(Failure kind, const QString& message) {
    failure_ = kind;
    error_ = message;
    return false;
}

QString ImapConnection::tls_failure_text() const {
    const QList<QSslError> errors = socket_.sslHandshakeErrors();
    if (errors.isEmpty())
        return QStringLiteral("TLS handshake failed: ") + socket_.errorString();
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    return QStringLiteral("TLS certificate verification failed: ") + texts.join(QStringLiteral("; "));
}

bool ImapConnection::fail_from_socket(const QString& waiting_for) {
    switch (socket_.error()) {
    case QAbstractSocket::SocketTimeoutError:
        return fail(Failure::TimedOut, QStringLiteral("timed out after %1 s waiting for %2")
                                           .arg(timeout_ms_ / 1000)
                                           .arg(waiting_for));
    case QAbstractSocket::RemoteHostClosedError:
        return fail(Failure::Network,
                    QStringLiteral("connection closed by the server while waiting for %1").arg(waiting_for));
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return fail(Failure::Tls, tls_failure_text());
    default:
        if (socket_.state() != QAbstractSocket::ConnectedState &&
            socket_.error() == QAbstractSocket::UnknownSocketError)
            return fail(Failure::Network,
                        QStringLiteral("connection closed while waiting for %1").arg(waiting_for));
        return fail(Failure::Network, socket_.errorString());
    }
}

bool ImapConnection::connect_plain(const QString& host, quint16 port) {
    socket_.connectToHost(host, port);
    if (!socket_.waitForConnected(timeout_ms_))
        return fail_from_socket(QStringLiteral("the connection"));
    return true;
}

bool ImapConnection::connect_encrypted(const QString& host, quint16 port) {
    socket_.connectToHostEncrypted(host, port);
    if (!socket_.waitForEncrypted(timeout_ms_)) {
        if (!socket_.sslHandshakeErrors().isEmpty())
            return fail(Failure::Tls, tls_failure_text());
        return fail_from_socket(QStringLiteral("the TLS connection"));
    }
    return true;
}

bool ImapConnection::start_tls() {
    if (!buffer_.isEmpty() || socket_.bytesAvailable() > 0)
        return fail(Failure::Protocol,
                    QStringLiteral("the server sent unexpected data before the TLS handshake began"));
    socket_.startClientEncryption();
    if (!socket_.waitForEncrypted(timeout_ms_)) {
        if (!socket_.sslHandshakeErrors().isEmpty())
            return fail(Failure::Tls, tls_failure_text());
        if (socket_.error() == QAbstractSocket::SocketTimeoutError)
            return fail_from_socket(QStringLiteral("the TLS handshake"));
        return fail(Failure::Tls, QStringLiteral("TLS handshake failed: ") + socket_.errorString());
    }
    return true;
}

// Reads until the buffer holds `wanted` bytes or a line break beyond them, whichever the caller looks for.
bool ImapConnection::fill(qsizetype wanted, const QString& waiting_for) {
    if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(timeout_ms_))
        return fail_from_socket(waiting_for);
    const QByteArray got = socket_.read(qMax<qint64>(1, qMin<qint64>(wanted, SOCKET_BUFFER)));
    bytes_read_ += got.size();
    buffer_ += got;
    return true;
}

bool ImapConnection::read_response(RawResponse& response) {
    response = RawResponse{};
    qsizetype total = 0;
    const QString waiting = QStringLiteral("the server's response");
    for (;;) {
        // One line piece.
        qsizetype newline;
        qsizetype searched = 0;
        while ((newline = buffer_.indexOf('\n', searched)) < 0) {
            searched = buffer_.size();
            if (buffer_.size() > MAX_LINE || total + buffer_.size() > MAX_RESPONSE)
                return fail(Failure::Protocol,
                            QStringLiteral("the server sent a response line longer than %1 bytes").arg(MAX_LINE));
            if (!fill(MAX_LINE + 2 - buffer_.size(), waiting))
                return false;
        }
        QByteArray piece = buffer_.left(newline);
        buffer_.remove(0, newline + 1);
        if (piece.endsWith('\r'))
            piece.chop(1);
        if (piece.size() > MAX_LINE)
            return fail(Failure::Protocol,
                        QStringLiteral("the server sent a response line longer than %1 bytes").arg(MAX_LINE));
        total += piece.size();
        const std::optional<qint64> literal = announced_literal(piece);
        response.pieces.append(std::move(piece));
        if (!literal)
            return true;

        // Refused before a byte of it is read: the size alone says it is not something we asked for.
        if (*literal > MAX_LITERAL || total + *literal > MAX_RESPONSE)
            return fail(Failure::Protocol,
                        QStringLiteral("the server announced %1 bytes of data, more than %2 bytes are read")
                            .arg(*literal)
                            .arg(*literal > MAX_LITERAL ? MAX_LITERAL : MAX_RESPONSE));
        while (buffer_.size() < *literal) {
            if (!fill(*literal - buffer_.size(), waiting))
                return false;
        }
        response.literals.append(buffer_.left(*literal));
        buffer_.remove(0, *literal);
        total += *literal;
    }
}

bool ImapConnection::send_line(const QByteArray& line) {
    if (!is_open())
        return fail(Failure::Network, QStringLiteral("connection closed by the server"));
    const QByteArray bytes = line + "\r\n";
    if (socket_.write(bytes) != bytes.size())
        return fail_from_socket(QStringLiteral("the server to take the command"));
    while (socket_.bytesToWrite() > 0 || socket_.encryptedBytesToWrite() > 0) {
        if (!socket_.waitForBytesWritten(timeout_ms_))
            return fail_from_socket(QStringLiteral("the server to take the command"));
    }
    return true;
}

void ImapConnection::close() {
    if (socket_.state() == QAbstractSocket::UnconnectedState)
        return;
    socket_.disconnectFromHost();
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.waitForDisconnected(qMin(timeout_ms_, 2000));
    socket_.abort();
}

} // namespace imap_zorodi
