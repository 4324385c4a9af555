#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zorodi {

class SuppressionList;

// normalize_single_recipient, with a shortcut for the common case: text that already is a plain
// lower-case addr-spec (dot-atoms of letters, digits and _%+- around one at-sign, a dot in the domain) is
// its own canonical address, so the parser is not needed. Anything else goes through the parser.
std::optional<QString> canonical_recipient(const QString& text);

// One fresh read of the suppression list, with the meaning load_suppression() gives the file, made fast
// enough to run twice per account in every pass: the file is classified 64 bytes at a time, plain
// canonical lines are indexed as bytes where they lie, and only other lines (capitals, blanks, names,
// quotes, comments, non-ASCII...) go through the address parser. When the file needs the rewrite that
// load_suppression() makes (a valid line not in canonical form), or cannot be read or decoded, that very
// load runs instead, so the file ends up the same and its errors are thrown the same way. Only that load
// updates the list's last_malformed().
class SuppressionSnapshot {
public:
    static SuppressionSnapshot read(SuppressionList& list);

    bool contains(const QString& canonical_address) const;

private:
    bool plain_contains(const QByteArray& address) const;
    void build_index() const;

    QByteArray bytes_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> plain_lines_; // offset and length in bytes_
    QSet<QString> parsed_;                                             // lines that needed the parser
    // A few look-ups scan the lines; more than that pay once for a hash index.
    mutable int lookups_ = 0;
    mutable std::vector<std::uint32_t> slots_; // open addressing: line index + 1, 0 empty
};

} // namespace zorodi
