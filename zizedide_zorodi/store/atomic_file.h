#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace zorodi {

// A replaced file could not be written; the previous file is still in place.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file at path with bytes so that a crash or power loss at any moment leaves either the
// old file or the new one, never an empty or half-written one: the bytes go to "<path>.tmp", which is
// flushed to disk and then renamed over the target in one step; on POSIX the folder is synced too so
// the rename itself survives. Throws SaveError on any failure, leaving the previous file intact.
void atomic_write_file(const QString& path, const QByteArray& bytes);

} // namespace zorodi
