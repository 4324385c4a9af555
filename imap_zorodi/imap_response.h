#pragma once
// The parts of an IMAP server response (RFC 3501 section 7) that reading a mailbox needs, parsed from the
// lines and literals the connection read. Pure functions of their input: the fuzz target drives them.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace imap_zorodi {

// One response as it came off the wire: the line pieces between literals, and the literals themselves.
// pieces.size() == literals.size() + 1; a piece that a literal follows ends with its "{n}" announcement.
struct RawResponse {
    QList<QByteArray> pieces;
    QList<QByteArray> literals;
};

// One value of a response: an atom (a number, a flag, a keyword with any "[...]" section it carries,
// "<0>" partial markers included), a string (quoted or literal), NIL, or a parenthesised list.
struct ImapValue {
    enum class Kind { Atom, String, Nil, List };
    Kind kind = Kind::Atom;
    QByteArray text;       // atom or string contents
    QList<ImapValue> items; // list members

    bool is_atom(const char* upper) const; // case-insensitive comparison with an upper-case keyword
    bool is_list() const { return kind == Kind::List; }
    // Atom or string contents; NIL and lists give an empty text.
    QByteArray string() const { return kind == Kind::Atom || kind == Kind::String ? text : QByteArray(); }
};

// A response broken into its parts.
struct ParsedResponse {
    enum class Kind { Untagged, Continuation, Tagged };
    Kind kind = Kind::Untagged;
    QByteArray tag;  // for Tagged
    // For a status response (OK, NO, BAD, PREAUTH, BYE; tagged or untagged): the status word in upper case,
    // the bracketed response code (its first word upper case, e.g. "UIDVALIDITY 42") and the text after it.
    QByteArray status;
    QByteArray code;
    QByteArray text;
    // For any other untagged response: its values in order ("5" "EXISTS"; "LIST" (...) "/" "INBOX";
    // "5" "FETCH" (...)). A continuation keeps its text.
    QList<ImapValue> values;
};

// nullopt for a response that does not parse (unbalanced lists, a string that never ends, nesting deeper
// than any real server sends, a literal that does not match its announcement).
std::optional<ParsedResponse> parse_response(const RawResponse& raw);

// The announced size of a literal that ends this line piece ("... {123}" or "{123+}"), or nullopt.
std::optional<qint64> announced_literal(const QByteArray& piece);

// A string argument for a command: an atom-safe text as it is, anything else quoted with '\' and '"'
// escaped. nullopt when the text holds CR, LF or NUL, which no quoted string can carry.
std::optional<QByteArray> quoted_argument(const QByteArray& text);

// RFC 3501's modified UTF-7 mailbox name (section 5.1.3) as Unicode, for showing; a name that is not
// validly encoded is shown as its bytes. Commands always send back the name exactly as LIST gave it.
QString display_mailbox_name(const QByteArray& name);

} // namespace imap_zorodi
