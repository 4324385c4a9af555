#include "zizedide_zorodi/platform/single_instance.h"

#ifndef _WIN32

#include "zizedide_zorodi/platform/platform_log.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorodi {

namespace {
std::mutex lock_mutex;
// Open for the rest of the process and never closed: closing it would release the lock.
int lock_fd = -1;
} // namespace

bool acquire_single_instance_lock(const QString& data_dir) {
    std::lock_guard guard(lock_mutex);
    if (lock_fd >= 0)
        return true;
    const QString path = QDir(data_dir).filePath(QString::fromUtf8(SINGLE_INSTANCE_LOCK_FILE_NAME));
    // Close-on-exec: a child process must not keep the lock alive after this process has ended.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcPlatform) << "Cannot open the single-instance lock file" << path << std::strerror(errno);
        return true;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return false;
        qCWarning(lcPlatform) << "Cannot lock the single-instance lock file" << path << std::strerror(err);
        return true;
    }
    lock_fd = fd;
    return true;
}

} // namespace zorodi

#else

namespace zorodi {

bool acquire_single_instance_lock(const QString&) {
    return acquire_single_instance_mutex();
}

} // namespace zorodi

#endif
