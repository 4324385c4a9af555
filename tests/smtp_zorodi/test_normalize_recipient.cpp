// What counts as exactly one recipient, and its canonical form.
#include "smtp_zorodi/smtp_zorodi.h"
#include "tests/support/random_address_text.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A blank in front never changes the answer but always keeps the text off the shortcut for plain
// addresses, so this is what the parser alone says.
std::optional<QString> parsed(const QString& text) {
    return smtp_zorodi::normalize_single_recipient(u' ' + text);
}

} // namespace

// Covers two readings of the same kind of text: the strict one that accepts exactly one recipient,
// and the lenient one that collects each address it finds. The last tests compare the shortcut for
// plain addresses with the full parser.
class TestNormalizeRecipient : public QObject {
    Q_OBJECT

private slots:
    void normalize_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical"); // null: refused

        // A null string, not merely an empty one, because normalize() recognises a refusal by
        // isNull().
        const QString none;
        // clang-format off
        QTest::newRow("bare") << QStringLiteral("bob@example.org") << QStringLiteral("bob@example.org");
        // The local part is lower-cased along with the domain, so spellings that differ only in
        // case count as the same recipient.
        QTest::newRow("mixed case, blanks around") << QStringLiteral("  Bob@Example.ORG \t") << QStringLiteral("bob@example.org");
        QTest::newRow("display name phrase") << QStringLiteral("  Bob Example <Bob.Example@Example.COM>  ") << QStringLiteral("bob.example@example.com");
        // A comma leads to a refusal even inside quotes, where it separates nothing. The next row
        // shows that quotes and parentheses in a name do no harm.
        QTest::newRow("quoted display name") << QStringLiteral("\"Example, Bob\" <bob@example.org>") << none;
        QTest::newRow("quoted display name, no comma") << QStringLiteral("\"Bob (the builder)\" <bob@example.org>") << QStringLiteral("bob@example.org");
        // The strict grammar wants a name with a dot in quotes, but the unquoted form is common
        // and is accepted.
        QTest::newRow("obsolete phrase with dot") << QStringLiteral("John Q. Public <JQP@example.org>") << QStringLiteral("jqp@example.org");
        QTest::newRow("angle brackets only") << QStringLiteral("<bob@example.org>") << QStringLiteral("bob@example.org");
        QTest::newRow("comment after") << QStringLiteral("bob@example.org (Bob at work)") << QStringLiteral("bob@example.org");
        QTest::newRow("comment inside") << QStringLiteral("bob(nested (comment))@example.org") << QStringLiteral("bob@example.org");
        QTest::newRow("blanks around at-sign") << QStringLiteral("bob @ example.org") << QStringLiteral("bob@example.org");
        // The quotes remain in the canonical form, since the blank would not be valid without
        // them.
        QTest::newRow("quoted local part") << QStringLiteral("\"bob smith\"@example.org") << QStringLiteral("\"bob smith\"@example.org");
        // Lower-casing covers letters outside ASCII, and the domain stays in Unicode instead of
        // becoming Punycode.
        QTest::newRow("non-ASCII") << QStringLiteral("Jörg <JÖRG@Exämple.ORG>") << QStringLiteral("jörg@exämple.org");
        // The domain must contain a dot, but it may be the first or last character.
        // "bob@localhost", further down, is refused for having none.
        QTest::newRow("domain begins with dot") << QStringLiteral("bob@.example.org") << QStringLiteral("bob@.example.org");
        QTest::newRow("domain ends with dot") << QStringLiteral("bob@example.org.") << QStringLiteral("bob@example.org.");
        QTest::newRow("plus tag") << QStringLiteral("bob+news@example.org") << QStringLiteral("bob+news@example.org");
        QTest::newRow("Cyrillic") << QStringLiteral("Иван@Пример.РФ") << QStringLiteral("иван@пример.рф");
        // Combining marks are part of ordinary spelling in this script, so the ban on invisible
        // characters must not catch them.
        QTest::newRow("Devanagari with combining marks") << QStringLiteral("अजय@डाटामेल.भारत") << QStringLiteral("अजय@डाटामेल.भारत");
        QTest::newRow("Chinese") << QStringLiteral("用户@例子.广告") << QStringLiteral("用户@例子.广告");
        // Stored as two UTF-16 units. Characters must be judged as whole code points, or the
        // halves would look like the lone surrogate refused below.
        QTest::newRow("emoji beyond the BMP") << QStringLiteral("\U0001F600@example.org") << QStringLiteral("\U0001F600@example.org");
        // The name is dropped from the result, so invisible characters there cannot reach the
        // address.
        QTest::newRow("invisible characters in the display name only") << QStringLiteral("\uFEFFBob\u200D Example <bob@example.org>") << QStringLiteral("bob@example.org");

        QTest::newRow("empty") << QString() << none;
        QTest::newRow("blanks only") << QStringLiteral("   ") << none;
        QTest::newRow("comma list") << QStringLiteral("bob@example.org, eve@example.org") << none;
        QTest::newRow("comma in quoted name") << QStringLiteral("\"Bob, the builder\" <bob@example.org>") << none;
        QTest::newRow("semicolon") << QStringLiteral("bob@example.org;") << none;
        // One member does not make a group a single recipient here, whereas recipients_in_text
        // does look inside groups.
        QTest::newRow("group") << QStringLiteral("Team: bob@example.org;") << none;
        QTest::newRow("group without semicolon") << QStringLiteral("Team: bob@example.org") << none;
        QTest::newRow("two addresses, blank") << QStringLiteral("bob@example.org eve@example.org") << none;
        QTest::newRow("two angle addresses") << QStringLiteral("<bob@example.org> <eve@example.org>") << none;
        QTest::newRow("domain without dot") << QStringLiteral("bob@localhost") << none;
        QTest::newRow("no at-sign") << QStringLiteral("bob.example.org") << none;
        QTest::newRow("starts with at-sign") << QStringLiteral("@example.org") << none;
        QTest::newRow("ends with at-sign") << QStringLiteral("bob@") << none;
        QTest::newRow("display name only") << QStringLiteral("Bob Example") << none;
        QTest::newRow("unclosed angle") << QStringLiteral("Bob <bob@example.org") << none;
        QTest::newRow("unclosed quote") << QStringLiteral("\"Bob <bob@example.org>") << none;
        QTest::newRow("unclosed comment") << QStringLiteral("bob@example.org (Bob") << none;
        // With the line break kept, the rest of the text could become a header of its own.
        QTest::newRow("line break inside") << QStringLiteral("bob@example.org\r\nBcc: eve@example.net") << none;
        QTest::newRow("junk after angle") << QStringLiteral("<bob@example.org> x") << none;

        // Looks like one mailbox on screen, but the address holds a character nobody can see or type.
        QTest::newRow("byte-order mark before") << QStringLiteral("\uFEFFbob@example.org") << none;
        QTest::newRow("byte-order mark in the domain") << QStringLiteral("bob@exam\uFEFFple.org") << none;
        QTest::newRow("zero-width space") << QStringLiteral("bo\u200Bb@example.org") << none;
        QTest::newRow("zero-width joiner") << QStringLiteral("bob\u200D@example.org") << none;
        QTest::newRow("soft hyphen") << QStringLiteral("bob@exam\u00ADple.org") << none;
        // On screen the override turns "gro.elpmaxe" around, so it reads as "example.org" while
        // the stored domain is a different one.
        QTest::newRow("right-to-left override") << QStringLiteral("bob@\u202Egro.elpmaxe") << none;
        QTest::newRow("word joiner") << QStringLiteral("bob\u2060@example.org") << none;
        // Unicode classes this character as a letter although it is drawn as a blank, so a test
        // for letters alone would let it through.
        QTest::newRow("Hangul filler") << QStringLiteral("\u3164@example.org") << none;
        QTest::newRow("variation selector") << QStringLiteral("bob\uFE0F@example.org") << none;
        // Lies beyond the BMP, so it is recognised only if its two UTF-16 units are read together.
        QTest::newRow("tag character") << QStringLiteral("bob\U000E0041@example.org") << none;
        QTest::newRow("no-break space") << QStringLiteral("bob\u00A0smith@example.org") << none;
        QTest::newRow("ideographic space") << QStringLiteral("bob@example\u3000.org") << none;
        QTest::newRow("line separator") << QStringLiteral("bob@example.org\u2028x") << none;
        QTest::newRow("next-line control") << QStringLiteral("bob\u0085@example.org") << none;
        QTest::newRow("noncharacter") << QStringLiteral("bob\uFFFF@example.org") << none;
        // Inserted at run time, after "bob", because a string literal cannot contain half of a
        // surrogate pair.
        QTest::newRow("lone surrogate") << QString(QStringLiteral("bob@example.org")).insert(3, QChar(0xD800)) << none;
        // Quotes make room for an ordinary blank, as in "bob smith" above, but not for NUL, a tab
        // or a no-break space.
        QTest::newRow("NUL in a quoted local part") << QString(QStringLiteral("\"bo b\"@example.org")).replace(u' ', QChar(0)) << none;
        QTest::newRow("tab in a quoted local part") << QStringLiteral("\"bob\tsmith\"@example.org") << none;
        QTest::newRow("no-break space in a quoted local part") << QStringLiteral("\"bob\u00A0smith\"@example.org") << none;
        QTest::newRow("control in a domain literal") << QStringLiteral("bob@[127.0.0.1\u0007]") << none;
        // clang-format on
    }

    void normalize() {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        const std::optional<QString> result = smtp_zorodi::normalize_single_recipient(text);
        if (canonical.isNull()) {
            // On failure the message shows the address that was wrongly accepted.
            QVERIFY2(!result, qPrintable(result.value_or(QString())));
        } else {
            QVERIFY(result);
            QCOMPARE(*result, canonical);
        }
    }

    // What a queue cell names, for suppressing each address of it.
    void recipients_in_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("blanks") << u"  \t "_s << QStringList();
        // Text without an address gives an empty list, not an error, and junk next to a real
        // address is skipped.
        QTest::newRow("junk") << u"not an address"_s << QStringList();
        QTest::newRow("one, canonical") << u"Jane <JANE@X.com>"_s << QStringList{u"jane@x.com"_s};
        QTest::newRow("two by comma") << u"Jane <JANE@x.com>, bob@y.com"_s
                                      << QStringList{u"jane@x.com"_s, u"bob@y.com"_s};
        QTest::newRow("by semicolon, once each") << u"a@x.org; b@x.org;A@X.org"_s
                                                 << QStringList{u"a@x.org"_s, u"b@x.org"_s};
        // The same comma that makes normalize_single_recipient refuse is no obstacle here: a
        // quoted comma does not split, and Jane's address is found.
        QTest::newRow("comma in a quoted name") << u"\"Doe, Jane\" <jane@x.com>, junk"_s
                                                << QStringList{u"jane@x.com"_s};
        QTest::newRow("group") << u"Team: a@x.org, \"B: b\" <b@x.org>;"_s
                               << QStringList{u"a@x.org"_s, u"b@x.org"_s};
        QTest::newRow("comment with a comma") << u"a@x.org (sales, north)"_s << QStringList{u"a@x.org"_s};
    }

    void recipients_in_text() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QCOMPARE(smtp_zorodi::recipients_in_text(text), found);
    }

    void plain_shortcut_same_as_the_parser_data() {
        QTest::addColumn<QString>("text");
        // Mostly short texts near the edge of what counts as plain: dots at either end or doubled,
        // a missing or second '@', characters allowed on only one side. The text doubles as the
        // row name, so keep each one different.
        for (const char* text : {"a@b.co",
                                 "first.last@sub.example.org",
                                 "x+tag@y.io",
                                 "a_b%c-d@e-f.gh",
                                 "A@b.co",
                                 " a@b.co",
                                 "a@b",
                                 "a@b.",
                                 "a@.b.co",
                                 ".a@b.co",
                                 "a.@b.co",
                                 "a..b@c.co",
                                 "a@b..co",
                                 "@b.co",
                                 "a@",
                                 "a@@b.co",
                                 "a@b@c.co",
                                 "Ann <a@b.co>",
                                 "a@b.co, c@d.co",
                                 "a b@c.co",
                                 "\"q\"@b.co",
                                 "a@b_c.co",
                                 "a@b+c.co",
                                 "ü@b.co",
                                 "a@b.co (comment)",
                                 ""}) {
            QTest::newRow(text) << QString::fromUtf8(text);
        }
    }

    void plain_shortcut_same_as_the_parser() {
        QFETCH(QString, text);
        // Compares whole optionals, so two refusals also agree. Which answer is right is settled
        // by normalize_data; this test only demands the same one from both ways.
        QCOMPARE(smtp_zorodi::normalize_single_recipient(text), parsed(text));
    }

    void plain_shortcut_same_as_the_parser_on_random_text() {
        // The fixed seed produces the same texts on each run, so a failure can be repeated.
        QRandomGenerator random(20261220);
        for (int i = 0; i < 20000; ++i) {
            const QString text = zorodi_test::random_address_text(random, 14);
            // Reports the text itself, which can then be added to the list above as a row. QFAIL
            // returns, so the first difference ends the test.
            if (smtp_zorodi::normalize_single_recipient(text) != parsed(text))
                QFAIL(qPrintable(u"differs from the parser for '%1'"_s.arg(text)));
        }
    }
};

QTEST_GUILESS_MAIN(TestNormalizeRecipient)
#include "test_normalize_recipient.moc"
