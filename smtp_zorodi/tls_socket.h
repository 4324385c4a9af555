#pragma once

#include <QSslSocket>
#include <QString>

#include <optional>

// The blocking waits on a QSslSocket that both mail clients make, and the words they fail with, so the
// SMTP and the IMAP side report a refused certificate or a silent server alike.
namespace smtp_zorodi::tls_socket {

struct Failure {
    // A connection kind may fold TimedOut into its own network failure.
    enum class Kind { Network, TimedOut, Tls, Protocol };
    Kind kind;
    QString message;
};

// Why the last wait on `socket` failed; `waiting_for` names what it waited for.
Failure from_socket(const QSslSocket& socket, int timeout_ms, const QString& waiting_for);
QString tls_failure_text(const QSslSocket& socket);

std::optional<Failure> connect_plain(QSslSocket& socket, const QString& host, quint16 port, int timeout_ms);
std::optional<Failure> connect_encrypted(QSslSocket& socket, const QString& host, quint16 port,
                                         int timeout_ms);
// The handshake after the server's go-ahead to STARTTLS. Refused when the server already sent more
// (`buffered`: bytes the caller read but did not use, or any the socket holds): they came in the clear.
std::optional<Failure> start_tls(QSslSocket& socket, bool buffered, int timeout_ms);

} // namespace smtp_zorodi::tls_socket
