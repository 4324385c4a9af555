#pragma once

#include "imap_zorodi/imap_response.h"
#include "smtp_zorodi/tls_socket.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>

namespace imap_zorodi {

// One IMAP client connection on a QSslSocket driven in blocking mode on the calling (worker) thread, as
// the SMTP side does it: every connect, read and write waits at most the time-out, and nothing a server
// sends can make it hold more than MAX_RESPONSE bytes of one response.
class ImapConnection {
public:
    // Why the last operation failed.
    enum class Failure { None, Network, TimedOut, Tls, Protocol };

    ImapConnection(const QSslConfiguration& tls, int timeout_ms);
    ~ImapConnection();
    ImapConnection(const ImapConnection&) = delete;
    ImapConnection& operator=(const ImapConnection&) = delete;

    bool connect_plain(const QString& host, quint16 port);
    bool connect_encrypted(const QString& host, quint16 port);
    // The handshake after the server's OK to STARTTLS; refused when the server already sent more, since
    // those bytes came in the clear.
    bool start_tls();

    // One whole response, its literals read in. The line itself may not exceed MAX_LINE bytes; one
    // literal MAX_LITERAL; everything together MAX_RESPONSE.
    bool read_response(RawResponse& response);
    bool send_line(const QByteArray& line); // CRLF is appended

    void close();
    bool is_open() const;
    bool is_encrypted() const { return socket_.isEncrypted(); }
    Failure failure() const { return failure_; }
    const QString& error() const { return error_; }
    // Bytes the server sent so far, for the benchmark's and the tests' view of the cost.
    qint64 bytes_read() const { return bytes_read_; }

    static constexpr qsizetype MAX_LINE = 1024 * 1024;
    static constexpr qsizetype MAX_LITERAL = 1024 * 1024;
    static constexpr qsizetype MAX_RESPONSE = 4 * 1024 * 1024;

private:
    bool fill(qsizetype wanted, const QString& waiting_for);
    bool fail(Failure kind, const QString& message);
    bool fail(const smtp_zorodi::tls_socket::Failure& failure);
    bool fail_from_socket(const QString& waiting_for);

    QSslSocket socket_;
    QByteArray buffer_;
    int timeout_ms_;
    Failure failure_ = Failure::None;
    QString error_;
    qint64 bytes_read_ = 0;
};

} // namespace imap_zorodi
