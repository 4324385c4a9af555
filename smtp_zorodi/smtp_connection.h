#pragma once

#include "smtp_zorodi/smtp_reply.h"
#include "smtp_zorodi/tls_socket.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>

namespace smtp_zorodi {

// One SMTP client connection on a QSslSocket driven in blocking mode on the calling thread: no event
// loop is needed, and every connect, read and write is bounded by the time-out.
class SmtpConnection {
public:
    // Why the last operation failed; a server reply is never a failure here.
    enum class Failure { None, Network, Tls, Protocol };

    SmtpConnection(const QSslConfiguration& tls, int timeout_ms);
    ~SmtpConnection();
    SmtpConnection(const SmtpConnection&) = delete;
    SmtpConnection& operator=(const SmtpConnection&) = delete;

    bool connect_plain(const QString& host, quint16 port);
    bool connect_encrypted(const QString& host, quint16 port);
    // The TLS handshake after the server's go-ahead to STARTTLS. Refuses when the server has already
    // sent more bytes: they were written in the clear and must never be read as protected replies.
    bool start_tls();

    bool read_reply(SmtpReply& reply);
    bool send_command(const QByteArray& line); // CRLF is appended
    bool send_raw(const QByteArray& bytes);

    // QUIT and close, at most once and never failing: used on every way out once connected.
    void quit();

    bool is_open() const;
    bool is_encrypted() const { return socket_.isEncrypted(); }
    Failure failure() const { return failure_; }
    const QString& error() const { return error_; }

    // A reply line longer than this is not SMTP (RFC 5321 allows 512 octets).
    static constexpr qsizetype MAX_LINE = 4096;
    // A reply with more text than this in all its lines is not SMTP either.
    static constexpr qsizetype MAX_REPLY = 64 * 1024;

private:
    bool read_line(QByteArray& line);
    bool fail(Failure kind, const QString& message);
    bool fail(const tls_socket::Failure& failure);
    bool fail_from_socket(const QString& waiting_for);
    bool flush();

    QSslSocket socket_;
    QByteArray buffer_;
    int timeout_ms_;
    bool quit_done_ = false;
    Failure failure_ = Failure::None;
    QString error_;
};

} // namespace smtp_zorodi
