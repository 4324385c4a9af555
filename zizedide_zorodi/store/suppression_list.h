#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zorodi {

// The canonical address when text names one valid address; otherwise the text trimmed and in lower case,
// so a malformed entry can still be stored, found and removed; empty for blank text.
QString _canonicalize_suppression_entry(const QString& text);

// Orders texts by Unicode code point (not by UTF-16 unit), as the file is sorted.
bool code_point_less(QStringView a, QStringView b);

// What one read of the list suppresses, for membership checks alone. See SuppressionList::read_snapshot().
class SuppressionSnapshot {
public:
    bool contains(const QString& canonical_address) const;

private:
    friend class SuppressionList;

    bool plain_contains(const QByteArray& address) const;
    void build_index() const;

    QByteArray bytes_;
    bool from_bytes_ = false; // the answers follow from bytes_ alone (not from a full load)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> plain_lines_; // offset and length in bytes_
    QSet<QString> parsed_;                                             // lines that needed the parser
    // A few look-ups scan the lines; more than that pay once for a hash index.
    mutable int lookups_ = 0;
    mutable std::vector<std::uint32_t> slots_; // open addressing: line index + 1, 0 empty
};

// The permanent do-not-contact list in one file of one entry per line. Every call reads the file afresh,
// so an edit made by another program counts at the next check without any reload.
class SuppressionList {
public:
    // The data folder's SUPPRESSION_FILE.
    SuppressionList();
    explicit SuppressionList(QString path);

    const QString& path() const { return path_; }

    // The canonical addresses of the valid lines. Lines that are not in canonical form are rewritten
    // (sorted, each address once, malformed lines after them); a failed rewrite is ignored. A missing
    // file is an empty list and is not created. Throws ReadError when the file exists but cannot be read
    // or is not valid UTF-8; last_malformed() then keeps its previous value.
    QSet<QString> load_suppression();

    // load_suppression() for membership checks alone, fast enough for the scheduler, which reads the list
    // once per pass and checks it again before every send: the file is classified 64 bytes at a time, plain
    // canonical lines are indexed as bytes where they lie, and only the other lines (capitals, blanks, names,
    // comments, non-ASCII...) go through the address parser. When the file needs the load's rewrite (a valid
    // line not in canonical form), or cannot be read or decoded, load_suppression() itself runs, so the file
    // ends up the same and its errors are thrown the same way. Only that load updates last_malformed().
    SuppressionSnapshot read_snapshot();
    // Whether the address is on the list as the file stands now. When the file holds exactly the bytes an
    // earlier snapshot was read from, that snapshot answers; otherwise the file is read anew.
    bool contains_now(const QString& canonical_address, const SuppressionSnapshot& earlier);
    // Whether the file holds exactly the bytes the snapshot was read from, so that it still answers.
    bool unchanged_since(const SuppressionSnapshot& earlier) const;

    // Throws ReadError or SaveError. Adding a blank text, or an entry already on the list (a malformed one
    // included), writes nothing.
    void add_to_suppression(const QString& email);
    // Several at once, in one write.
    void add_to_suppression(const QStringList& emails);
    // Also drops malformed lines equal to the entry. Always rewrites the file. Throws ReadError or SaveError.
    void remove_from_suppression(const QString& email);

    // The malformed lines of the latest load, in file order, duplicates included.
    const QStringList& last_malformed() const { return last_malformed_; }

private:
    void write(QStringList entries, QStringList malformed) const;
    // The whole file; nullopt when it cannot be opened or read.
    std::optional<QByteArray> read_bytes() const;

    QString path_;
    QStringList last_malformed_;
};

} // namespace zorodi
