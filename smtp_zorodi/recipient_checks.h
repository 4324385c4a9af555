#pragma once
// What counts as exactly one deliverable recipient, and its canonical form.

#include <QString>
#include <QStringList>

#include <optional>

namespace smtp_zorodi {

// The canonical address (trimmed, lower case, bare) or nullopt unless the text names exactly one mailbox.
std::optional<QString> normalize_single_recipient(const QString& raw_address);

// The canonical addresses of every mailbox a cell names, in order and each once: a list separated by
// commas or semicolons, groups ("Team: a@x.org, b@x.org;") and display names with commas in quotes
// included. Parts that name no valid address are passed over; empty when none does.
QStringList recipients_in_text(const QString& text);

} // namespace smtp_zorodi
