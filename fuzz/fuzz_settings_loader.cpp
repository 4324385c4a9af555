// The settings loader on an arbitrary file: it never throws, and a document it accepted saves and loads
// back without a load error.
#include "zizedide_zorodi/store/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace zorodi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    QDir folder(dir.path());
    // Unusable files are moved aside; keep the folder from filling up.
    for (const QString& name : folder.entryList(QDir::Files))
        folder.remove(name);
    const QString path = folder.filePath(QStringLiteral("zizedide_settings.json"));
    const QString queue = folder.filePath(QStringLiteral("contacts.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const SettingsLoadResult loaded = load_settings_from(path, queue, nullptr);
    if (!loaded.load_error.isEmpty())
        return 0;
    const QString copy = folder.filePath(QStringLiteral("copy.json"));
    try {
        save_settings_to(loaded.settings, copy);
    } catch (const std::exception&) {
        std::abort();
    }
    if (!load_settings_from(copy, queue, nullptr).load_error.isEmpty())
        std::abort();
    return 0;
}
