/*
 * Fills the placeholders of a text from a queue row and builds the footer; both functions depend
 * only on their arguments.
 */
#include "zizedide_zorodi/store/personalize.h"

namespace zorodi {

QString personalize_text(const QString& text, const QueueRow& row) {
    const QString full_name = row.name.trimmed();
    // Only the space character splits the name; a tab stays part of the first name.
    const qsizetype space = full_name.indexOf(u' ');
    // "Ada Byron" gives "Ada"; a name without a space is used whole.
    const QString first_name = space < 0 ? full_name : full_name.left(space);
    QString result = text;
    // Each pass also sees what earlier ones inserted, so a name containing "{{email}}" has the
    // address filled in.
    result.replace(QStringLiteral("{{first_name}}"), first_name);
    result.replace(QStringLiteral("{{name}}"), full_name);
    result.replace(QStringLiteral("{{email}}"), row.email);
    return result;
}

QString build_can_spam_footer(const QString& mailing_address) {
    const QString address = mailing_address.trimmed();
    if (address.isEmpty())
        return {};
    return QStringLiteral("\n\n--\n") + address +
           QStringLiteral("\nIf you'd rather not receive future emails, just reply and let us know.");
}

} // namespace zorodi
