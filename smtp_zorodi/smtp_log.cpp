/*
 * Defines the logging category, with info as the lowest level on by default.
 */
#include "smtp_zorodi/smtp_log.h"

namespace smtp_zorodi {

Q_LOGGING_CATEGORY(lcSmtp, "zorodi.smtp", QtInfoMsg)

} // namespace smtp_zorodi
