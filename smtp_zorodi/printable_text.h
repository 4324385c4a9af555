#pragma once

#include <QString>

namespace smtp_zorodi {

// The text with every control character (C0, DEL and C1) and every line or paragraph separator
// turned into a blank: a reason built from it stays one line in the activity log, whatever a
// recipient cell or a server reply held.
QString without_line_splitters(const QString& text);

} // namespace smtp_zorodi
