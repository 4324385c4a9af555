/*
 * Points the process's data folder variables at a temporary folder for the lifetime of one object,
 * and reads and writes whole files for the tests. The environment belongs to the whole process, so
 * nested objects must end in reverse order.
 */
#include "tests/support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempDataFolder::TempDataFolder() {
    // qgetenv gives an empty value for unset and for empty variables alike; the flag lets the
    // destructor tell them apart.
    hadXdg_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    oldXdg_ = qgetenv("XDG_DATA_HOME");
    hadAppData_ = qEnvironmentVariableIsSet("APPDATA");
    oldAppData_ = qgetenv("APPDATA");
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
    qputenv("APPDATA", dir_.path().toUtf8());
}

TempDataFolder::~TempDataFolder() {
    if (hadXdg_)
        qputenv("XDG_DATA_HOME", oldXdg_);
    else
        qunsetenv("XDG_DATA_HOME");
    if (hadAppData_)
        qputenv("APPDATA", oldAppData_);
    else
        qunsetenv("APPDATA");
}

QByteArray read_file_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool write_file_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}
