#include "zizedide_zorodi/update/installer.h"

#include "zizedide_zorodi/update/apply_update_script.h"
#include "zizedide_zorodi/update/update_manifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

#ifdef Q_OS_WIN
#include "zizedide_zorodi/update/install_win.h"
#else
#include "zizedide_zorodi/update/install_posix.h"

#include <unistd.h>
#endif

namespace zorodi {

QString update_download_path(const QString& app_dir) {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("_update_download.exe");
#else
    const QString name = QStringLiteral("_update_download");
#endif
    return QDir::toNativeSeparators(QDir(app_dir).absoluteFilePath(name));
}

void apply_update_and_restart(const QString& new_exe_path, const QString& current_exe_path) {
    const QString current = QFileInfo(current_exe_path).absoluteFilePath();
    const QString download = QFileInfo(new_exe_path).absoluteFilePath();
    const QDir app_dir = QFileInfo(current).absoluteDir();
    try {
#ifdef Q_OS_WIN
        const QString script =
            app_dir.absoluteFilePath(QString::fromLatin1(WINDOWS_APPLY_UPDATE_SCRIPT_NAME));
        start_windows_update_hand_off(QDir::toNativeSeparators(script).toStdWString(),
                                      QDir::toNativeSeparators(download).toStdWString(),
                                      QDir::toNativeSeparators(current).toStdWString());
#else
        const QString script = app_dir.absoluteFilePath(QString::fromLatin1(POSIX_APPLY_UPDATE_SCRIPT_NAME));
        start_posix_update_hand_off(QFile::encodeName(script).toStdString(),
                                    QFile::encodeName(download).toStdString(),
                                    QFile::encodeName(current).toStdString(), getpid());
#endif
    } catch (const std::runtime_error& e) {
        throw UpdateError(QString::fromLocal8Bit(e.what()));
    }
}

void _apply_update_and_restart(const QString& new_exe_path) {
    apply_update_and_restart(new_exe_path, QCoreApplication::applicationFilePath());
}

} // namespace zorodi
