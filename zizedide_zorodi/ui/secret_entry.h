#pragma once

class QLineEdit;

namespace zorodi {

// Hides what a secret field holds behind one "*" per character, the same in every form, whatever mask
// the platform style would draw.
void mask_secret_entry(QLineEdit* edit);

} // namespace zorodi
