/*
 * Works out where the program keeps its data and prepares that folder for use. The environment is
 * read into a plain struct, a rule that never touches the disk turns it into a folder, and
 * init_app_paths then creates and probes the folder, copies older files into it and fixes the file
 * locations. The result is one static object shared by the accessors at the end, so whichever of
 * them is called first triggers the whole set-up.
 */
#include "zizedide_zorodi/store/app_paths.h"

#include "zizedide_zorodi/store/app_paths_platform.h"
#include "zizedide_zorodi/store/store_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace zorodi {

namespace {

// Windows paths are UTF-16 and go through wide strings; elsewhere they are bytes, which Qt decodes
// by its file name rules. to_native is the reverse.
QString from_native(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

std::filesystem::path to_native(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString env_value(const char* name) {
    return from_native(detail::environment_path(name));
}

// Joins for the given system, not the one running, so the separators are handled by hand. For
// Windows, C:\Data and X become C:/Data/X for cleanPath and then C:\Data\X. On other systems a
// backslash is an ordinary name character and is left alone.
QString join(HostSystem system, const QString& folder, const QString& name) {
    QString joined = folder + u'/' + name;
    if (system == HostSystem::Windows)
        joined.replace(u'\\', u'/');
    joined = QDir::cleanPath(joined);
    return system == HostSystem::Windows ? QString(joined).replace(u'/', u'\\') : joined;
}

QString join(const QString& folder, const char* name) {
    return QDir::toNativeSeparators(QDir::cleanPath(folder + u'/' + QString::fromUtf8(name)));
}

// Canonical paths see through symbolic links but are empty for a path that does not exist. If
// either is empty, both sides fall back to cleaned absolute paths, so that like is compared with
// like.
bool same_folder(const QString& a, const QString& b) {
    QString pa = QFileInfo(a).canonicalFilePath();
    QString pb = QFileInfo(b).canonicalFilePath();
    if (pa.isEmpty() || pb.isEmpty()) {
        pa = QDir::cleanPath(QDir(a).absolutePath());
        pb = QDir::cleanPath(QDir(b).absolutePath());
    }
#ifdef _WIN32
    return pa.compare(pb, Qt::CaseInsensitive) == 0;
#else
    return pa == pb;
#endif
}

// A copy that keeps the source's timestamps; never replaces an existing file.
bool copy_keeping_times(const QString& from, const QString& to) {
    if (!QFile::copy(from, to))
        return false;
    const QFileInfo source(from);
    QFile copy(to);
    // The times are set after the copy, since writing the file would change them. Failing to set
    // them does not make the copy a failure.
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
    }
    return true;
}

// applicationDirPath() needs an application object, so without one the current folder is used.
QString executable_folder() {
    if (QCoreApplication::instance())
        return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    return QDir::toNativeSeparators(QDir::currentPath());
}

} // namespace

QString data_dir_for(HostSystem system, const PathEnvironment& env) {
    const QString folder = QString::fromUtf8(DATA_FOLDER_NAME);
    switch (system) {
    case HostSystem::Windows:
        return join(system, env.appdata.isEmpty() ? env.home : env.appdata, folder);
    case HostSystem::MacOS:
        return join(system, env.home, QStringLiteral("Library/Application Support/") + folder);
    case HostSystem::Other:
        break;
    }
    // Relative values are invalid by the XDG rules and are ignored.
    if (!env.xdg_data_home.isEmpty() && QDir::isAbsolutePath(env.xdg_data_home))
        return join(system, env.xdg_data_home, folder);
    return join(system, env.home, QStringLiteral(".local/share/") + folder);
}

HostSystem current_host_system() {
#if defined(_WIN32)
    return HostSystem::Windows;
#elif defined(__APPLE__)
    return HostSystem::MacOS;
#else
    return HostSystem::Other;
#endif
}

PathEnvironment current_path_environment() {
    PathEnvironment env;
    env.appdata = env_value("APPDATA");
    env.xdg_data_home = env_value("XDG_DATA_HOME");
    env.home = QDir::homePath();
    return env;
}

QString _default_data_dir() {
    return data_dir_for(current_host_system(), current_path_environment());
}

AppPaths app_paths_for(const QString& app_dir, const QString& data_dir) {
    AppPaths paths;
    paths.app_dir = app_dir;
    paths.data_dir = data_dir;
    paths.settings_file = join(data_dir, SETTINGS_FILE_NAME);
    paths.default_csv = join(data_dir, DEFAULT_CSV_NAME);
    paths.log_file = join(data_dir, LOG_FILE_NAME);
    paths.suppression_file = join(data_dir, SUPPRESSION_FILE_NAME);
    paths.send_journal_file = join(data_dir, SEND_JOURNAL_FILE_NAME);
    return paths;
}

QString prepare_data_dir(const QString& data_dir) {
    // QDir::mkpath gives no reason, and the reason is what the user needs to put it right.
    std::error_code error;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is not an error.
    std::filesystem::create_directories(to_native(data_dir), error);
    if (error)
        return QString::fromLocal8Bit(error.message());
    if (!QFileInfo(data_dir).isDir())
        return QStringLiteral("it is not a folder");
    // Existing is not enough: a folder of another user or on a read-only volume refuses every save.
    QTemporaryFile probe(QDir(data_dir).filePath(QStringLiteral(".zizedide_write_check_XXXXXX")));
    // Opening creates a file with a unique name in place of the X characters; QTemporaryFile
    // deletes it again when probe goes out of scope.
    if (!probe.open())
        return probe.errorString();
    return {};
}

void migrate_legacy_data_dir(const QString& app_dir, const QString& data_dir) {
    if (same_folder(app_dir, data_dir))
        return;
    // The settings file marks a finished move: once data_dir has one, old files are not looked at
    // again.
    if (QFileInfo::exists(join(data_dir, SETTINGS_FILE_NAME)) ||
        !QFileInfo::exists(join(app_dir, SETTINGS_FILE_NAME)))
        return;
    for (const char* name : {SETTINGS_FILE_NAME, LOG_FILE_NAME, SUPPRESSION_FILE_NAME, SEND_JOURNAL_FILE_NAME,
                             DEFAULT_CSV_NAME}) {
        const QString from = join(app_dir, name);
        const QString to = join(data_dir, name);
        if (!QFileInfo::exists(from) || QFileInfo::exists(to))
            continue;
        // A file that cannot be copied is logged and the loop goes on, so one failure does not
        // hold back the rest.
        if (!copy_keeping_times(from, to))
            qCWarning(lcStore) << "could not copy" << from << "to" << to;
    }
}

// Reading APP_DIR() already runs init_app_paths and its migration, so this is a repeat attempt.
void _migrate_legacy_data_dir() {
    migrate_legacy_data_dir(APP_DIR(), DATA_DIR());
}

const AppPaths& init_app_paths() {
    // The lambda runs once, and other threads wait for it. Nothing inside may call the accessors
    // below, because re-entering a static's initialisation is undefined behaviour.
    static const AppPaths paths = [] {
        const QString app_dir = executable_folder();
        const QString data_dir = _default_data_dir();
        // The start-up code reports an unusable folder; the set-up itself goes on either way.
        const QString problem = prepare_data_dir(data_dir);
        // Comes after prepare_data_dir, since the copies need an existing folder, and takes the
        // folders as arguments instead of asking the accessors.
        migrate_legacy_data_dir(app_dir, data_dir);
        AppPaths result = app_paths_for(app_dir, data_dir);
        result.data_dir_problem = problem;
        return result;
    }();
    return paths;
}

// The references returned here and below point into the static object and stay valid until the
// program ends.
const QString& APP_DIR() {
    return init_app_paths().app_dir;
}
const QString& DATA_DIR() {
    return init_app_paths().data_dir;
}
const QString& SETTINGS_FILE() {
    return init_app_paths().settings_file;
}
const QString& DEFAULT_CSV() {
    return init_app_paths().default_csv;
}
const QString& LOG_FILE() {
    return init_app_paths().log_file;
}
const QString& SUPPRESSION_FILE() {
    return init_app_paths().suppression_file;
}
const QString& SEND_JOURNAL_FILE() {
    return init_app_paths().send_journal_file;
}

} // namespace zorodi
