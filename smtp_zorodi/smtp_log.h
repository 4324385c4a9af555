#pragma once

#include <QLoggingCategory>

namespace smtp_zorodi {

// Developer diagnostics of the mail delivery ("zorodi.smtp"). Debug lines stay off unless QT_LOGGING_RULES
// turns them on: the self-test's and the runner's output are the classified reasons alone.
Q_DECLARE_LOGGING_CATEGORY(lcSmtp)

} // namespace smtp_zorodi
