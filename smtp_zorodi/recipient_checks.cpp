#include "smtp_zorodi/recipient_checks.h"

#include "smtp_zorodi/mailbox_parser.h"

namespace smtp_zorodi {

namespace {

// Characters that no reader can see, default-ignorable ones included (fillers, variation
// selectors, tags), which the general categories alone do not catch.
bool is_default_ignorable(char32_t c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// An address with a control, format or invisible character, a blank other than the ASCII space
// (which only a quoted local part can hold) or a broken surrogate looks like one mailbox on screen
// but names none that can be delivered; ordinary letters and marks of any script stay valid.
bool has_unusable_character(const QString& address) {
    for (qsizetype i = 0; i < address.size(); ++i) {
        char32_t c = address.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < address.size() && address.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(address.at(i), address.at(i + 1));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return true;
        }
        if (c == u' ')
            continue;
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
        if (QChar::isNonCharacter(c) || is_default_ignorable(c))
            return true;
    }
    return false;
}

bool is_plain_local_char(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '%' || c == '+' || c == '-';
}

bool is_plain_domain_char(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// dot-atom "@" dot-atom from a narrow alphabet with a dot in the domain: already trimmed, bare and in
// lower case, so the parser would return it unchanged. Most queue and suppression addresses look like
// this, and the scheduler checks many of them in every pass.
bool is_plain_canonical(QStringView text) {
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool previous_dot = true; // no part starts with a dot
    for (; i < size && text[i] != u'@'; ++i) {
        if (text[i] == u'.') {
            if (previous_dot)
                return false;
            previous_dot = true;
        } else if (is_plain_local_char(text[i].unicode())) {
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
        if (text[i] == u'.') {
            if (previous_dot)
                return false;
            previous_dot = domain_dot = true;
        } else if (is_plain_domain_char(text[i].unicode())) {
            previous_dot = false;
        } else {
            return false;
        }
    }
    return domain_dot && !previous_dot;
}

} // namespace

std::optional<QString> normalize_single_recipient(const QString& raw_address) {
    if (is_plain_canonical(raw_address))
        return raw_address;
    const QString text = raw_address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.contains(u',') || text.contains(u';'))
        return std::nullopt;
    QString address;
    if (const auto mailbox = parse_single_mailbox(text))
        address = mailbox->address.trimmed().toLower();
    if (address.isEmpty() || !address.contains(u'@') || address.startsWith(u'@') || address.endsWith(u'@'))
        return std::nullopt;
    if (has_unusable_character(address))
        return std::nullopt;
    const qsizetype at = address.indexOf(u'@');
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    if (local.isEmpty() || domain.isEmpty() || !domain.contains(u'.'))
        return std::nullopt;
    return address;
}

namespace {

// Where the text's structure stands at one character: inside a quoted string, a comment, an angle address
// or a domain literal, separators and colons belong to what encloses them.
class TopLevelScanner {
public:
    // Feeds one character; true when it stands at the top level, outside every enclosing part.
    bool top_level(QChar c) {
        if (escaped_) {
            escaped_ = false;
            return false;
        }
        if (quoted_) {
            if (c == u'\\')
                escaped_ = true;
            else if (c == u'"')
                quoted_ = false;
            return false;
        }
        if (comment_depth_ > 0) {
            if (c == u'\\')
                escaped_ = true;
            else if (c == u'(')
                ++comment_depth_;
            else if (c == u')')
                --comment_depth_;
            return false;
        }
        if (c == u'"') {
            quoted_ = true;
            return false;
        }
        if (c == u'(') {
            comment_depth_ = 1;
            return false;
        }
        if (c == u'<' || c == u'[') {
            ++bracket_depth_;
            return false;
        }
        if ((c == u'>' || c == u']') && bracket_depth_ > 0) {
            --bracket_depth_;
            return false;
        }
        return bracket_depth_ == 0;
    }
    bool in_comment() const { return comment_depth_ > 0; }

private:
    bool quoted_ = false;
    bool escaped_ = false;
    int comment_depth_ = 0;
    int bracket_depth_ = 0;
};

// A mailbox of one part: as a whole, or by its angle address when the display name holds a separator.
std::optional<QString> recipient_of_part(const QString& part) {
    if (auto whole = normalize_single_recipient(part))
        return whole;
    const qsizetype open = part.lastIndexOf(u'<');
    const qsizetype close = part.lastIndexOf(u'>');
    if (open < 0 || close <= open || !part.mid(close + 1).trimmed().isEmpty())
        return std::nullopt;
    return normalize_single_recipient(part.mid(open + 1, close - open - 1));
}

} // namespace

QStringList recipients_in_text(const QString& text) {
    QStringList parts;
    QString part;
    TopLevelScanner scanner;
    for (const QChar c : text) {
        // Comments say nothing of the address, and may hold separators of their own.
        const bool was_in_comment = scanner.in_comment();
        const bool top = scanner.top_level(c);
        if (was_in_comment || scanner.in_comment()) {
            if (!was_in_comment)
                part += u' ';
            continue;
        }
        if (top && (c == u',' || c == u';')) {
            parts << part;
            part.clear();
        } else if (top && c == u':') {
            // The display name of a group: what follows are its members.
            part.clear();
        } else {
            part += c;
        }
    }
    parts << part;
    QStringList found;
    for (const QString& candidate : std::as_const(parts)) {
        const std::optional<QString> address = recipient_of_part(candidate.trimmed());
        if (address && !found.contains(*address))
            found << *address;
    }
    return found;
}

} // namespace smtp_zorodi
