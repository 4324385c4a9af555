#pragma once

#include <QString>

namespace zorodi::net {

// A text the maker's service sent (a version, an error, a monitor's verdict), made inert for one line of
// the log or a label: every control character, line breaks included, and every invisible mark that
// reorders or hides text becomes U+FFFD, so the text can neither start a line of its own nor disguise
// what it says.
QString inert_service_text(const QString& text);

} // namespace zorodi::net
