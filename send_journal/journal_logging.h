/*
 * Declares the logging category that the journal's sources write their warnings to.
 */
#pragma once

#include <QLoggingCategory>

namespace send_journal {
Q_DECLARE_LOGGING_CATEGORY(lcJournal)
}
