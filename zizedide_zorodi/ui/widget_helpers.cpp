/*
 * Builds labels and spaced layout entries; a widget's style is stored as one dynamic property.
 */
#include "zizedide_zorodi/ui/widget_helpers.h"

#include "zizedide_zorodi/ui/theme.h"

namespace zorodi {

void set_style(QWidget* widget, const char* style) {
    widget->setProperty(STYLE_PROPERTY, QString::fromLatin1(style));
}

QLabel* plain_label(const QString& text, const char* style) {
    auto* l = new QLabel(text);
    set_style(l, style);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void add_with_gaps(QVBoxLayout* layout, QWidget* widget, int above, int below, Qt::Alignment align) {
    // The gaps are layout items of their own, so they stay when the widget is hidden.
    layout->addSpacing(above);
    layout->addWidget(widget, 0, align);
    layout->addSpacing(below);
}

} // namespace zorodi
