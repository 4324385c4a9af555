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

QString find_icon_file(const QString& file_name) {
    const QStringList bases{QCoreApplication::applicationDirPath(),
                            QCoreApplication::applicationDirPath() + QStringLiteral("/.."),
                            QString::fromUtf8(ZORODI_SOURCE_DIR)};
    for (const QString& base : bases) {
        const QString candidate = QDir(base).filePath(QStringLiteral("icons/") + file_name);
        if (readable_file(candidate)) {
            return QDir::cleanPath(candidate);
        }
    }
    return {};
}

void apply_window_icons(QWidget* window, const QString& ico_path, const QString& png_path) {
    QIcon icon;
    if (readable_file(ico_path)) {
        const QIcon from_ico(ico_path);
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
