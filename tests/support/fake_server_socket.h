#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSemaphore>
#include <QSslSocket>
#include <QString>

#include <memory>

// The socket side the fake mail servers share: one client on the loopback, served from the server's
// own thread with blocking waits.
namespace fake_server {

constexpr int WAIT_MS = 15000;

// Listens on the loopback (`requested_port` 0: any free port), sets `port` or `listen_error` and
// releases `ready`, then waits for one client. Nullptr when listening failed or no client came.
std::unique_ptr<QSslSocket> accept_one_client(quint16 requested_port, quint16& port, QString& listen_error,
                                              QSemaphore& ready, QMutex& mutex, const bool& stop);

void request_stop(QMutex& mutex, bool& stop);

// The server's half of the TLS handshake with the PEM certificate and EC key in these files.
bool start_server_tls(QSslSocket& socket, const QString& certificate, const QString& key);

// Waits until everything written has left.
bool wait_written(QSslSocket& socket);
// Until a whole line is in; false when the client went away or stayed silent.
bool wait_for_line(QSslSocket& socket);
// One line without its CR LF.
bool read_line(QSslSocket& socket, QByteArray& line);
void hang_up(QSslSocket& socket, int timeout_ms);

} // namespace fake_server
