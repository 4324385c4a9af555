#pragma once

#include "zizedide_zorodi/store/queue_row.h"

#include <QString>

namespace zorodi {

// The text with "{{first_name}}", "{{name}}" and "{{email}}" filled in from the row, in that order, as plain
// substitutions. Any other text in double braces stays as typed.
QString personalize_text(const QString& text, const QueueRow& row);

// The compliance footer for the business mailing address, appended directly to a personalized body;
// empty when the address is blank.
QString build_can_spam_footer(const QString& mailing_address);

} // namespace zorodi
