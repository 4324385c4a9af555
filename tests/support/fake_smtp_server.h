#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <map>

// A scriptable SMTP server for one conversation on 127.0.0.1, run on its own thread with blocking
// sockets so the code under test can block the test's thread. By default it behaves like a sound
// submission server (STARTTLS, AUTH PLAIN LOGIN, every command accepted); a script replaces the
// answer to any step, drops the line there, or tampers with the transport.
class FakeSmtpServer : public QThread {
public:
    enum class Step { Greeting, Ehlo, EhloAfterTls, StartTls, Auth, Mail, Rcpt, Data, Content, Quit };

    struct Action {
        QByteArray reply;   // raw reply lines, CRLF added to a last line without one; empty: no reply
        bool close = false; // close the connection after the reply (or instead of it)
    };
    static Action reply(const QByteArray& lines) { return {lines, false}; }
    static Action reply_and_close(const QByteArray& lines) { return {lines, true}; }
    static Action drop() { return {{}, true}; }

    struct Script {
        bool implicit_tls = false;
        bool offer_starttls = true;
        QByteArray auth_mechanisms = "PLAIN LOGIN"; // empty: no AUTH announced
        QByteArrayList extra_extensions = {"8BITMIME", "SMTPUTF8"};
        QString certificate; // PEM paths, for STARTTLS and implicit TLS
        QString key;
        int segment_size = 0;               // > 0: every reply goes out in segments of this many bytes
        QByteArray injected_after_starttls; // sent in the clear right behind the STARTTLS go-ahead
        int hold_ms = 0;                    // a slow server: the greeting waits this long
        std::map<Step, Action> actions;
    };

    // What the server saw.
    struct Record {
        bool connected = false;
        bool tls_established = false;
        QByteArrayList commands; // every command line, in order (AUTH responses included)
        QByteArray mail_from;    // the MAIL FROM line's argument, as sent
        QByteArrayList rcpt_to;  // the address of each RCPT TO
        QByteArray data;         // the content after un-stuffing, without the end marker
        bool data_complete = false;
        QByteArray auth_mechanism;
        QByteArray auth_user;
        QByteArray auth_password;
        bool auth_over_tls = false;
        bool quit_received = false;
    };

    // Listens on 127.0.0.1:port (0: any free port) at once; see listening().
    explicit FakeSmtpServer(Script script, quint16 port = 0);
    ~FakeSmtpServer() override;

    bool listening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString portText() const { return QString::number(port_); }
    const QString& listenError() const { return listen_error_; }

    // Waits until the conversation is over (or no client came) and returns what was seen.
    Record finish(int timeout_ms = 30000);
    // What was seen so far, while the conversation may still go on.
    Record snapshot();

protected:
    void run() override;

private:
    Script script_;
    quint16 requested_port_;
    quint16 port_ = 0;
    QString listen_error_;
    QSemaphore ready_;
    QMutex mutex_;
    Record record_;
    bool stop_ = false;
};
