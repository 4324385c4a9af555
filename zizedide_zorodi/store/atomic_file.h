#pragma once

#include "zizedide_zorodi/store/save_error.h"

#include <QByteArray>
#include <QString>

namespace zorodi {

// Replaces the file at path with bytes so that a crash or power loss at any moment leaves either the
// old file or the new one, never an empty or half-written one: the bytes go to "<path>.tmp", which is
// flushed to disk and then renamed over the target in one step; on POSIX the folder is synced too so
// the rename itself survives. Throws SaveError on any failure, leaving the previous file intact.
void atomic_write_file(const QString& path, const QByteArray& bytes);

} // namespace zorodi
