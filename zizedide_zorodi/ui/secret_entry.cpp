/*
 * Masks a field's display while text() still returns the input; code 42 is the asterisk.
 */
#include "zizedide_zorodi/ui/secret_entry.h"

#include <QLineEdit>

namespace zorodi {

void mask_secret_entry(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

} // namespace zorodi
