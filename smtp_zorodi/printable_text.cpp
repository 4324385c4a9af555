/*
 * Makes outside text fit on one line by swapping each offending character for one blank, so its
 * length stays the same; quoting adds just the two quotes.
 */
#include "smtp_zorodi/printable_text.h"

namespace smtp_zorodi {

QString without_line_splitters(const QString& text) {
    QString clean = text;
    for (QChar& c : clean) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return clean;
}

QString quoted_for_reason(const QString& text) {
    return u'\'' + without_line_splitters(text) + u'\'';
}

} // namespace smtp_zorodi
