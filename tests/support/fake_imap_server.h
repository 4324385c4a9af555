#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <map>

// A scriptable IMAP server for one session on 127.0.0.1, run on its own thread with blocking sockets so
// the client under test can block the test's thread. By default it is a sound server (STARTTLS on a plain
// port, AUTH=PLAIN, one INBOX and a \Junk folder, no messages); a script replaces the answer to any command
// by name, drops the line there, or never answers.
class FakeImapServer : public QThread {
public:
    struct Action {
        QByteArray reply;    // raw lines; "{tag}" becomes the command's tag; CRLF added where missing
        bool close = false;  // close the connection after the reply (or instead of it)
        bool silent = false; // never answer, keep the line open
    };
    static Action reply(const QByteArray& lines) { return {lines, false, false}; }
    static Action reply_and_close(const QByteArray& lines) { return {lines, true, false}; }
    static Action drop() { return {{}, true, false}; }
    static Action silence() { return {{}, false, true}; }

    struct Script {
        bool implicit_tls = false;
        QString certificate; // PEM paths, for STARTTLS and implicit TLS
        QString key;
        QByteArray greeting = "* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN SASL-IR LOGINDISABLED] ready";
        QByteArray capabilities = "IMAP4rev1 AUTH=PLAIN SASL-IR SPECIAL-USE LIST-EXTENDED";
        bool silent_greeting = false;
        // Keyed by the command name in upper case ("LOGIN", "AUTHENTICATE", "LIST", "EXAMINE", "UID SEARCH",
        // "UID FETCH", "LOGOUT", "CAPABILITY", "STARTTLS").
        std::map<QByteArray, Action> actions;
    };

    struct Record {
        bool connected = false;
        bool tls_established = false;
        QByteArrayList commands; // every line the client sent, tags removed
        QByteArrayList lines;    // every line the client sent, as sent
        QByteArray auth_user;
        QByteArray auth_password;
        bool auth_over_tls = false;
    };

    explicit FakeImapServer(Script script);
    ~FakeImapServer() override;

    quint16 port() const { return port_; }
    bool listening() const { return port_ != 0; }

    // Waits until the session is over (or no client came) and returns what was seen.
    Record finish(int timeout_ms = 30000);

protected:
    void run() override;

private:
    Script script_;
    quint16 port_ = 0;
    QSemaphore ready_;
    QMutex mutex_;
    Record record_;
    bool stop_ = false;
};
