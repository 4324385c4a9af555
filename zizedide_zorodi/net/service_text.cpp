/*
 * Swaps each offending character for U+FFFD in a copy, one for one, so the text keeps its length.
 */
#include "zizedide_zorodi/net/service_text.h"

namespace zorodi::net {

namespace {

// Unicode files these marks under Other_Format, a category inert_service_text does not test for.
bool reorders_or_hides(char16_t ch) {
    return ch == 0x061C || ch == 0x200E || ch == 0x200F || (ch >= 0x202A && ch <= 0x202E) ||
           (ch >= 0x2066 && ch <= 0x2069);
}

} // namespace

QString inert_service_text(const QString& text) {
    QString inert = text;
    for (QChar& ch : inert) {
        const QChar::Category category = ch.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph || reorders_or_hides(ch.unicode()))
            ch = QChar(QChar::ReplacementCharacter);
    }
    return inert;
}

} // namespace zorodi::net
