// The response parser on its own: the shapes a mailbox scan meets, and input it must refuse.
#include "imap_zorodi/imap_client.h"
#include "imap_zorodi/imap_response.h"

#include <QtTest>

using imap_zorodi::ImapValue;
using imap_zorodi::ParsedResponse;
using imap_zorodi::RawResponse;

// Lets the tables carry a RawResponse in a column, which QTest stores as a QVariant.
Q_DECLARE_METATYPE(RawResponse)

namespace {

// A compact picture of values for comparing: atoms bare, strings quoted, NIL, lists in parentheses.
QByteArray shape(const QList<ImapValue>& values) {
    // Quotes inside a string are not escaped, so the picture is for comparing only and cannot be
    // parsed back. The string Junk "mail" becomes "Junk "mail"".
    QByteArrayList parts;
    for (const ImapValue& v : values) {
        switch (v.kind) {
        case ImapValue::Kind::Atom:
            parts << v.text;
            break;
        case ImapValue::Kind::String:
            parts << '"' + v.text + '"';
            break;
        case ImapValue::Kind::Nil:
            parts << "NIL";
            break;
        case ImapValue::Kind::List:
            // Calls itself for the nested values, so an empty list comes out as () and stays
            // distinct from NIL.
            parts << '(' + shape(v.items) + ')';
            break;
        }
    }
    return parts.join(' ');
}

// A RawResponse holds the text pieces and, separately, the literals that stood between them. A
// response without literals is one piece and an empty second list.
RawResponse line(const QByteArray& text) {
    return {{text}, {}};
}

} // namespace

// Table-driven tests of the free functions behind the client, with no server or socket involved.
// Most tables pair an input with its expected result; the parser takes a response already split
// into text and literals, with one more piece than there are literals.
class TestImapResponse : public QObject {
    Q_OBJECT

private slots:
    void status_responses_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("rest");
        // The kind travels as an int, so the enum needs no metatype declaration; the test casts
        // the parsed kind the same way.
        const int untagged = int(ParsedResponse::Kind::Untagged);
        const int tagged = int(ParsedResponse::Kind::Tagged);
        // The code comes back without its brackets, and the text starts after the blank that
        // follows them.
        QTest::newRow("greeting with capabilities")
            << QByteArray("* OK [CAPABILITY IMAP4rev1 STARTTLS] Dovecot ready.") << untagged << QByteArray()
            << QByteArray("OK") << QByteArray("CAPABILITY IMAP4rev1 STARTTLS") << QByteArray("Dovecot ready.");
        // Status and code word are expected in upper case whatever the server sent, so callers can
        // compare them directly. The free text keeps its case.
        QTest::newRow("UIDVALIDITY, code word in lower case")
            << QByteArray("* ok [uidvalidity 1797850163] UIDs valid") << untagged << QByteArray()
            << QByteArray("OK") << QByteArray("UIDVALIDITY 1797850163") << QByteArray("UIDs valid");
        QTest::newRow("tagged refusal") << QByteArray("z3 NO [AUTHENTICATIONFAILED] Authentication failed.")
                                        << tagged << QByteArray("z3") << QByteArray("NO")
                                        << QByteArray("AUTHENTICATIONFAILED") << QByteArray("Authentication failed.");
        // A status with nothing after it is still valid; code and text are just empty.
        QTest::newRow("tagged BAD without text") << QByteArray("z9 BAD") << tagged << QByteArray("z9")
                                                 << QByteArray("BAD") << QByteArray() << QByteArray();
        QTest::newRow("bye") << QByteArray("* BYE Server shutting down") << untagged << QByteArray()
                             << QByteArray("BYE") << QByteArray() << QByteArray("Server shutting down");
    }
    void status_responses() {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(QByteArray, tag);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, rest);
        const auto parsed = imap_zorodi::parse_response(line(text));
        QVERIFY(parsed);
        QCOMPARE(int(parsed->kind), kind);
        QCOMPARE(parsed->tag, tag);
        QCOMPARE(parsed->status, status);
        QCOMPARE(parsed->code, code);
        QCOMPARE(parsed->text, rest);
    }

    void data_responses_data() {
        QTest::addColumn<RawResponse>("raw");
        QTest::addColumn<QByteArray>("values");
        QTest::newRow("exists") << line("* 23 EXISTS") << QByteArray("23 EXISTS");
        QTest::newRow("search") << line("* SEARCH 4 9 12") << QByteArray("SEARCH 4 9 12");
        QTest::newRow("empty search") << line("* SEARCH") << QByteArray("SEARCH");
        QTest::newRow("list, quoted name with an escaped quote")
            << line("* LIST (\\HasNoChildren \\Junk) \"/\" \"Junk \\\"mail\\\"\"")
            << QByteArray("LIST (\\HasNoChildren \\Junk) \"/\" \"Junk \"mail\"\"");
        QTest::newRow("list, NIL delimiter and atom name")
            << line("* LIST (\\Noselect) NIL Archive") << QByteArray("LIST (\\Noselect) NIL Archive");
        // "Sent Mail" has 9 bytes, as announced. Nothing follows the literal, but an empty last
        // piece still has to be there, and the {9} itself leaves no trace in the values.
        QTest::newRow("list, name as a literal")
            << RawResponse{{"* LIST () \"/\" {9}", ""}, {"Sent Mail"}}
            << QByteArray("LIST () \"/\" \"Sent Mail\"");
        // The section holds a blank and parentheses and still belongs to one atom. A parser that
        // split it would give shape() a separate ] and so a blank before it. The literal is 6 + 11
        // + 2 = 19 bytes long, line break included.
        QTest::newRow("fetch with a section and a literal")
            << RawResponse{{"* 12 FETCH (UID 5 RFC822.SIZE 321 BODY[HEADER.FIELDS (FROM TO)] {19}", ")"},
                           {"From: a@b.example\r\n"}}
            << QByteArray("12 FETCH (UID 5 RFC822.SIZE 321 BODY[HEADER.FIELDS (FROM TO)] \"From: a@b.example\r\n\")");
        // Two literals sit between three pieces and are taken in order, abc for {3} and de for
        // {2}. The <0> stays part of the item's name.
        QTest::newRow("fetch of a partial body, two literals")
            << RawResponse{{"* 1 FETCH (BODY[]<0> {3}", " UID 7 X {2}", ")"}, {"abc", "de"}}
            << QByteArray("1 FETCH (BODY[]<0> \"abc\" UID 7 X \"de\")");
        // {2+} is the form that does not wait for a go-ahead. The parser has to read it just like
        // {2}.
        QTest::newRow("literal-plus announcement")
            << RawResponse{{"* 1 FETCH (BODY[] {2+}", ")"}, {"hi"}} << QByteArray("1 FETCH (BODY[] \"hi\")");
    }
    void data_responses() {
        QFETCH(RawResponse, raw);
        QFETCH(QByteArray, values);
        const auto parsed = imap_zorodi::parse_response(raw);
        QVERIFY(parsed);
        QCOMPARE(parsed->kind, ParsedResponse::Kind::Untagged);
        QCOMPARE(shape(parsed->values), values);
    }

    // Every row must give an empty optional. A partly read response would be worse than none,
    // since the client could take it for a full answer.
    void bad_responses_are_refused_data() {
        QTest::addColumn<RawResponse>("raw");
        QTest::newRow("nothing") << line("");
        QTest::newRow("unbalanced list") << line("* 1 FETCH (UID 5");
        QTest::newRow("too many closing") << line("* 1 FETCH (UID 5))");
        QTest::newRow("string that never ends") << line("* LIST () \"/\" \"Junk");
        QTest::newRow("section that never ends") << line("* 1 FETCH (BODY[HEADER 5)");
        // Five bytes are announced and three are present; the parser must compare the two and not
        // just use what it got.
        QTest::newRow("literal shorter than announced")
            << RawResponse{{"* 1 FETCH (BODY[] {5}", ")"}, {"abc"}};
        // The piece ends in an announcement, but neither the literal nor the piece after it
        // exists.
        QTest::newRow("literal announced, none read") << RawResponse{{"* 1 FETCH (BODY[] {5}"}, {}};
        // One literal needs two pieces around it, the first ending in an announcement. Here there
        // is a single piece with none.
        QTest::newRow("pieces and literals do not match") << RawResponse{{"* 1 EXISTS"}, {"x"}};
        // The 40 lists are properly closed, so only their depth can be the cause of the refusal.
        QTest::newRow("nesting deeper than a server sends")
            << line("* X " + QByteArray(40, '(') + QByteArray(40, ')'));
        // Only a status such as OK, NO or BAD may follow a tag; data comes untagged.
        QTest::newRow("tagged data response") << line("z1 SEARCH 1 2");
        // IMAP does not allow a star in a tag, as it marks untagged responses.
        QTest::newRow("tag with a star") << line("z*1 OK done");
    }
    void bad_responses_are_refused() {
        QFETCH(RawResponse, raw);
        QVERIFY(!imap_zorodi::parse_response(raw));
    }

    // The server's go-ahead may have no text after the plus sign.
    void continuation() {
        const auto parsed = imap_zorodi::parse_response(line("+ "));
        QVERIFY(parsed);
        QCOMPARE(parsed->kind, ParsedResponse::Kind::Continuation);
    }

    void announced_literal_data() {
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<qint64>("size"); // -1: none
        QTest::newRow("plain") << QByteArray("* 1 FETCH (BODY[] {123}") << qint64(123);
        QTest::newRow("plus") << QByteArray("a LOGIN {5+}") << qint64(5);
        QTest::newRow("zero") << QByteArray("x {0}") << qint64(0);
        // Braces announce a literal only at the very end of a piece; anywhere else they are
        // ordinary text.
        QTest::newRow("not at the end") << QByteArray("x {5} y") << qint64(-1);
        QTest::newRow("not a number") << QByteArray("x {5a}") << qint64(-1);
        // Thirteen digits would still fit into a qint64, so this row tests a limit on the length
        // of the number, not an overflow.
        QTest::newRow("too many digits") << QByteArray("x {1234567890123}") << qint64(-1);
        QTest::newRow("empty") << QByteArray("x {}") << qint64(-1);
    }
    void announced_literal() {
        QFETCH(QByteArray, piece);
        QFETCH(qint64, size);
        const auto got = imap_zorodi::announced_literal(piece);
        // No literal can have -1 bytes, so this value keeps "none" apart from the valid size 0.
        QCOMPARE(got.value_or(-1), size);
    }

    void quoted_argument_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("argument"); // empty: refused
        QTest::newRow("atom") << QByteArray("INBOX") << QByteArray("INBOX");
        QTest::newRow("blank") << QByteArray("Sent Mail") << QByteArray("\"Sent Mail\"");
        // Both characters get a backslash in front, so a"b\c goes out as "a\"b\\c".
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("wildcard") << QByteArray("a*") << QByteArray("\"a*\"");
        // Sent bare, NIL would be read as the absence of a value and not as a folder with that
        // name.
        QTest::newRow("NIL is quoted") << QByteArray("NIL") << QByteArray("\"NIL\"");
        QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
        // A line break would end the command and turn the rest of the name into a second one, here
        // a DELETE. Quoting cannot prevent that, so there is no argument at all.
        QTest::newRow("line break refused") << QByteArray("a\r\nz2 DELETE INBOX") << QByteArray();
    }
    void quoted_argument() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, argument);
        const auto got = imap_zorodi::quoted_argument(text);
        // An accepted argument has at least its two quotation marks, so an empty array can safely
        // stand for a refusal.
        QCOMPARE(got.value_or(QByteArray()), argument);
    }

    // Folder names travel in IMAP's modified UTF-7: &- is a plain ampersand, and &APw- holds the
    // UTF-16 unit 00FC, which is ü, in Base64.
    void mailbox_names_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("Junk") << QStringLiteral("Junk");
        QTest::newRow("ampersand") << QByteArray("A&-B") << QStringLiteral("A&B");
        QTest::newRow("German") << QByteArray("Entw&APw-rfe") << QStringLiteral("Entwürfe");
        // The shifted part lacks its closing minus sign. The whole name is then shown as it came,
        // not half decoded.
        QTest::newRow("broken stays as bytes") << QByteArray("Bad&AP") << QStringLiteral("Bad&AP");
    }
    void mailbox_names() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QCOMPARE(imap_zorodi::display_mailbox_name(name), shown);
    }

    // Neighbouring UIDs join into a range, and two are enough for one: 1, 2, 3 gives 1:3, the lone
    // 5 stays as it is, and 7, 8 gives 7:8. This keeps the command line short for a large mailbox.
    void uid_sets_data() {
        QTest::addColumn<QList<quint32>>("uids");
        QTest::addColumn<QByteArray>("set");
        QTest::newRow("one") << QList<quint32>{7} << QByteArray("7");
        QTest::newRow("runs") << QList<quint32>{1, 2, 3, 5, 7, 8} << QByteArray("1:3,5,7:8");
        QTest::newRow("none") << QList<quint32>{} << QByteArray();
    }
    void uid_sets() {
        QFETCH(QList<quint32>, uids);
        QFETCH(QByteArray, set);
        QCOMPARE(imap_zorodi::uid_set(uids), set);
    }
};

QTEST_GUILESS_MAIN(TestImapResponse)
#include "test_imap_response.moc"
