/*
 * Supplies the blocking socket steps of the fake mail servers. Accepting a client publishes the
 * port or the error, releases the waiting constructor and then polls for a connection until told
 * to stop. The accepted descriptor becomes a TLS-capable socket, which the other functions
 * encrypt, read, flush and close. A failed or timed-out handshake, read or write comes back as
 * false.
 */
#include "tests/support/fake_server_socket.h"

#include <QFile>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

namespace fake_server {

namespace {

// Hands accepted descriptors to the conversation instead of making plain sockets.
class DescriptorServer : public QTcpServer {
public:
    // Gives the descriptor away once; -1 means there is none.
    qintptr take() { return std::exchange(descriptor_, -1); }

protected:
    void incomingConnection(qintptr descriptor) override {
        if (descriptor_ < 0)
            descriptor_ = descriptor;
    }

private:
    qintptr descriptor_ = -1;
};

} // namespace

std::unique_ptr<QSslSocket> accept_one_client(quint16 requested_port, quint16& port, QString& listen_error,
                                              QSemaphore& ready, QMutex& mutex, const bool& stop) {
    DescriptorServer server;
    if (!server.listen(QHostAddress::LocalHost, requested_port)) {
        listen_error = server.errorString();
        ready.release();
        return nullptr;
    }
    // Set before the release, because the thread waiting on the semaphore reads it right
    // afterwards.
    port = server.serverPort();
    ready.release();

    // Waits in slices so that a server no client ever reaches ends with its test. A client already
    // queued when the test stops waiting is still taken, so that "no connection was made" is proven.
    for (int waited = 0; waited < 30000; waited += 100) {
        bool stopping = false;
        {
            QMutexLocker lock(&mutex);
            stopping = stop;
        }
        // Up to 300 slices of 100 ms, about 30 seconds. Once stopping, a single check without
        // waiting is the last.
        if (server.waitForNewConnection(stopping ? 0 : 100) || stopping)
            break;
    }
    const qintptr descriptor = server.take();
    server.close();
    if (descriptor < 0)
        return nullptr;
    // Created on the calling thread, so the server's thread can do the blocking waits on it.
    auto socket = std::make_unique<QSslSocket>();
    if (!socket->setSocketDescriptor(descriptor))
        return nullptr;
    return socket;
}

void request_stop(QMutex& mutex, bool& stop) {
    QMutexLocker lock(&mutex);
    stop = true;
}

bool start_server_tls(QSslSocket& socket, const QString& certificate, const QString& key) {
    QFile cert_file(certificate), key_file(key);
    if (!cert_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly))
        return false;
    socket.setLocalCertificate(QSslCertificate(&cert_file, QSsl::Pem));
    socket.setPrivateKey(QSslKey(&key_file, QSsl::Ec, QSsl::Pem));
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.startServerEncryption();
    return socket.waitForEncrypted(WAIT_MS);
}

bool wait_written(QSslSocket& socket) {
    // Under TLS a plain byte can leave the first buffer while its encrypted form still waits in
    // the second, so both must be empty.
    while (socket.bytesToWrite() > 0 || socket.encryptedBytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(WAIT_MS))
            return false;
    }
    return true;
}

bool wait_for_line(QSslSocket& socket) {
    // Buffered data is checked before the connection state, so a full line sent just before the
    // client left is still read.
    while (!socket.canReadLine()) {
        if (socket.state() != QAbstractSocket::ConnectedState || !socket.waitForReadyRead(WAIT_MS))
            return false;
    }
    return true;
}

bool read_line(QSslSocket& socket, QByteArray& line) {
    if (!wait_for_line(socket))
        return false;
    line = socket.readLine();
    // The CR is removed separately, so a line ending in a bare LF is accepted too.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

void hang_up(QSslSocket& socket, int timeout_ms) {
    socket.disconnectFromHost();
    // The socket may be unconnected already, and then there is nothing to wait for.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(timeout_ms);
}

} // namespace fake_server
