#include "zizedide_zorodi/scheduler/recipient_address.h"

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>
#include <functional>
#include <string_view>

namespace zorodi {

namespace {

template <typename Char>
bool is_local_char(Char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '%' || c == '+' || c == '-';
}

template <typename Char>
bool is_domain_char(Char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// dot-atom "@" dot-atom from a narrow alphabet with a dot in the domain: the parser returns such text
// unchanged, and it is already trimmed and in lower case.
template <typename Char>
bool is_plain_canonical(const Char* text, qsizetype size)
{
    qsizetype i = 0;
    bool previous_dot = true;  // no part starts with a dot
    for (; i < size && text[i] != '@'; ++i) {
        if (text[i] == '.') {
            if (previous_dot)
                return false;
            previous_dot = true;
        } else if (is_local_char(text[i])) {
            previous_dot = false;
        } else {
            return false;
        }
    }
    if (i == 0 || i == size || previous_dot)
        return false;
    bool domain_dot = false;
    previous_dot = true;
    for (++i; i < size; ++i) {
        if (text[i] == '.') {
            if (previous_dot)
                return false;
            previous_dot = domain_dot = true;
        } else if (is_domain_char(text[i])) {
            previous_dot = false;
        } else {
            return false;
        }
    }
    return domain_dot && !previous_dot;
}

constexpr int LINEAR_LOOKUPS = 4;

// The line scan of the suppression file: byte kinds, and the states of a plain canonical address
// (dot-atom "@" dot-atom from the narrow alphabet of is_plain_canonical).
enum Kind : unsigned char { K_ALNUM, K_HYPHEN, K_LOCAL_SYMBOL, K_DOT, K_AT, K_OTHER, K_BREAK, KIND_COUNT };
enum State : unsigned char { START_LOCAL, IN_LOCAL, START_LABEL, IN_LABEL, FAILED, STATE_COUNT };

constexpr std::array<unsigned char, 256> make_kinds()
{
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        unsigned char kind = K_OTHER;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            kind = K_ALNUM;
        else if (c == '-')
            kind = K_HYPHEN;
        else if (c == '_' || c == '%' || c == '+')
            kind = K_LOCAL_SYMBOL;
        else if (c == '.')
            kind = K_DOT;
        else if (c == '@')
            kind = K_AT;
        else if (c == '\n' || c == '\r')
            kind = K_BREAK;
        kinds[std::size_t(c)] = kind;
    }
    return kinds;
}

constexpr std::array<unsigned char, 256> KIND = make_kinds();

// NEXT[state][kind]; START_LABEL is entered after the at-sign and after every dot of the domain.
constexpr unsigned char NEXT[STATE_COUNT][KIND_COUNT] = {
    /* START_LOCAL */ {IN_LOCAL, IN_LOCAL, IN_LOCAL, FAILED, FAILED, FAILED, FAILED},
    /* IN_LOCAL    */ {IN_LOCAL, IN_LOCAL, IN_LOCAL, START_LOCAL, START_LABEL, FAILED, FAILED},
    /* START_LABEL */ {IN_LABEL, IN_LABEL, FAILED, FAILED, FAILED, FAILED, FAILED},
    /* IN_LABEL    */ {IN_LABEL, IN_LABEL, FAILED, START_LABEL, FAILED, FAILED, FAILED},
    /* FAILED      */ {FAILED, FAILED, FAILED, FAILED, FAILED, FAILED, FAILED},
};

std::size_t hash_bytes(const char* data, qsizetype size)
{
    return std::hash<std::string_view>{}(std::string_view(data, std::size_t(size)));
}

} // namespace

std::optional<QString> canonical_recipient(const QString& text)
{
    if (is_plain_canonical(reinterpret_cast<const char16_t*>(text.utf16()), text.size()))
        return text;
    return smtp_zorodi::normalize_single_recipient(text);
}

SuppressionSnapshot SuppressionSnapshot::read(SuppressionList& list)
{
    SuppressionSnapshot snapshot;
    if (!QFileInfo::exists(list.path()))
        return snapshot;
    auto full_load = [&list]() {
        // The list's own load: its rewrite, and its errors for a file that cannot be read or decoded.
        SuppressionSnapshot full;
        full.parsed_ = list.load_suppression();
        return full;
    };
    QFile file(list.path());
    if (!file.open(QIODevice::ReadOnly))
        return full_load();
    snapshot.bytes_ = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return full_load();

    const QByteArray& bytes = snapshot.bytes_;
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    bool checked_utf8 = false;
    snapshot.plain_lines_.reserve(std::size_t(size / 24 + 1));
    qsizetype pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos <= size) {
        // One line: up to CR, LF or the end; CR LF counts as one break. A plain canonical address is
        // recognized in the same sweep; anything else takes the careful path below.
        const qsizetype first = pos;
        qsizetype end = pos;
        int state = START_LOCAL;
        int labels = 0;  // the at-sign and every dot of the domain begin one
        for (; end < size; ++end) {
            const unsigned char kind = KIND[static_cast<unsigned char>(data[end])];
            if (kind == K_BREAK)
                break;
            state = NEXT[state][kind];
            labels += state == START_LABEL;
        }
        pos = end + 1;
        if (end < size && data[end] == '\r' && pos < size && data[pos] == '\n')
            ++pos;
        if (state == IN_LABEL && labels >= 2) {
            snapshot.plain_lines_.emplace_back(first, end - first);
            continue;
        }
        if (end == first)
            continue;
        bool non_ascii = false;
        for (qsizetype i = first; i < end; ++i)
            non_ascii = non_ascii || static_cast<unsigned char>(data[i]) >= 0x80;
        if (non_ascii && !checked_utf8) {
            if (!is_valid_utf8(bytes))
                return full_load();
            checked_utf8 = true;
        }
        const QString entry = QString::fromUtf8(data + first, end - first).trimmed();
        if (entry.isEmpty())
            continue;
        if (const std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(entry)) {
            if (*canonical != entry)
                return full_load();
            snapshot.parsed_.insert(*canonical);
        }
        // A malformed line suppresses nothing.
    }
    return snapshot;
}

void SuppressionSnapshot::build_index() const
{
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

bool SuppressionSnapshot::plain_contains(const QByteArray& address) const
{
    const char* const data = bytes_.constData();
    const auto equal = [&](std::size_t line) {
        const auto& [offset, length] = plain_lines_[line];
        return length == address.size() && std::memcmp(data + offset, address.constData(), std::size_t(length)) == 0;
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
    for (std::size_t slot = hash_bytes(address.constData(), address.size()) % slots_.size(); slots_[slot] != 0;
         slot = slot + 1 == slots_.size() ? 0 : slot + 1) {
        if (equal(slots_[slot] - 1))
            return true;
    }
    return false;
}

bool SuppressionSnapshot::contains(const QString& canonical_address) const
{
    return parsed_.contains(canonical_address) || plain_contains(canonical_address.toUtf8());
}

} // namespace zorodi
