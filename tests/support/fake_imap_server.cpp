#include "tests/support/fake_imap_server.h"

#include <QFile>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

namespace {

constexpr int WAIT_MS = 15000;

class DescriptorServer : public QTcpServer {
public:
    qintptr take() { return std::exchange(descriptor_, -1); }

protected:
    void incomingConnection(qintptr descriptor) override {
        if (descriptor_ < 0)
            descriptor_ = descriptor;
    }

private:
    qintptr descriptor_ = -1;
};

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
        while (socket_.bytesToWrite() > 0 || socket_.encryptedBytesToWrite() > 0) {
            if (!socket_.waitForBytesWritten(WAIT_MS))
                return false;
        }
        return true;
    }

    bool read_line(QByteArray& line) {
        while (!socket_.canReadLine()) {
            if (socket_.state() != QAbstractSocket::ConnectedState || !socket_.waitForReadyRead(WAIT_MS))
                return false;
        }
        line = socket_.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        return true;
    }

    bool encrypt() {
        QFile cert(script_.certificate), key(script_.key);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        socket_.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
        socket_.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        socket_.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket_.startServerEncryption();
        if (!socket_.waitForEncrypted(WAIT_MS))
            return false;
        note([](auto& r) { r.tls_established = true; });
        return true;
    }

    QByteArray default_reply(const QByteArray& name, const QByteArray& rest) {
        if (name == "CAPABILITY")
            return "* CAPABILITY " + script_.capabilities + "\r\n{tag} OK done";
        if (name == "LOGIN") {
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
            QByteArray token = rest.split(' ').value(2);
            if (token.isEmpty()) {
                if (!send("+ ") || !read_line(token))
                    return false;
                note([&](auto& r) { r.commands << token; });
            }
            const QList<QByteArray> fields = QByteArray::fromBase64(token).split('\0');
            note([&](auto& r) {
                r.auth_user = fields.value(1);
                r.auth_password = fields.value(2);
                r.auth_over_tls = socket_.isEncrypted();
            });
        }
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
        if (action.close || name == "LOGOUT") {
            socket_.disconnectFromHost();
            if (socket_.state() != QAbstractSocket::UnconnectedState)
                socket_.waitForDisconnected(WAIT_MS);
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
    ready_.acquire();
}

FakeImapServer::~FakeImapServer() {
    {
        QMutexLocker lock(&mutex_);
        stop_ = true;
    }
    wait();
}

FakeImapServer::Record FakeImapServer::finish(int timeout_ms) {
    {
        QMutexLocker lock(&mutex_);
        stop_ = true;
    }
    wait(QDeadlineTimer(timeout_ms));
    QMutexLocker lock(&mutex_);
    return record_;
}

void FakeImapServer::run() {
    DescriptorServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        ready_.release();
        return;
    }
    port_ = server.serverPort();
    ready_.release();
    for (int waited = 0; waited < 30000; waited += 100) {
        bool stopping = false;
        {
            QMutexLocker lock(&mutex_);
            stopping = stop_;
        }
        if (server.waitForNewConnection(stopping ? 0 : 100) || stopping)
            break;
    }
    const qintptr descriptor = server.take();
    server.close();
    if (descriptor < 0)
        return;
    QSslSocket socket;
    if (!socket.setSocketDescriptor(descriptor))
        return;
    {
        QMutexLocker lock(&mutex_);
        record_.connected = true;
    }
    Session(socket, script_, record_, mutex_, stop_).run();
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
}
