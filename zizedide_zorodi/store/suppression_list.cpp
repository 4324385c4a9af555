#include "zizedide_zorodi/store/suppression_list.h"

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/store_log.h"

#include <QFile>
#include <QFileInfo>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

namespace zorodi {

namespace {

#ifdef Q_OS_WIN
constexpr QStringView LINE_END = u"\r\n";
#else
constexpr QStringView LINE_END = u"\n";
#endif

// Surrogates sort after U+E000..U+FFFF by code point, although their units are smaller.
char16_t code_point_key(char16_t unit) {
    if (unit >= 0xD800)
        return unit >= 0xE000 ? static_cast<char16_t>(unit - 0x800) : static_cast<char16_t>(unit + 0x2000);
    return unit;
}

void sort_by_code_point(QStringList& list) {
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return code_point_less(a, b); });
}

constexpr int LINEAR_LOOKUPS = 4;

constexpr qsizetype BLOCK = 64;

// The bytes of one 64-byte block by kind, one bit per byte. Ordinary bytes (a-z, 0-9 and the hyphen,
// which may stand anywhere in a plain address) are in no mask.
struct BlockMasks {
    std::uint64_t events = 0; // every byte that is not ordinary
    std::uint64_t at = 0;
    std::uint64_t dot = 0;
    std::uint64_t line_break = 0; // CR or LF
    std::uint64_t symbol = 0;     // _ % +, which only the local part may hold
};

BlockMasks block_masks(const char* p) {
    BlockMasks m;
#if defined(__SSE2__) || defined(_M_X64)
    // Only the frequent kinds by vector: CR, _%+ and the rest are rare and sorted out one by one below.
    const __m128i a_low = _mm_set1_epi8('a');
    const __m128i zero_low = _mm_set1_epi8('0');
    const __m128i letters = _mm_set1_epi8(25);
    const __m128i digits = _mm_set1_epi8(9);
    const __m128i hyphen = _mm_set1_epi8('-');
    const __m128i at_sign = _mm_set1_epi8('@');
    const __m128i dot = _mm_set1_epi8('.');
    const __m128i lf = _mm_set1_epi8('\n');
    for (int part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        // Unsigned range checks: x - low is within 0..span exactly when min(x - low, span) equals it.
        const __m128i letter = _mm_sub_epi8(x, a_low);
        const __m128i digit = _mm_sub_epi8(x, zero_low);
        const __m128i ordinary =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(letter, letters), letter),
                                      _mm_cmpeq_epi8(_mm_min_epu8(digit, digits), digit)),
                         _mm_cmpeq_epi8(x, hyphen));
        const int shift = 16 * part;
        m.events |= std::uint64_t(unsigned(_mm_movemask_epi8(ordinary)) ^ 0xFFFFu) << shift;
        m.at |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, at_sign)))) << shift;
        m.dot |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, dot)))) << shift;
        m.line_break |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)))) << shift;
    }
    for (std::uint64_t rest = m.events & ~(m.at | m.dot | m.line_break); rest != 0; rest &= rest - 1) {
        const int i = std::countr_zero(rest);
        const char c = p[i];
        if (c == '\r')
            m.line_break |= std::uint64_t(1) << i;
        else if (c == '_' || c == '%' || c == '+')
            m.symbol |= std::uint64_t(1) << i;
    }
#else
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t(1) << i;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            continue;
        m.events |= bit;
        if (c == '@')
            m.at |= bit;
        else if (c == '.')
            m.dot |= bit;
        else if (c == '\n' || c == '\r')
            m.line_break |= bit;
        else if (c == '_' || c == '%' || c == '+')
            m.symbol |= bit;
    }
#endif
    return m;
}

std::size_t hash_bytes(const char* data, qsizetype size) {
    return std::hash<std::string_view>{}(std::string_view(data, std::size_t(size)));
}

} // namespace

bool code_point_less(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return code_point_key(x) < code_point_key(y);
    }
    return a.size() < b.size();
}

QString _canonicalize_suppression_entry(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(trimmed))
        return *std::move(canonical);
    return trimmed.toLower();
}

SuppressionList::SuppressionList() : SuppressionList(SUPPRESSION_FILE()) {}

SuppressionList::SuppressionList(QString path) : path_(std::move(path)) {}

QSet<QString> SuppressionList::load_suppression() {
    QSet<QString> addresses;
    if (!QFileInfo::exists(path_)) {
        last_malformed_.clear();
        return addresses;
    }
    const QString text = read_utf8_text_file(path_);

    addresses.reserve(text.count(u'\n') + 1);
    QStringList malformed;
    bool needs_rewrite = false;
    qsizetype start = 0;
    const qsizetype size = text.size();
    const QChar* const data = text.constData();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && data[end] != u'\n' && data[end] != u'\r')
            ++end;
        const QStringView line = QStringView(data + start, end - start).trimmed();
        if (end < size && data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n')
            ++end;
        start = end + 1;
        if (line.isEmpty())
            continue;
        const QString entry = line.toString();
        if (std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(entry)) {
            if (*canonical != entry)
                needs_rewrite = true;
            addresses.insert(*std::move(canonical));
        } else {
            malformed.append(entry);
        }
    }

    if (needs_rewrite) {
        try {
            write(QStringList(addresses.begin(), addresses.end()), malformed);
        } catch (const std::exception& e) {
            // The set is still right; a later load tries the rewrite again.
            qCWarning(lcStore) << "rewrite of the suppression list failed:" << e.what();
        }
    }
    last_malformed_ = std::move(malformed);
    return addresses;
}

void SuppressionList::add_to_suppression(const QString& email) {
    add_to_suppression(QStringList{email});
}

void SuppressionList::add_to_suppression(const QStringList& emails) {
    QStringList entries;
    for (const QString& email : emails) {
        const QString entry = _canonicalize_suppression_entry(email);
        if (!entry.isEmpty())
            entries << entry;
    }
    if (entries.isEmpty())
        return;
    QSet<QString> addresses = load_suppression();
    bool added = false;
    for (const QString& entry : std::as_const(entries)) {
        // A malformed entry is found again the way a removal finds it, so adding it twice writes it once.
        const bool listed = addresses.contains(entry) ||
                            std::any_of(last_malformed_.begin(), last_malformed_.end(),
                                        [&entry](const QString& line) { return line.toLower() == entry; });
        if (!listed) {
            addresses.insert(entry);
            added = true;
        }
    }
    if (added)
        write(QStringList(addresses.begin(), addresses.end()), last_malformed_);
}

void SuppressionList::remove_from_suppression(const QString& email) {
    const QString entry = _canonicalize_suppression_entry(email);
    QSet<QString> addresses = load_suppression();
    addresses.remove(entry);
    QStringList malformed = last_malformed_;
    malformed.removeIf([&entry](const QString& line) { return line.toLower() == entry; });
    write(QStringList(addresses.begin(), addresses.end()), std::move(malformed));
}

void SuppressionList::write(QStringList entries, QStringList malformed) const {
    sort_by_code_point(entries);
    sort_by_code_point(malformed);
    QString text;
    qsizetype length = 0;
    for (const QString& line : std::as_const(entries))
        length += line.size() + LINE_END.size();
    for (const QString& line : std::as_const(malformed))
        length += line.size() + LINE_END.size();
    text.reserve(length);
    for (const QString& line : std::as_const(entries))
        text += line + LINE_END;
    for (const QString& line : std::as_const(malformed))
        text += line + LINE_END;
    // The reader drops a byte-order mark before the first line; an entry that itself begins with U+FEFF
    // gets one in front so that it reads back whole.
    if (text.startsWith(QChar(0xFEFF)))
        text.prepend(QChar(0xFEFF));
    atomic_write_file(path_, text.toUtf8());
}

std::optional<QByteArray> SuppressionList::read_bytes() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // One read of the expected size; the spare byte shows the end was reached, and a file that grew
    // meanwhile is read to its new end.
    QByteArray bytes;
    bytes.resize(qsizetype(std::max<qint64>(file.size(), 0)) + 1);
    qsizetype size = 0;
    for (;;) {
        const qint64 got = file.read(bytes.data() + size, bytes.size() - size);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        size += qsizetype(got);
        if (size == bytes.size())
            bytes.resize(bytes.size() * 2);
    }
    bytes.resize(size);
    return bytes;
}

bool SuppressionList::unchanged_since(const SuppressionSnapshot& earlier) const {
    if (!earlier.from_bytes_ || !QFileInfo::exists(path_))
        return false;
    const std::optional<QByteArray> bytes = read_bytes();
    return bytes && *bytes == earlier.bytes_;
}

bool SuppressionList::contains_now(const QString& canonical_address, const SuppressionSnapshot& earlier) {
    // The very same bytes give the very same answer, without indexing them again.
    if (unchanged_since(earlier))
        return earlier.contains(canonical_address);
    return read_snapshot().contains(canonical_address);
}

SuppressionSnapshot SuppressionList::read_snapshot() {
    SuppressionSnapshot snapshot;
    if (!QFileInfo::exists(path_))
        return snapshot;
    auto full_load = [this]() {
        // The load itself: its rewrite, and its errors for a file that cannot be read or decoded.
        SuppressionSnapshot full;
        full.parsed_ = load_suppression();
        return full;
    };
    std::optional<QByteArray> read = read_bytes();
    if (!read)
        return full_load();
    QByteArray& bytes = snapshot.bytes_;
    bytes = std::move(*read);
    const qsizetype size = bytes.size();
    if (size >= qsizetype(std::numeric_limits<std::uint32_t>::max()))
        return full_load();

    const char* const data = bytes.constData();
    const qsizetype content = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    bool checked_utf8 = false;

    // A line that is not plainly a canonical address: read it as load_suppression() does. False when that
    // load must run instead (bytes that are not UTF-8, or a valid line not in canonical form).
    const auto careful_line = [&](qsizetype first, qsizetype end) {
        bool non_ascii = false;
        for (qsizetype i = first; i < end; ++i)
            non_ascii = non_ascii || static_cast<unsigned char>(data[i]) >= 0x80;
        if (non_ascii && !checked_utf8) {
            if (!is_valid_utf8(QByteArrayView(data + content, size - content)))
                return false;
            checked_utf8 = true;
        }
        // text_from_utf8 keeps a U+FEFF at the front of the line, as the whole-file decoding does.
        const QString entry = text_from_utf8(QByteArrayView(data + first, end - first)).trimmed();
        if (entry.isEmpty())
            return true;
        if (const std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(entry)) {
            if (*canonical != entry)
                return false;
            snapshot.parsed_.insert(*canonical);
        }
        // A malformed line suppresses nothing.
        return true;
    };

    // A line is plain when it has no byte beyond the ordinary ones, dots, _%+ and one at-sign; no dot
    // or at-sign at either end of the line or next to another; at least one dot and no _%+ after the
    // at-sign. Such a line is its own canonical address. The masks of a block answer that for all its
    // lines at once, so the work per line is a few bit operations at its break. A CR LF reads as a line
    // break and a blank line, and blank lines are skipped, so it needs no case of its own.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& plain = snapshot.plain_lines_;
    plain.reserve(std::size_t(size / 24 + 1));
    qsizetype line = content; // first byte of the current line
    bool line_bad = false;    // a byte or a neighbourhood that a plain line cannot have
    bool at_seen = false;
    bool second_at = false;
    bool domain_dot = false;
    bool domain_symbol = false;
    std::uint64_t carry_separator = 0; // the last byte of the previous block was a dot or at-sign
    std::uint64_t carry_break = 1;     // ... a line break; the file's start counts as one
    char padded[BLOCK];
    for (qsizetype block = content; block < size; block += BLOCK) {
        const char* source = data + block;
        if (size - block < BLOCK) {
            // The tail, padded with ordinary bytes.
            std::memset(padded, 'a', sizeof padded);
            std::memcpy(padded, source, std::size_t(size - block));
            source = padded;
        }
        const BlockMasks m = block_masks(source);
        const std::uint64_t separator = m.at | m.dot;
        const std::uint64_t after_separator = (separator << 1) | carry_separator;
        const std::uint64_t after_break = (m.line_break << 1) | carry_break;
        const std::uint64_t bad = (m.events & ~(separator | m.line_break | m.symbol)) |
                                  (separator & (after_separator | after_break)) |
                                  (m.line_break & after_separator);
        carry_separator = separator >> 63;
        carry_break = m.line_break >> 63;

        std::uint64_t from = ~std::uint64_t(0); // the bits of the current line in this block
        std::uint64_t breaks = m.line_break;
        for (;;) {
            // Up to and with the break, which is bad right after a dot or at-sign.
            const std::uint64_t segment = breaks != 0 ? from & ((breaks & (0 - breaks)) * 2 - 1) : from;
            const std::uint64_t ats = m.at & segment;
            const std::uint64_t first_at = ats & (0 - ats);
            // The domain's part of the segment: after its first at-sign, or all of it after an earlier one.
            const std::uint64_t domain = ats != 0  ? segment & ~(first_at | (first_at - 1))
                                         : at_seen ? segment
                                                   : 0;
            line_bad = line_bad || (bad & segment) != 0;
            second_at = second_at || (ats & (ats - 1)) != 0 || (at_seen && ats != 0);
            at_seen = at_seen || ats != 0;
            domain_dot = domain_dot || (m.dot & domain) != 0;
            domain_symbol = domain_symbol || (m.symbol & domain) != 0;
            if (breaks == 0)
                break;
            const int bit = std::countr_zero(breaks);
            // The line's end, written out here rather than in a helper: the state then stays in registers.
            const qsizetype end = block + bit;
            if (end != line) {
                if (!line_bad && at_seen && !second_at && domain_dot && !domain_symbol)
                    plain.emplace_back(std::uint32_t(line), std::uint32_t(end - line));
                else if (!careful_line(line, end))
                    return full_load();
            }
            line = end + 1;
            line_bad = at_seen = second_at = domain_dot = domain_symbol = false;
            from = bit == 63 ? 0 : ~std::uint64_t(0) << (bit + 1);
            breaks &= breaks - 1;
        }
    }
    // The last line without a break after it: it must not end in a dot or at-sign either.
    if (size != line && size > 0 && (data[size - 1] == '.' || data[size - 1] == '@'))
        line_bad = true;
    if (size > line) {
        if (!line_bad && at_seen && !second_at && domain_dot && !domain_symbol)
            plain.emplace_back(std::uint32_t(line), std::uint32_t(size - line));
        else if (!careful_line(line, size))
            return full_load();
    }
    snapshot.from_bytes_ = true;
    return snapshot;
}

void SuppressionSnapshot::build_index() const {
    // At least twice as many slots as lines, so a linear probe always ends at a free one.
    slots_.assign(plain_lines_.size() * 2 + 1, 0);
    for (std::size_t i = 0; i < plain_lines_.size(); ++i) {
        const auto& [offset, length] = plain_lines_[i];
        std::size_t slot = hash_bytes(bytes_.constData() + offset, length) % slots_.size();
        while (slots_[slot] != 0)
            slot = slot + 1 == slots_.size() ? 0 : slot + 1;
        slots_[slot] = std::uint32_t(i + 1);
    }
}

bool SuppressionSnapshot::plain_contains(const QByteArray& address) const {
    const char* const data = bytes_.constData();
    const auto equal = [&](std::size_t line) {
        const auto& [offset, length] = plain_lines_[line];
        return qsizetype(length) == address.size() &&
               std::memcmp(data + offset, address.constData(), std::size_t(length)) == 0;
    };
    if (++lookups_ <= LINEAR_LOOKUPS) {
        for (std::size_t i = 0; i < plain_lines_.size(); ++i) {
            if (equal(i))
                return true;
        }
        return false;
    }
    if (slots_.empty())
        build_index();
    for (std::size_t slot = hash_bytes(address.constData(), address.size()) % slots_.size();
         slots_[slot] != 0; slot = slot + 1 == slots_.size() ? 0 : slot + 1) {
        if (equal(slots_[slot] - 1))
            return true;
    }
    return false;
}

bool SuppressionSnapshot::contains(const QString& canonical_address) const {
    return parsed_.contains(canonical_address) || plain_contains(canonical_address.toUtf8());
}

} // namespace zorodi
