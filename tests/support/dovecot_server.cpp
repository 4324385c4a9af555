/*
 * Runs a private Dovecot for a test, with its configuration, password file, Maildir and log inside
 * one temporary folder. Starting it makes the folders, picks two ports, writes the files, launches
 * the process and polls until both ports accept connections. Delivery and flag reading then bypass
 * IMAP and work on the Maildir on disk, so they rely on the folders that a start has made. The
 * account that owns the mail depends on whether the test runs as root, and the configuration and
 * file ownership both follow that choice.
 */
#include "tests/support/dovecot_server.h"

#include "tests/support/test_ca.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString DOVECOT = QStringLiteral("/usr/sbin/dovecot");

// Binding to port 0 lets the system choose an unused port. The probe closes on return, which frees
// the number for Dovecot to bind; 0 means that no port was found.
quint16 free_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Tests only the TCP connection, with no TLS handshake or IMAP greeting, and waits at most 200 ms.
bool reachable(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

struct Ids {
    QString user;
    QString group;
    uid_t uid;
    gid_t gid;
};

// Dovecot's login and mail processes must not run as root; under root they run as dovecot's own users.
Ids mail_user() {
    // An ordinary user cannot switch accounts, so mail and server processes then belong to the
    // caller.
    if (geteuid() != 0) {
        const passwd* pw = getpwuid(geteuid());
        const group* gr = getgrgid(getegid());
        return {QString::fromLocal8Bit(pw ? pw->pw_name : ""), QString::fromLocal8Bit(gr ? gr->gr_name : ""),
                geteuid(), getegid()};
    }
    const passwd* pw = getpwnam("dovecot");
    return {QStringLiteral("dovecot"), QStringLiteral("dovecot"), pw ? pw->pw_uid : 0, pw ? pw->pw_gid : 0};
}

} // namespace

DovecotServer::DovecotServer(const TestCa& ca, QString user, QString password)
    : ca_(ca), user_(std::move(user)), password_(std::move(password)) {}

// Asks for an orderly stop first and kills the server only after 10 seconds. This runs before the
// members are destroyed, so the temporary folder outlives the wait.
DovecotServer::~DovecotServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

bool DovecotServer::available() {
    return QFileInfo(DOVECOT).isExecutable();
}

// INBOX, in any letter case, is the Maildir root itself, while other folders are dot-prefixed
// directories inside it: for user anna, "Junk" becomes mail/anna/.Junk.
QString DovecotServer::folder_path(const QString& folder) const {
    const QString base = dir_.filePath(QStringLiteral("mail/") + user_);
    return folder.compare(u"INBOX", Qt::CaseInsensitive) == 0 ? base : base + QStringLiteral("/.") + folder;
}

// Only root creates files under a different account than the mail user's, so for others there is
// nothing to change.
bool DovecotServer::hand_to_mail_user(const QString& path) const {
    if (geteuid() != 0)
        return true;
    const Ids ids = mail_user();
    return chown(QFile::encodeName(path).constData(), ids.uid, ids.gid) == 0;
}

bool DovecotServer::prepare_folders() {
    // Parents are listed separately because mkpath would create them without changing their owner,
    // leaving root's directories above the mail user's folders.
    QStringList made{dir_.filePath(QStringLiteral("mail")), dir_.filePath(QStringLiteral("mail/") + user_),
                     dir_.filePath(QStringLiteral("home"))};
    for (const QString& folder : {QStringLiteral("INBOX"), QStringLiteral("Junk"), QStringLiteral("Sent")}) {
        made << folder_path(folder);
        for (const char* sub : {"/cur", "/new", "/tmp"})
            made << folder_path(folder) + QLatin1String(sub);
    }
    for (const QString& path : made) {
        if (!QDir().mkpath(path) || !hand_to_mail_user(path))
            return false;
    }
    return true;
}

bool DovecotServer::start() {
    if (!dir_.isValid() || !available()) {
        error_ = QStringLiteral("no temporary folder or no dovecot");
        return false;
    }
    // Dovecot's own users read the configuration's files and the mail below this folder.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (!prepare_folders()) {
        error_ = QStringLiteral("could not make the mail folders");
        return false;
    }
    tls_port_ = free_port();
    starttls_port_ = free_port();
    const Ids ids = mail_user();
    const bool root = geteuid() == 0;
    QFile passwd(dir_.filePath(QStringLiteral("passwd")));
    if (!passwd.open(QIODevice::WriteOnly) ||
        passwd.write(user_.toUtf8() + ":{PLAIN}" + password_.toUtf8() + "\n") < 0)
        return false;
    // Closing flushes the buffered line to disk before Dovecot reads it.
    passwd.close();
    const QString d = dir_.path();
    // The first call fills %1 to %9 together and leaves %10 for the second; Dovecot's own %u is
    // not a number, so it survives. Here %u yields the same mail directory as folder_path. The
    // empty chroot settings matter without root, since an ordinary user cannot chroot, and
    // first_valid_uid admits low system uids.
    const QString conf = QStringLiteral(R"(base_dir = %1/run
state_dir = %1/state
log_path = %1/dovecot.log
protocols = imap
listen = 127.0.0.1
default_internal_user = %2
default_internal_group = %3
default_login_user = %4
first_valid_uid = 1
ssl = required
ssl_cert = <%5
ssl_key = <%6
auth_mechanisms = plain login
disable_plaintext_auth = yes
mail_location = maildir:%1/mail/%u
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u %1/passwd
}
userdb {
  driver = static
  args = uid=%7 gid=%8 home=%1/home
}
service imap-login {
  chroot =
  inet_listener imap {
    address = 127.0.0.1
    port = %9
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = %10
    ssl = yes
  }
}
service anvil {
  chroot =
}
service stats {
  unix_listener stats-reader {
    mode = 0666
  }
  unix_listener stats-writer {
    mode = 0666
  }
}
namespace inbox {
  inbox = yes
  separator = /
  mailbox Junk {
    special_use = \Junk
  }
  mailbox Sent {
    special_use = \Sent
  }
}
)")
                             .arg(d, ids.user, ids.group, root ? QStringLiteral("dovenull") : ids.user,
                                  ca_.serverCertificate(), ca_.serverKey(), QString::number(ids.uid),
                                  QString::number(ids.gid), QString::number(starttls_port_))
                             .arg(tls_port_);
    QFile config(dir_.filePath(QStringLiteral("dovecot.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(conf.toUtf8()) < 0)
        return false;
    config.close();

    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps Dovecot in the foreground, so process_ tracks the server itself and its state shows
    // a crash.
    process_.start(DOVECOT, {QStringLiteral("-F"), QStringLiteral("-c"), config.fileName()});
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("dovecot did not start: ") + process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (!(reachable(tls_port_) && reachable(starttls_port_))) {
        // Gives up on an early exit or after 20 seconds, reporting the process output and the last
        // 2000 bytes of the log.
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile log(dir_.filePath(QStringLiteral("dovecot.log")));
            log.open(QIODevice::ReadOnly);
            error_ = QStringLiteral("dovecot is not listening: ") + QString::fromUtf8(process_.readAll()) +
                     QString::fromUtf8(log.readAll().right(2000));
            return false;
        }
        // Paces the polling: it blocks for up to 50 ms while the server runs.
        process_.waitForFinished(50); // returns at once while it runs; a crash ends the wait
    }
    return true;
}

bool DovecotServer::deliver(const QString& folder, const QByteArray& message) {
    // The counter keeps names distinct within one second: the first message from process 4242 ends
    // in .M000001P4242.zorodi-test.
    const QString name = QStringLiteral("%1.M%2P%3.zorodi-test")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++delivered_, 6, 10, QLatin1Char('0'))
                             .arg(QCoreApplication::applicationPid());
    const QString temporary = folder_path(folder) + QStringLiteral("/tmp/") + name;
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
        return false;
    file.close();
    if (!hand_to_mail_user(temporary))
        return false;
    // The message is written and handed over in tmp first, so the server never sees a partial file
    // in new.
    return QFile::rename(temporary, folder_path(folder) + QStringLiteral("/new/") + name);
}

QStringList DovecotServer::flags(const QString& folder) const {
    QStringList result;
    for (const char* sub : {"/new", "/cur"}) {
        const QDir dir(folder_path(folder) + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            const qsizetype mark = name.indexOf(QStringLiteral(":2,"));
            // A name ending in ":2,FS" gives "FS". Names without the mark add an empty string, so
            // the list has one entry per message.
            result << (mark < 0 ? QString() : name.mid(mark + 3));
        }
    }
    return result;
}
