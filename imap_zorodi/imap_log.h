#pragma once

#include <QLoggingCategory>

namespace imap_zorodi {

// Developer diagnostics of the mailbox reading ("zorodi.imap"); off unless QT_LOGGING_RULES turns them on.
// Never a password, and never a message's content.
Q_DECLARE_LOGGING_CATEGORY(lcImap)

} // namespace imap_zorodi
