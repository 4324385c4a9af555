#include "zizedide_zorodi/platform/logind_keep_awake.h"

#include "zizedide_zorodi/platform/platform_log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace zorodi {

namespace {
// A missing logind answers at once; a hung one must not freeze the window for long.
constexpr int INHIBIT_TIMEOUT_MS = 3000;
} // namespace

LogindKeepAwake::LogindKeepAwake(QDBusConnection bus) : bus_(std::move(bus)) {}

LogindKeepAwake::~LogindKeepAwake() {
    release();
}

void LogindKeepAwake::set_keep_awake(bool on) {
    if (!on) {
        release();
        return;
    }
    if (holding())
        return;
    if (!bus_.isConnected()) {
        qCDebug(lcPlatform) << "Keep-awake: no bus connection";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QString::fromUtf8(LOGIND_INHIBIT_WHAT) << QString::fromUtf8(LOGIND_INHIBIT_WHO)
         << QString::fromUtf8(LOGIND_INHIBIT_WHY) << QString::fromUtf8(LOGIND_INHIBIT_MODE);
    // Block waits on a condition; unlike BlockWithGui it runs no events in the meantime.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, INHIBIT_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcPlatform) << "Keep-awake: logind refused or absent:" << reply.errorName();
        return;
    }
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid()) {
        qCDebug(lcPlatform) << "Keep-awake: logind sent no file descriptor";
        return;
    }
    // The descriptor object closes its copy when it goes; the lock lives as long as ours stays open.
    fd_ = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void LogindKeepAwake::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace zorodi
