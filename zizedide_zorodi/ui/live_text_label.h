#pragma once

#include <QLabel>
#include <QString>

namespace zorodi {

// A label that shows a changing value: a status line, a counter, a test outcome. A screen reader knows it
// by its caption (its accessible name) and reads what it shows now as its accessible description. Qt's
// label interface has no text interface, so a name set on a plain QLabel hides its text.
class LiveTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit LiveTextLabel(const QString& caption, const QString& text = QString(),
                           QWidget* parent = nullptr);

    // Hides QLabel::setText, so the description never lags behind what is shown. The text is plain: a value
    // read from a file or a server is never markup.
    void setText(const QString& text);
};

} // namespace zorodi
