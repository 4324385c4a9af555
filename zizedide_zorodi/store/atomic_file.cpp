/*
 * Hands a Qt path and byte array to the Qt-free atomic replace as a native path, pointer and
 * length.
 */
#include "zizedide_zorodi/store/atomic_file.h"

#include "zizedide_zorodi/store/atomic_file_platform.h"

#include <QFile>

namespace zorodi {

namespace {

std::filesystem::path native_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

void atomic_write_file(const QString& path, const QByteArray& bytes) {
    // Without this check the temporary name would be a bare ".tmp".
    if (path.isEmpty())
        throw SaveError("could not save: no file name");
    detail::replace_file_atomically(native_path(path), bytes.constData(),
                                    static_cast<std::size_t>(bytes.size()));
}

} // namespace zorodi
