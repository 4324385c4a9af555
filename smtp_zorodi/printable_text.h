#pragma once

#include <QString>

namespace smtp_zorodi {

// The text with every control character (C0, DEL and C1) and every line or paragraph separator
// turned into a blank: a reason built from it stays one line in the activity log, whatever a
// recipient cell or a server reply held.
QString without_line_splitters(const QString& text);

// The separator of every reason: " — " (an em dash between blanks).
inline const QString REASON_SEPARATOR = QStringLiteral(" \u2014 ");

// The user's text for a reason, in single quotes and without line splitters, so that a recipient cell
// cannot split a log line.
QString quoted_for_reason(const QString& text);

} // namespace smtp_zorodi
