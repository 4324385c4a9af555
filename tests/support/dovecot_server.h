#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TestCa;

// Debian's dovecot, started for one test on loopback: its own configuration, run and mail folders in a
// temporary folder, the test CA's certificate, one user from a passwd file, an implicit-TLS and a STARTTLS
// port. No system service is used; the server is stopped with the object. Messages are put straight into
// the user's Maildir, as a delivery agent would.
class DovecotServer {
public:
    DovecotServer(const TestCa& ca, QString user, QString password);
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Starts the server and waits (bounded) until both ports take connections.
    bool start();
    const QString& error() const { return error_; }

    quint16 tls_port() const { return tls_port_; }
    quint16 starttls_port() const { return starttls_port_; }
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }

    // Adds a message to INBOX or to "Junk" (as new mail); false when it could not be written.
    bool deliver(const QString& folder, const QByteArray& message);
    // The flags of every message of a folder, as the Maildir file names carry them ("" for none).
    QStringList flags(const QString& folder) const;

    static bool available(); // dovecot is installed

private:
    QString folder_path(const QString& folder) const;
    bool prepare_folders();
    bool hand_to_mail_user(const QString& path) const;

    const TestCa& ca_;
    QString user_;
    QString password_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 tls_port_ = 0;
    quint16 starttls_port_ = 0;
    int delivered_ = 0;
    QString error_;
};
