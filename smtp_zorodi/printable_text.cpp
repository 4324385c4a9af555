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

} // namespace smtp_zorodi
