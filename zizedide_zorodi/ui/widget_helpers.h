#pragma once

#include <QLabel>
#include <QString>
#include <QVBoxLayout>

namespace zorodi {

// Gives the widget one of the named styles of the application style sheet (theme.h).
void set_style(QWidget* widget, const char* style);

// A label in a named style that shows its text as written, never as markup.
QLabel* plain_label(const QString& text, const char* style);

void add_with_gaps(QVBoxLayout* layout, QWidget* widget, int above, int below, Qt::Alignment align = {});

} // namespace zorodi
