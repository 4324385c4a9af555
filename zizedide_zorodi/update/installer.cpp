/*
 * Passes a waiting download to the platform's hand-off script after one last check. Both paths are
 * made absolute, the download's type, checksum and executable format are judged, and then the
 * script is written beside the current executable and started. Failures of the checks and of the
 * hand-off reach the caller as UpdateError. After a successful return the caller must end the
 * process, because the script replaces the executable only once it has exited. The two path
 * helpers keep the download and the restore marker in that same application folder.
 */
#include "zizedide_zorodi/update/installer.h"

#include "zizedide_zorodi/update/apply_update_script.h"
#include "zizedide_zorodi/update/executable_format.h"
#include "zizedide_zorodi/update/update_manifest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef Q_OS_WIN
#include "zizedide_zorodi/update/install_win.h"
#else
#include "zizedide_zorodi/update/install_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorodi {

namespace {

constexpr qint64 HASH_CHUNK_BYTES = 1048576;

// Hashes the whole file in pieces, so memory use does not grow with the download, and returns
// lower-case hex, the form check_content compares with.
QString checksum_of(QFile& file) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An earlier reader may have moved the position of the open file, and starting midway would
    // give the digest of the tail only.
    if (!file.seek(0))
        throw UpdateError(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
    for (;;) {
        const QByteArray chunk = file.read(HASH_CHUNK_BYTES);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    // read gives an empty array both at the end and on failure, so only error() tells a complete
    // digest from one of a file cut short.
    if (file.error() != QFileDevice::NoError)
        throw UpdateError(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

// The expected digest is brought to the trimmed lower-case form that toHex produces, so its case
// and outer blanks do not matter. The checksum comes first: a changed file is reported as changed,
// whatever its format.
void check_content(QFile& file, const QString& expected_sha256) {
    if (checksum_of(file) != expected_sha256.trimmed().toLower())
        throw UpdateError(QStringLiteral("The downloaded update changed on disk after it was checked, so it "
                                         "was not installed. Try \"Update now\" again."));
    if (const QString refusal = executable_refusal(file); !refusal.isEmpty())
        throw UpdateError(refusal);
}

// The download waited through the "Ready to install" box and the sends in flight: what is handed over is
// what is on disk now, opened once without following a link, and judged from that one open file.
void check_waiting_download(const QString& download, const QString& current, const QString& expected_sha256) {
#ifdef Q_OS_WIN
    const QFileInfo info(download);
    // isFile is also true for a link that leads to a file, so the link kinds are ruled out
    // separately.
    if (info.isSymLink() || info.isJunction() || info.isShortcut() || !info.isFile())
        throw UpdateError(QStringLiteral("The downloaded update at %1 is not a plain file, so it was not "
                                         "installed.")
                              .arg(QDir::toNativeSeparators(download)));
    QFile file(download);
    if (!file.open(QIODevice::ReadOnly))
        throw UpdateError(QStringLiteral("%1: %2").arg(download, file.errorString()));
    check_content(file, expected_sha256);
    Q_UNUSED(current);
#else
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a link. O_CLOEXEC
    // keeps the descriptor out of a program that another thread may start meanwhile.
    const int fd = ::open(QFile::encodeName(download).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw UpdateError(errno == ELOOP ? QStringLiteral("The downloaded update at %1 is a link, so it was "
                                                          "not installed.")
                                               .arg(download)
                                         : QStringLiteral("%1: %2").arg(
                                               download, QString::fromLocal8Bit(std::strerror(errno))));
    // Closes the descriptor on every way out, the throws below included. It is declared before the
    // QFile and so is destroyed after it.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw UpdateError(QStringLiteral("The downloaded update at %1 is not a plain file, so it was not "
                                         "installed.")
                              .arg(download));
    QFile file;
    // DontCloseHandle leaves the descriptor to closer; otherwise it would be closed twice, the
    // second time perhaps under a number already reused.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw UpdateError(QStringLiteral("%1: %2").arg(download, file.errorString()));
    check_content(file, expected_sha256);
    // The new executable is what the old one was to whoever may run it: its mode, not a wider one.
    struct stat program {};
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits:
    // 0100755 becomes 0755. fchmod acts on the open descriptor, so the mode lands on the file that
    // was hashed even if the path now names another.
    if (::stat(QFile::encodeName(current).constData(), &program) != 0 ||
        ::fchmod(fd, program.st_mode & 07777) != 0)
        throw UpdateError(QStringLiteral("Couldn't give the update the permissions of %1: %2")
                              .arg(current, QString::fromLocal8Bit(std::strerror(errno))));
#endif
}

} // namespace

QString update_download_path(const QString& app_dir) {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("_update_download.exe");
#else
    const QString name = QStringLiteral("_update_download");
#endif
    return QDir::toNativeSeparators(QDir(app_dir).absoluteFilePath(name));
}

QString update_restored_marker_path(const QString& app_dir) {
    return QDir::toNativeSeparators(
        QDir(app_dir).absoluteFilePath(QString::fromLatin1(UPDATE_RESTORED_MARKER_NAME)));
}

void apply_update_and_restart(const QString& new_exe_path, const QString& current_exe_path,
                              const QString& expected_sha256) {
    const QString current = QFileInfo(current_exe_path).absoluteFilePath();
    const QString download = QFileInfo(new_exe_path).absoluteFilePath();
    const QDir app_dir = QFileInfo(current).absoluteDir();
    // Kept outside the try: UpdateError is itself a std::runtime_error, and the handler below
    // would read its UTF-8 text as local 8-bit.
    check_waiting_download(download, current, expected_sha256);
    try {
#ifdef Q_OS_WIN
        const QString script =
            app_dir.absoluteFilePath(QString::fromLatin1(WINDOWS_APPLY_UPDATE_SCRIPT_NAME));
        start_windows_update_hand_off(QDir::toNativeSeparators(script).toStdWString(),
                                      QDir::toNativeSeparators(download).toStdWString(),
                                      QDir::toNativeSeparators(current).toStdWString());
#else
        const QString script = app_dir.absoluteFilePath(QString::fromLatin1(POSIX_APPLY_UPDATE_SCRIPT_NAME));
        // encodeName gives the paths as the bytes the file system uses. getpid names the process
        // whose end the script waits for.
        start_posix_update_hand_off(QFile::encodeName(script).toStdString(),
                                    QFile::encodeName(download).toStdString(),
                                    QFile::encodeName(current).toStdString(), getpid());
#endif
    } catch (const std::runtime_error& e) {
        throw UpdateError(QString::fromLocal8Bit(e.what()));
    }
}

void _apply_update_and_restart(const QString& new_exe_path, const QString& expected_sha256) {
    // applicationFilePath needs an existing QCoreApplication object.
    apply_update_and_restart(new_exe_path, QCoreApplication::applicationFilePath(), expected_sha256);
}

} // namespace zorodi
