#pragma once

#include <QString>
#include <QTemporaryDir>

// A private per-user data location for one test: points XDG_DATA_HOME (and APPDATA) at a fresh
// temporary folder and restores the previous values when it goes out of scope.
class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    bool isValid() const { return dir_.isValid(); }
    // The root standing in for XDG_DATA_HOME.
    QString root() const { return dir_.path(); }
    // A path below the root.
    QString path(const QString& relative) const { return dir_.filePath(relative); }

private:
    QTemporaryDir dir_;
    QByteArray oldXdg_;
    QByteArray oldAppData_;
    bool hadXdg_ = false;
    bool hadAppData_ = false;
};

// Reads a whole file as bytes; empty when it cannot be read.
QByteArray read_file_bytes(const QString& path);
// Writes bytes to a file, creating folders; false on failure.
bool write_file_bytes(const QString& path, const QByteArray& bytes);
