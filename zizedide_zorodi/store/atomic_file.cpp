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

[[noreturn]] void fail(const QString& path, const std::string& why) {
    throw SaveError("could not save " + path.toStdString() + ": " + why);
}

} // namespace

void atomic_write_file(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty())
        throw SaveError("could not save: no file name");
    const std::filesystem::path target = native_path(path);
    const std::filesystem::path tmp = native_path(path + QStringLiteral(".tmp"));

    std::string error =
        detail::write_file_durably(tmp, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!error.empty()) {
        detail::remove_file_quietly(tmp);
        fail(path, error);
    }
    error = detail::replace_file_durably(tmp, target);
    if (!error.empty()) {
        detail::remove_file_quietly(tmp);
        fail(path, error);
    }
}

} // namespace zorodi
