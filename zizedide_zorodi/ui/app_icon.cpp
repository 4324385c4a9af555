/*
 * Finds the folder that holds the icons and puts them on windows. resource_path() joins names to
 * the base that resource_base_for() picks, find_icon_file() accepts the result if it is a file,
 * and apply_window_icons() skips a path that yields no image.
 */
#include "zizedide_zorodi/ui/app_icon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace zorodi {

namespace {

bool readable_file(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

QString resource_base_for(const QString& app_dir, const QString& source_dir) {
    const QString probe = QStringLiteral("icons/corvane_app.ico");
    const QStringList candidates{
        app_dir, app_dir + QStringLiteral("/../share/") + QString::fromUtf8(SHARE_FOLDER_NAME), source_dir};
    for (const QString& base : candidates) {
        // QDir takes an empty path as the working directory, hence the test for empty first.
        if (!base.isEmpty() && QFileInfo::exists(QDir(base).filePath(probe)))
            return QDir::toNativeSeparators(QDir::cleanPath(QDir(base).absolutePath()));
    }
    return app_dir;
}

QString resource_path(const QString& relative_path) {
    // Worked out on the first call and then kept, so that call must come after the application
    // object exists.
    static const QString base =
        resource_base_for(QCoreApplication::applicationDirPath(), QStringLiteral(ZORODI_SOURCE_DIR));
    return QDir::toNativeSeparators(QDir(base).filePath(relative_path));
}

QString find_icon_file(const QString& file_name) {
    const QString path = resource_path(QStringLiteral("icons/") + file_name);
    return readable_file(path) ? path : QString();
}

void apply_window_icons(QWidget* window, const QString& ico_path, const QString& png_path) {
    QIcon icon;
    if (readable_file(ico_path)) {
        const QIcon from_ico(ico_path);
        // An ICO without sizes leaves icon null, so the PNG can still fill it alone.
        if (!from_ico.availableSizes().isEmpty()) {
            icon = from_ico;
        }
    }
    if (readable_file(png_path)) {
        const QPixmap image(png_path);
        if (!image.isNull()) {
            icon.addPixmap(image);
            QApplication::setWindowIcon(QIcon(image));
        }
    }
    if (!icon.isNull()) {
        window->setWindowIcon(icon);
    }
}

} // namespace zorodi
