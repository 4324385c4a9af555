#pragma once

#include <QComboBox>

namespace zorodi {

// A read-only combo box that assistive technology knows by its accessible name (its label), with
// the current choice as its value. Qt names one on Linux by its current choice and leaves the label
// to a relation that not every screen reader follows.
class NamedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NamedComboBox(const QString& accessible_name, QWidget* parent = nullptr);
};

} // namespace zorodi
