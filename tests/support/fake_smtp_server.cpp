/*
 * Plays one scripted SMTP session on its own thread and records what the client sends. The
 * constructor returns once listening has succeeded or failed; the thread then takes one client and
 * a Session handles its commands in turn, with a scripted or default reply for each step. A false
 * result from a step ends the conversation. The record is changed and copied under a mutex, so a
 * test can look at it during the session or after finishing.
 */
#include "tests/support/fake_smtp_server.h"

#include "tests/support/fake_server_socket.h"

#include <QMutexLocker>

namespace {

using fake_server::WAIT_MS;

// Has no stop flag: once a client is served, the session ends by QUIT, a scripted close, a lost
// connection or a wait that runs out.
class Session {
public:
    Session(QSslSocket& socket, const FakeSmtpServer::Script& script, FakeSmtpServer::Record& record,
            QMutex& mutex)
        : socket_(socket), script_(script), record_(record), mutex_(mutex) {}

    void run() {
        if (script_.implicit_tls && !encrypt())
            return;
        // Comes after an implicit TLS handshake and before the greeting, so the client has a
        // connection but no 220 line yet.
        if (script_.hold_ms > 0)
            QThread::msleep(static_cast<unsigned long>(script_.hold_ms));
        if (!act(FakeSmtpServer::Step::Greeting, "220 fake.test ESMTP ready"))
            return;
        QByteArray line;
        while (read_line(line)) {
            note([&](auto& r) { r.commands << line; });
            const QByteArray verb = line.split(' ').value(0).toUpper();
            if (verb == "EHLO" || verb == "HELO") {
                // The EHLO repeated after STARTTLS is a step of its own, so a script can answer it
                // differently. With implicit TLS the socket is encrypted from the start, and the
                // EHLO counts as the plain Ehlo step.
                const bool again = socket_.isEncrypted() && !script_.implicit_tls;
                if (!act(again ? FakeSmtpServer::Step::EhloAfterTls : FakeSmtpServer::Step::Ehlo,
                         ehlo_reply()))
                    return;
            } else if (verb == "STARTTLS") {
                if (!starttls())
                    return;
            } else if (verb == "AUTH") {
                if (!auth(line))
                    return;
            } else if (verb == "MAIL") {
                // Brackets and parameters are kept: "MAIL FROM:<a> SIZE=10" is recorded as "<a>
                // SIZE=10".
                note([&](auto& r) { r.mail_from = line.mid(line.indexOf(':') + 1); });
                if (!act(FakeSmtpServer::Step::Mail, "250 2.1.0 Sender OK"))
                    return;
            } else if (verb == "RCPT") {
                QByteArray address = line.mid(line.indexOf(':') + 1).trimmed();
                // Here only the part inside the brackets is kept: "<a> NOTIFY=NEVER" becomes "a".
                // It is recorded before the reply, so refused recipients are listed as well.
                if (address.startsWith('<') && address.contains('>'))
                    address = address.mid(1, address.indexOf('>') - 1);
                note([&](auto& r) { r.rcpt_to << address; });
                if (!act(FakeSmtpServer::Step::Rcpt, "250 2.1.5 Recipient OK"))
                    return;
            } else if (verb == "DATA") {
                if (!data())
                    return;
            } else if (verb == "QUIT") {
                note([](auto& r) { r.quit_received = true; });
                act(FakeSmtpServer::Step::Quit, "221 2.0.0 Bye");
                return;
            } else if (verb == "RSET" || verb == "NOOP") {
                if (!send("250 OK"))
                    return;
            } else if (!send("500 5.5.2 Command not recognized")) {
                return;
            }
        }
    }

private:
    template <typename F> void note(F&& change) {
        QMutexLocker lock(&mutex_);
        change(record_);
    }

    // Every line but the last gets "250-", and the last "250 ", which tells the client that the
    // reply is complete. STARTTLS is left out once the socket is encrypted.
    QByteArray ehlo_reply() const {
        QByteArrayList lines{"fake.test greets you"};
        lines += script_.extra_extensions;
        if (script_.offer_starttls && !socket_.isEncrypted())
            lines << "STARTTLS";
        if (!script_.auth_mechanisms.isEmpty())
            lines << "AUTH " + script_.auth_mechanisms;
        QByteArray out;
        for (qsizetype i = 0; i < lines.size(); ++i)
            out += "250" + QByteArray(i + 1 == lines.size() ? " " : "-") + lines[i] + "\r\n";
        return out;
    }

    bool send(QByteArray bytes) {
        if (!bytes.endsWith("\r\n"))
            bytes += "\r\n";
        // With a segment size of 3, the 8 bytes of "250 OK" and its CRLF go out as 3, 3 and 2.
        // Zero or less sends everything in one piece.
        const int size = script_.segment_size > 0 ? script_.segment_size : int(bytes.size());
        for (qsizetype pos = 0; pos < bytes.size(); pos += size) {
            socket_.write(bytes.mid(pos, size));
            socket_.flush();
            if (!fake_server::wait_written(socket_))
                return false;
            if (script_.segment_size > 0)
                QThread::usleep(500); // lets each piece leave as its own TCP segment
        }
        return true;
    }

    // The scripted action for a step, or the default reply; false when the conversation ends here.
    bool act(FakeSmtpServer::Step step, const QByteArray& default_reply) {
        // A scripted action replaces the default entirely: an empty reply sends nothing, and
        // without close the conversation simply goes on to the next command.
        const auto it = script_.actions.find(step);
        const FakeSmtpServer::Action action =
            it != script_.actions.end() ? it->second : FakeSmtpServer::Action{default_reply, false};
        if (!action.reply.isEmpty() && !send(action.reply))
            return false;
        if (action.close) {
            fake_server::hang_up(socket_, WAIT_MS);
            return false;
        }
        return true;
    }

    bool read_line(QByteArray& line) { return fake_server::read_line(socket_, line); }

    bool encrypt() {
        if (!fake_server::start_server_tls(socket_, script_.certificate, script_.key))
            return false;
        note([](auto& r) { r.tls_established = true; });
        return true;
    }

    bool starttls() {
        const auto it = script_.actions.find(FakeSmtpServer::Step::StartTls);
        // A scripted reply stands in for the whole step: no handshake follows, and unless the
        // action closes, the session continues in plain text.
        if (it != script_.actions.end())
            return act(FakeSmtpServer::Step::StartTls, {});
        // The injected text goes out in the same send as the 220 line, unencrypted and before the
        // handshake starts.
        if (!send("220 2.0.0 Ready to start TLS" + (script_.injected_after_starttls.isEmpty()
                                                        ? QByteArray()
                                                        : "\r\n" + script_.injected_after_starttls)))
            return false;
        return encrypt();
    }

    bool auth(const QByteArray& line) {
        const QByteArrayList parts = line.split(' ');
        const QByteArray mechanism = parts.value(1).toUpper();
        note([&](auto& r) { r.auth_mechanism = mechanism; });
        QByteArray user, password;
        QByteArray answer;
        // One round of the exchange: sends a 334 line and leaves the client's reply in answer,
        // which the next round overwrites, so callers must use it first.
        auto challenge = [&](const QByteArray& prompt) {
            if (!send("334 " + prompt) || !read_line(answer))
                return false;
            note([&](auto& r) { r.commands << answer; });
            return true;
        };
        if (mechanism == "PLAIN") {
            // The token may come with the command; otherwise an empty challenge fetches it.
            QByteArray token = parts.value(2);
            if (token.isEmpty()) {
                if (!challenge({}))
                    return false;
                token = answer;
            }
            const QByteArrayList fields = QByteArray::fromBase64(token).split('\0');
            user = fields.value(1);
            password = fields.value(2);
        } else if (mechanism == "LOGIN") {
            // LOGIN takes two rounds: the first answer is the user, the second the password, each
            // in Base64.
            if (!challenge("VXNlcm5hbWU6"))
                return false;
            user = QByteArray::fromBase64(answer);
            if (!challenge("UGFzc3dvcmQ6"))
                return false;
            password = QByteArray::fromBase64(answer);
        } else {
            // An unknown mechanism leaves the recorded credentials untouched and skips the Auth
            // step; the client may try again.
            return send("504 5.5.4 Unrecognized authentication type");
        }
        // Recorded before the reply, so a test sees the credentials even when the script refuses
        // them.
        note([&](auto& r) {
            r.auth_user = user;
            r.auth_password = password;
            r.auth_over_tls = socket_.isEncrypted();
        });
        return act(FakeSmtpServer::Step::Auth, "235 2.7.0 Authentication successful");
    }

    bool data() {
        if (!act(FakeSmtpServer::Step::Data, "354 End data with <CR><LF>.<CR><LF>"))
            return false;
        const auto it = script_.actions.find(FakeSmtpServer::Step::Data);
        // Without a 354 the client has not been invited to send a message, so the next line is
        // read as a command.
        if (it != script_.actions.end() && !it->second.reply.startsWith("354"))
            return true;
        QByteArray content;
        QByteArray raw;
        for (;;) {
            if (!fake_server::wait_for_line(socket_))
                return false;
            // Read raw instead of through read_line(), so that the message keeps its line endings.
            raw = socket_.readLine();
            if (raw == ".\r\n")
                break;
            // Undoes dot-stuffing: a line sent as "..a" is stored as ".a". Only a dot followed
            // directly by CRLF ends the message.
            content += raw.startsWith('.') ? raw.mid(1) : raw;
        }
        // Stored only once the end marker is in, so a message cut off halfway leaves data_complete
        // as it was. A later message in the session replaces the earlier text.
        note([&](auto& r) {
            r.data = content;
            r.data_complete = true;
        });
        return act(FakeSmtpServer::Step::Content, "250 2.0.0 Ok: queued as 4711");
    }

    QSslSocket& socket_;
    const FakeSmtpServer::Script& script_;
    FakeSmtpServer::Record& record_;
    QMutex& mutex_;
};

} // namespace

FakeSmtpServer::FakeSmtpServer(Script script, quint16 port)
    : script_(std::move(script)), requested_port_(port) {
    start();
    // Without this wait, a test could read the port or the listen error before the thread has set
    // it.
    ready_.acquire();
}

FakeSmtpServer::~FakeSmtpServer() {
    fake_server::request_stop(mutex_, stop_);
    wait();
}

FakeSmtpServer::Record FakeSmtpServer::snapshot() {
    QMutexLocker lock(&mutex_);
    return record_;
}

FakeSmtpServer::Record FakeSmtpServer::finish(int timeout_ms) {
    // A client that came is being served already; one that never came is not waited for.
    fake_server::request_stop(mutex_, stop_);
    wait(QDeadlineTimer(timeout_ms));
    QMutexLocker lock(&mutex_);
    return record_;
}

void FakeSmtpServer::run() {
    const auto socket =
        fake_server::accept_one_client(requested_port_, port_, listen_error_, ready_, mutex_, stop_);
    if (!socket)
        return;
    // Turns off the joining of small writes, which would otherwise merge the pieces made for
    // segment_size.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    {
        QMutexLocker lock(&mutex_);
        record_.connected = true;
    }
    Session(*socket, script_, record_, mutex_).run();
    // Covers the endings where the session returned without closing, such as QUIT.
    fake_server::hang_up(*socket, 2000);
}
