/*
 * Reads one hand-typed mailbox by recursive descent over a QString. The full form, an optional
 * display name and an angle address, is tried first, then a bare address, and the result counts
 * only if nothing but white space and comments follows. The parsing methods share one cursor that
 * moves forward as text is accepted; a failing method may leave it part-way, so whoever wants to
 * try another form saves and restores it. Addresses are built from raw text with quotes and
 * escapes kept, display names from the decoded content.
 */
#include "smtp_zorodi/mailbox_parser.h"

#include <QStringList>

namespace smtp_zorodi {

namespace {

bool is_wsp(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// atext, widened by RFC 6532 to every non-ASCII character.
bool is_atext(QChar c) {
    // The test runs on UTF-16 units, so both halves of a surrogate pair pass and a character
    // outside the BMP is not split.
    const char16_t u = c.unicode();
    if (u >= 0x80)
        return true;
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    return QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c);
}

class Parser {
public:
    explicit Parser(const QString& text) : s_(text) {}

    std::optional<ParsedMailbox> mailbox() {
        const qsizetype start = pos_;
        // This form has to go first and be undone on failure, because the local part of a bare
        // address also reads as a phrase: in "ann@host" the phrase takes "ann", the next character
        // is not "<", and parsing restarts from the saved position.
        if (auto named = name_addr())
            return named;
        pos_ = start;
        ParsedMailbox bare;
        if (!addr_spec(bare.address))
            return std::nullopt;
        return bare;
    }

    bool at_end() {
        if (!cfws())
            return false;
        return pos_ == s_.size();
    }

private:
    bool more() const { return pos_ < s_.size(); }
    // At the end this yields the null QChar, which equals none of the characters the grammar looks
    // for, so callers can compare without asking more() first.
    QChar peek() const { return more() ? s_.at(pos_) : QChar(); }

    // Skips white space and (nested) comments; false on an unterminated comment.
    bool cfws() {
        // White space and comments may alternate, so after each closed comment the loop looks for
        // white space again.
        for (;;) {
            while (more() && is_wsp(peek()))
                ++pos_;
            if (peek() != u'(')
                return true;
            // The opening parenthesis is still unread, so the inner loop counts it too: "(a(b)c)"
            // takes the depth through 1, 2, 1, 0. A backslash consumes the next character, so an
            // escaped parenthesis changes no depth.
            int depth = 0;
            while (more()) {
                const QChar c = s_.at(pos_++);
                if (c == u'\\') {
                    if (!more())
                        return false;
                    ++pos_;
                } else if (c == u'(') {
                    ++depth;
                } else if (c == u')') {
                    if (--depth == 0)
                        break;
                }
            }
            if (depth != 0)
                return false;
        }
    }

    bool atom(QString& out) {
        const qsizetype start = pos_;
        while (more() && is_atext(peek()))
            ++pos_;
        out = s_.mid(start, pos_ - start);
        return pos_ > start;
    }

    // A quoted string; `raw` keeps the quotes and escapes (for an address), `value` is the content.
    bool quoted_string(QString& raw, QString& value) {
        if (peek() != u'"')
            return false;
        const qsizetype start = pos_++;
        value.clear();
        while (more()) {
            const QChar c = s_.at(pos_++);
            if (c == u'"') {
                raw = s_.mid(start, pos_ - start);
                return true;
            }
            if (c == u'\r' || c == u'\n')
                return false;
            if (c == u'\\') {
                // An escape needs a character after it, and that character may not be a line
                // break. The backslash is dropped from `value` but stays in `raw`, which is cut
                // from the source text.
                if (!more() || s_.at(pos_) == u'\r' || s_.at(pos_) == u'\n')
                    return false;
                value += s_.at(pos_++);
                continue;
            }
            value += c;
        }
        return false;
    }

    // word = atom / quoted-string, each with optional CFWS around it.
    bool word(QString& raw, QString& value) {
        // Only the CFWS before the word is consumed; whatever follows is left for the caller's
        // next cfws().
        const qsizetype start = pos_;
        if (!cfws())
            return false;
        if (peek() == u'"') {
            if (!quoted_string(raw, value)) {
                pos_ = start;
                return false;
            }
        } else if (atom(raw)) {
            value = raw;
        } else {
            pos_ = start;
            return false;
        }
        return true;
    }

    // phrase = 1*word, with the obsolete "." between words that real clients produce (John Q. Public).
    bool phrase(QString& out) {
        QStringList words;
        QString raw, value;
        if (!word(raw, value))
            return false;
        words << value;
        for (;;) {
            const qsizetype save = pos_;
            if (word(raw, value)) {
                words << value;
                continue;
            }
            // No further word starts here, so the position goes back to just after the last one
            // and a dot is tried. In "John Q. Public" the dot is glued to "Q", and joining the
            // words gives "John Q. Public" again.
            pos_ = save;
            if (!cfws())
                return false;
            if (peek() == u'.') {
                ++pos_;
                words.last() += u'.';
                continue;
            }
            pos_ = save;
            break;
        }
        out = words.join(u' ');
        return true;
    }

    std::optional<ParsedMailbox> name_addr() {
        ParsedMailbox result;
        const qsizetype save = pos_;
        // The display name is optional: phrase() writes its output only on success, so
        // "<ann@host>" goes on from the saved position with an empty name.
        if (!phrase(result.display_name))
            pos_ = save;
        if (!cfws() || peek() != u'<')
            return std::nullopt;
        ++pos_;
        if (!addr_spec(result.address))
            return std::nullopt;
        if (!cfws() || peek() != u'>')
            return std::nullopt;
        ++pos_;
        return result;
    }

    // local-part = word *("." word), as the obsolete syntax allows, so "john . doe" is read too.
    bool local_part(QString& out) {
        QString raw, value;
        if (!word(raw, value))
            return false;
        out = raw;
        for (;;) {
            const qsizetype save = pos_;
            if (!cfws())
                return false;
            if (peek() != u'.') {
                pos_ = save;
                return true;
            }
            ++pos_;
            if (!word(raw, value))
                return false;
            // The raw text is appended without the skipped CFWS, so "john . doe" becomes
            // "john.doe" while a quoted word keeps its quotes.
            out += u'.' + raw;
        }
    }

    // Atoms and dots in any arrangement: a dot at either edge is accepted on purpose.
    bool domain(QString& out) {
        if (!cfws())
            return false;
        if (peek() == u'[') {
            const qsizetype start = pos_;
            while (more() && peek() != u']') {
                const QChar c = peek();
                // The opening bracket itself is read by this loop, hence the exception for the
                // start position; a second one is refused.
                if (c == u'[' && pos_ != start)
                    return false;
                if (c == u'\\' || c == u'\r' || c == u'\n')
                    return false;
                ++pos_;
            }
            if (!more())
                return false;
            ++pos_;
            out = s_.mid(start, pos_ - start);
            out.remove(u' ');
            out.remove(u'\t');
            return true;
        }
        out.clear();
        for (;;) {
            if (!cfws())
                return false;
            QString part;
            // An atom may only open the domain or follow a dot. Without this "host name" would
            // merge into "hostname"; instead the loop stops before "name" and at_end() then
            // rejects the text.
            const bool atom_allowed = out.isEmpty() || out.endsWith(u'.');
            if (atom_allowed && atom(part)) {
                out += part;
            } else if (peek() == u'.') {
                ++pos_;
                out += u'.';
            } else {
                break;
            }
        }
        return !out.isEmpty();
    }

    bool addr_spec(QString& out) {
        QString local, dom;
        if (!local_part(local))
            return false;
        if (!cfws() || peek() != u'@')
            return false;
        ++pos_;
        if (!domain(dom))
            return false;
        out = local + u'@' + dom;
        return true;
    }

    // Held by reference, so the text must outlive the parser.
    const QString& s_;
    qsizetype pos_ = 0;
};

} // namespace

std::optional<ParsedMailbox> parse_single_mailbox(const QString& text) {
    Parser parser(text);
    auto result = parser.mailbox();
    // Both checks are needed: in "a@b, c@d" the first mailbox parses well, and only the leftover
    // comma shows that the text is a list.
    if (!result || !parser.at_end())
        return std::nullopt;
    return result;
}

} // namespace smtp_zorodi
