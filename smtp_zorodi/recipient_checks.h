#pragma once
// What counts as exactly one deliverable recipient, and its canonical form.

#include <QString>

#include <optional>

namespace smtp_zorodi {

// The canonical address (trimmed, lower case, bare) or nullopt unless the text names exactly one mailbox.
std::optional<QString> normalize_single_recipient(const QString& raw_address);

} // namespace smtp_zorodi
