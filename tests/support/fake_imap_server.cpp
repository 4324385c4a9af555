/*
 * Plays one scripted IMAP session on its own thread. The constructor waits until the port is
 * known; the thread then takes one client and a Session reads each line, records it and answers
 * from the script or with a default. The record and the stop flag are shared with the test's
 * thread under one mutex. Finishing sets the flag, waits for the thread and copies the record.
 */
#include "tests/support/fake_imap_server.h"

#include "tests/support/fake_server_socket.h"

#include <QMutexLocker>

namespace {

using fake_server::WAIT_MS;

// Owns nothing: the references point into the server object, which outlives the session because
// its destructor waits for the thread.
class Session {
public:
    Session(QSslSocket& socket, const FakeImapServer::Script& script, FakeImapServer::Record& record,
            QMutex& mutex, const bool& stop)
        : socket_(socket), script_(script), record_(record), mutex_(mutex), stop_(stop) {}

    void run() {
        if (script_.implicit_tls && !encrypt())
            return;
        if (script_.silent_greeting) {
            hold();
            return;
        }
        if (!send(script_.greeting))
            return;
        QByteArray line;
        while (read_line(line)) {
            const qsizetype blank = line.indexOf(' ');
            const QByteArray tag = line.left(blank);
            const QByteArray rest = blank < 0 ? QByteArray() : line.mid(blank + 1);
            note([&](auto& r) {
                r.commands << rest;
                r.lines << line;
            });
            QByteArray name = rest.left(rest.indexOf(' ') < 0 ? rest.size() : rest.indexOf(' ')).toUpper();
            // UID commands are named by two words: in "a1 UID FETCH 5" the rest is "UID FETCH 5",
            // the first blank from position 4 is at 9, and the name becomes "UID FETCH".
            if (name == "UID")
                name = rest.left(rest.indexOf(' ', 4) < 0 ? rest.size() : rest.indexOf(' ', 4)).toUpper();
            if (!answer(tag, name, rest))
                return;
        }
    }

private:
    template <typename F> void note(F&& change) {
        QMutexLocker lock(&mutex_);
        change(record_);
    }

    // Keeps the line open without answering. What the client sends is thrown away unrecorded, and
    // the stop flag is looked at about every 100 ms, so a silent session still ends when the test
    // does.
    void hold() {
        for (;;) {
            {
                QMutexLocker lock(&mutex_);
                if (stop_)
                    return;
            }
            socket_.waitForReadyRead(100);
            socket_.readAll();
            if (socket_.state() != QAbstractSocket::ConnectedState)
                return;
        }
    }

    bool send(QByteArray bytes) {
        if (!bytes.endsWith("\r\n"))
            bytes += "\r\n";
        socket_.write(bytes);
        return fake_server::wait_written(socket_);
    }

    bool read_line(QByteArray& line) { return fake_server::read_line(socket_, line); }

    bool encrypt() {
        if (!fake_server::start_server_tls(socket_, script_.certificate, script_.key))
            return false;
        note([](auto& r) { r.tls_established = true; });
        return true;
    }

    QByteArray default_reply(const QByteArray& name, const QByteArray& rest) {
        if (name == "CAPABILITY")
            return "* CAPABILITY " + script_.capabilities + "\r\n{tag} OK done";
        if (name == "LOGIN") {
            // Splits at blanks only, so quotes around an argument stay in the recorded value.
            const QList<QByteArray> args = rest.mid(6).split(' ');
            note([&](auto& r) {
                r.auth_user = args.value(0);
                r.auth_password = args.value(1);
                r.auth_over_tls = socket_.isEncrypted();
            });
            return "{tag} OK [CAPABILITY " + script_.capabilities + "] Logged in";
        }
        if (name == "LIST")
            return "* LIST (\\HasNoChildren) \".\" INBOX\r\n* LIST (\\HasNoChildren \\Junk) \".\" Junk\r\n{tag} "
                   "OK done";
        if (name == "EXAMINE")
            return "* 0 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 1] ok\r\n{tag} OK [READ-ONLY] done";
        if (name == "UID SEARCH")
            return "* SEARCH\r\n{tag} OK done";
        if (name == "UID FETCH")
            return "{tag} OK done";
        if (name == "LOGOUT")
            return "* BYE bye\r\n{tag} OK done";
        return "{tag} BAD unknown command";
    }

    bool answer(const QByteArray& tag, const QByteArray& name, const QByteArray& rest) {
        if (name == "AUTHENTICATE") {
            // "AUTHENTICATE PLAIN token" carries the token as its third word; without one, an
            // empty "+ " challenge asks for it and the next line is the token.
            QByteArray token = rest.split(' ').value(2);
            if (token.isEmpty()) {
                if (!send("+ ") || !read_line(token))
                    return false;
                note([&](auto& r) { r.commands << token; });
            }
            // PLAIN decodes to identity, NUL, user, NUL, password, hence fields 1 and 2.
            const QList<QByteArray> fields = QByteArray::fromBase64(token).split('\0');
            note([&](auto& r) {
                r.auth_user = fields.value(1);
                r.auth_password = fields.value(2);
                r.auth_over_tls = socket_.isEncrypted();
            });
        }
        // A scripted action comes before the defaults, but the credentials are already recorded,
        // even for a login the script refuses. A scripted STARTTLS only sends its reply; the
        // default one sends OK in plain text and then starts the handshake.
        const auto it = script_.actions.find(name);
        FakeImapServer::Action action;
        if (it != script_.actions.end())
            action = it->second;
        else if (name == "STARTTLS")
            return send(tag + " OK Begin TLS") && encrypt();
        else if (name == "AUTHENTICATE")
            action.reply = "{tag} OK [CAPABILITY " + script_.capabilities + "] Logged in";
        else
            action.reply = default_reply(name, rest);
        if (action.silent) {
            hold();
            return false;
        }
        if (!action.reply.isEmpty() && !send(QByteArray(action.reply).replace("{tag}", tag)))
            return false;
        // LOGOUT ends the connection even when its reply is scripted.
        if (action.close || name == "LOGOUT") {
            fake_server::hang_up(socket_, WAIT_MS);
            return false;
        }
        return true;
    }

    QSslSocket& socket_;
    const FakeImapServer::Script& script_;
    FakeImapServer::Record& record_;
    QMutex& mutex_;
    const bool& stop_;
};

} // namespace

FakeImapServer::FakeImapServer(Script script) : script_(std::move(script)) {
    start();
    // Released once listening has succeeded or failed, so port() is settled when the constructor
    // returns.
    ready_.acquire();
}

FakeImapServer::~FakeImapServer() {
    fake_server::request_stop(mutex_, stop_);
    // The thread works on the members, so they must not go before it has ended.
    wait();
}

// The stop request ends the wait for a client and a silent hold, not a running exchange. If the
// timeout passes first, the record holds what was seen so far.
FakeImapServer::Record FakeImapServer::finish(int timeout_ms) {
    fake_server::request_stop(mutex_, stop_);
    wait(QDeadlineTimer(timeout_ms));
    QMutexLocker lock(&mutex_);
    return record_;
}

void FakeImapServer::run() {
    QString listen_error;
    const auto socket = fake_server::accept_one_client(0, port_, listen_error, ready_, mutex_, stop_);
    if (!socket)
        return;
    {
        QMutexLocker lock(&mutex_);
        record_.connected = true;
    }
    Session(*socket, script_, record_, mutex_, stop_).run();
    fake_server::hang_up(*socket, 2000);
}
