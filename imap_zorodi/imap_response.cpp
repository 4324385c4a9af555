/*
 * Turns a raw response, held as line pieces with literals between them, into a kind, tag, status
 * and list of values, and prepares mailbox names for sending and for display. A reader steps
 * through the pieces, and small recursive parsers take atoms, quoted strings, literals and lists
 * from it. Malformed input gives an empty result all the way up, so callers never see a
 * half-parsed response. The literal announcement is recognised by one shared function, which also
 * tells the connection how much to read.
 */
#include "imap_zorodi/imap_response.h"

#include <cctype>

namespace imap_zorodi {

namespace {

// Limits the recursion a server can cause: a value inside 16 lists is accepted, one inside 17
// makes the response bad.
constexpr int MAX_DEPTH = 16;

bool upper_equals(const QByteArray& text, const char* upper) {
    return text.compare(QByteArray(upper), Qt::CaseInsensitive) == 0;
}

// Walks the pieces and literals of one response as one stream of characters with literal tokens in it.
class Reader {
public:
    // Keeps a reference, so the raw response must outlive the reader. A copy is just that
    // reference and two positions, which makes looking ahead cheap.
    explicit Reader(const RawResponse& raw) : raw_(raw) {}

    // The end of a piece is the end of the response only in the last piece; before that a literal
    // still waits to be taken.
    bool at_end() const { return piece_ == raw_.pieces.size() - 1 && pos_ >= current().size(); }
    char peek() const { return pos_ < current().size() ? current().at(pos_) : '\0'; }
    bool at_piece_end() const { return pos_ >= current().size(); }
    void advance() { ++pos_; }

    void skip_spaces() {
        while (!at_piece_end() && peek() == ' ')
            ++pos_;
    }

    QByteArray rest_of_piece() {
        QByteArray rest = current().mid(pos_);
        pos_ = current().size();
        return rest;
    }

    // At "{n}" closing the piece: the literal, and the reader moves on into the next piece.
    std::optional<QByteArray> take_literal() {
        const QByteArray tail = current().mid(pos_);
        const std::optional<qint64> size = announced_literal(tail);
        // The announcement must be all that is left of the piece. In "{5} {7}" the size found is
        // 7, but the first brace closes at index 2 instead of 6, so it is refused.
        if (!size || tail.indexOf('}') != tail.size() - 1 || piece_ >= raw_.literals.size())
            return std::nullopt;
        // Literal n follows piece n, so one index serves both.
        const QByteArray literal = raw_.literals.at(piece_);
        if (literal.size() != *size)
            return std::nullopt;
        ++piece_;
        pos_ = 0;
        return literal;
    }

private:
    const QByteArray& current() const { return raw_.pieces.at(piece_); }

    const RawResponse& raw_;
    qsizetype piece_ = 0;
    qsizetype pos_ = 0;
};

// Backslash, "*", "%" and "]" pass, since server data such as the flag \Seen needs them;
// quoted_argument is stricter about what is sent.
bool is_atom_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != '(' && c != ')' && c != '{' && c != '"' && c != ' ';
}

std::optional<ImapValue> parse_value(Reader& in, int depth);

// Starts after the opening parenthesis. Blanks between items are optional, so "(A(B))" gives an
// atom and a list. After a literal the reader stands in the next piece, which lets a list span
// several.
std::optional<QList<ImapValue>> parse_list_items(Reader& in, int depth) {
    QList<ImapValue> items;
    for (;;) {
        in.skip_spaces();
        if (in.at_piece_end())
            return std::nullopt;
        if (in.peek() == ')') {
            in.advance();
            return items;
        }
        std::optional<ImapValue> value = parse_value(in, depth);
        if (!value)
            return std::nullopt;
        items.append(std::move(*value));
    }
}

std::optional<ImapValue> parse_quoted(Reader& in) {
    in.advance();
    ImapValue value{ImapValue::Kind::String, {}, {}};
    for (;;) {
        if (in.at_piece_end())
            return std::nullopt;
        char c = in.peek();
        in.advance();
        if (c == '"')
            return value;
        // A backslash makes the next character plain text, so "a\"b" yields a"b and the inner
        // quote does not end the string.
        if (c == '\\') {
            if (in.at_piece_end())
                return std::nullopt;
            c = in.peek();
            in.advance();
        }
        value.text += c;
    }
}

// An atom, with any "[...]" section (which may hold blanks and lists, as BODY[HEADER.FIELDS (A B)] does)
// and "<n>" partial marker kept in its text.
std::optional<ImapValue> parse_atom(Reader& in) {
    ImapValue value{ImapValue::Kind::Atom, {}, {}};
    int brackets = 0;
    while (!in.at_piece_end()) {
        const char c = in.peek();
        if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            // A "]" that closes nothing ends the atom and stays unread; the caller then finds it
            // where a value or a blank should be and refuses the response.
            if (brackets == 0)
                break;
            --brackets;
        } else if (brackets == 0 && !is_atom_char(c)) {
            break;
        } else if (brackets > 0 && (c == '\r' || c == '\n' || c == '\0')) {
            return std::nullopt;
        }
        value.text += c;
        in.advance();
    }
    // Refusing an empty atom also guarantees progress: otherwise a character that no parser takes
    // would keep parse_list_items looping forever.
    if (brackets != 0 || value.text.isEmpty())
        return std::nullopt;
    // Only the bare word becomes Nil; a quoted "NIL" is an ordinary string.
    if (upper_equals(value.text, "NIL"))
        value.kind = ImapValue::Kind::Nil;
    return value;
}

std::optional<ImapValue> parse_value(Reader& in, int depth) {
    if (depth > MAX_DEPTH)
        return std::nullopt;
    switch (in.peek()) {
    case '(': {
        in.advance();
        std::optional<QList<ImapValue>> items = parse_list_items(in, depth + 1);
        if (!items)
            return std::nullopt;
        return ImapValue{ImapValue::Kind::List, {}, std::move(*items)};
    }
    case '"':
        return parse_quoted(in);
    case '{': {
        std::optional<QByteArray> literal = in.take_literal();
        if (!literal)
            return std::nullopt;
        return ImapValue{ImapValue::Kind::String, std::move(*literal), {}};
    }
    default:
        return parse_atom(in);
    }
}

bool is_status_word(const QByteArray& word) {
    for (const char* status : {"OK", "NO", "BAD", "PREAUTH", "BYE"}) {
        if (upper_equals(word, status))
            return true;
    }
    return false;
}

QByteArray take_word(Reader& in) {
    QByteArray word;
    while (!in.at_piece_end() && in.peek() != ' ')
        word += in.peek(), in.advance();
    return word;
}

// "[CODE args] text" after a status word; the text runs to the end of the line.
bool parse_status_rest(Reader& in, ParsedResponse& out) {
    in.skip_spaces();
    if (!in.at_piece_end() && in.peek() == '[') {
        in.advance();
        // Counts brackets opened inside the code, so that "[A [B] C]" ends at the last bracket and
        // not after B.
        int depth = 0;
        for (;;) {
            if (in.at_piece_end())
                return false;
            const char c = in.peek();
            in.advance();
            if (c == '[')
                ++depth;
            else if (c == ']' && depth-- == 0)
                break;
            out.code += c;
        }
        const qsizetype blank = out.code.indexOf(' ');
        // Only the code's name is put in upper case; its arguments may be case-sensitive.
        // "[uidnext 7]" becomes "UIDNEXT 7".
        out.code = (blank < 0 ? out.code : out.code.left(blank)).toUpper() +
                   (blank < 0 ? QByteArray() : out.code.mid(blank));
        in.skip_spaces();
    }
    // A literal inside status text is not something a reading client needs; it makes the response bad.
    out.text = in.rest_of_piece();
    return in.at_end();
}

} // namespace

// False for a quoted string with the same letters, and for a parsed NIL, which has a kind of its
// own.
bool ImapValue::is_atom(const char* upper) const {
    return kind == Kind::Atom && upper_equals(text, upper);
}

std::optional<qint64> announced_literal(const QByteArray& piece) {
    if (!piece.endsWith('}'))
        return std::nullopt;
    const qsizetype open = piece.lastIndexOf('{');
    if (open < 0)
        return std::nullopt;
    // Both braces are left out: "{12}" has size 4 and opens at 0, so 2 characters from index 1
    // remain. A trailing "+", as in "{12+}", is accepted too.
    QByteArray digits = piece.mid(open + 1, piece.size() - open - 2);
    if (digits.endsWith('+'))
        digits.chop(1);
    // Twelve digits always fit in a qint64, so the conversion below cannot overflow.
    if (digits.isEmpty() || digits.size() > 12)
        return std::nullopt;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return digits.toLongLong();
}

std::optional<ParsedResponse> parse_response(const RawResponse& raw) {
    // The reader relies on this count: moving past a literal always finds another piece.
    if (raw.pieces.isEmpty() || raw.pieces.size() != raw.literals.size() + 1)
        return std::nullopt;
    Reader in(raw);
    ParsedResponse out;
    const QByteArray first = take_word(in);
    if (first.isEmpty())
        return std::nullopt;
    if (first == "+") {
        out.kind = ParsedResponse::Kind::Continuation;
        in.skip_spaces();
        out.text = in.rest_of_piece();
        return in.at_end() ? std::optional(out) : std::nullopt;
    }
    in.skip_spaces();
    if (first == "*") {
        out.kind = ParsedResponse::Kind::Untagged;
    } else {
        for (char c : first) {
            if (!is_atom_char(c) || c == '+' || c == '*')
                return std::nullopt;
        }
        out.kind = ParsedResponse::Kind::Tagged;
        out.tag = first;
    }

    // Status responses carry free text; the others are values to the end.
    const QByteArray second = [&] {
        // Looks at the word on a copy, leaving the real reader in front of it. In "* 12 EXISTS"
        // the 12 is no status word and is then parsed as the first value.
        Reader probe = in;
        return take_word(probe);
    }();
    if (is_status_word(second)) {
        take_word(in);
        out.status = second.toUpper();
        if (!parse_status_rest(in, out))
            return std::nullopt;
        return out;
    }
    // A tagged response that is not a status cannot complete a command, so it is refused.
    if (out.kind == ParsedResponse::Kind::Tagged)
        return std::nullopt;
    while (!in.at_end()) {
        in.skip_spaces();
        // Tested again after the blanks, so that trailing ones do not count as a missing value.
        if (in.at_end())
            break;
        std::optional<ImapValue> value = parse_value(in, 0);
        if (!value)
            return std::nullopt;
        out.values.append(std::move(*value));
        // Values must be separated here, so an atom directly followed by a quote or parenthesis is
        // refused, unlike inside a list.
        if (!in.at_piece_end() && in.peek() != ' ')
            return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> quoted_argument(const QByteArray& text) {
    // A line break would end the command early and turn the rest into another one, and a quoted
    // string cannot carry these bytes even when escaped.
    if (text.contains('\r') || text.contains('\n') || text.contains('\0'))
        return std::nullopt;
    // Empty text has to be sent as a pair of quotes, or the argument would vanish from the
    // command.
    bool atom = !text.isEmpty();
    for (char c : text) {
        if (!is_atom_char(c) || c == '%' || c == '*' || c == '\\' || c == ']')
            atom = false;
    }
    // An unquoted NIL would be read as "no value" instead of as a name.
    if (atom && !upper_equals(text, "NIL"))
        return text;
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Decodes modified UTF-7. In "Caf&AOk-" the "&" is at 3 and the "-" at 7, so the 3 characters
// "AOk" decode to the bytes 00 E9, which is "é". A name that does not decode is returned whole as
// it came, so the folder can still be shown.
QString display_mailbox_name(const QByteArray& name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        if (c != '&') {
            out += QLatin1Char(c);
            continue;
        }
        const qsizetype end = name.indexOf('-', i + 1);
        if (end < 0)
            return QString::fromLatin1(name);
        // "&-" stands for a plain ampersand.
        if (end == i + 1) {
            out += u'&';
        } else {
            // This encoding uses "," where ordinary Base64 has "/".
            QByteArray b64 = name.mid(i + 1, end - i - 1).replace(',', '/');
            const QByteArray utf16 = QByteArray::fromBase64(b64);
            if (utf16.isEmpty() || utf16.size() % 2 != 0)
                return QString::fromLatin1(name);
            // Each pair of bytes is one UTF-16 unit, high byte first. Characters beyond 16 bits
            // arrive as two units and form a surrogate pair in the QString.
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2)
                out += QChar(static_cast<char16_t>((static_cast<unsigned char>(utf16.at(k)) << 8) |
                                                   static_cast<unsigned char>(utf16.at(k + 1))));
        }
        // Leaves i on the closing "-", which the loop's increment then skips.
        i = end;
    }
    return out;
}

} // namespace imap_zorodi
