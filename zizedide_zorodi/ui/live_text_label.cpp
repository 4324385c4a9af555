#include "zizedide_zorodi/ui/live_text_label.h"

namespace zorodi {

LiveTextLabel::LiveTextLabel(const QString& caption, const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAccessibleName(caption);
    setText(text);
}

void LiveTextLabel::setText(const QString& text) {
    QLabel::setText(text);
    // Also tells assistive technology that the description changed.
    setAccessibleDescription(text);
}

} // namespace zorodi
