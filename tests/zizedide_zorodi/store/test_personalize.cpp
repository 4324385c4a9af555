/*
 * Checks the text that is put together for one recipient: merge fields filled in from a QueueRow,
 * and the footer built from a postal address. Both tests are table driven, and each row is a
 * separate call whose result is compared character by character, since blanks and line breaks
 * count.
 */
#include "zizedide_zorodi/store/personalize.h"

#include <QTest>

using namespace zorodi;
using namespace Qt::StringLiterals;

class TestPersonalize : public QObject {
    Q_OBJECT
private slots:
    void merge_fields_data();
    void merge_fields();
    void footer_data();
    void footer();
};

void TestPersonalize::merge_fields_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("three words with blanks around")
        << u"  Mary Ann Lee \t"_s << u"m@x.test"_s << u"{{first_name}}|{{name}}"_s << u"Mary|Mary Ann Lee"_s;
    QTest::newRow("one word is both")
        << u"Ann"_s << u"a@x.test"_s << u"{{first_name}} {{name}}"_s << u"Ann Ann"_s;
    // The first name ends at the first space, not at a tab, although tabs around the whole name
    // are trimmed.
    QTest::newRow("tab does not split")
        << u"Ann\tLee Smith"_s << QString() << u"{{first_name}}"_s << u"Ann\tLee"_s;
    // The fields become empty text and nothing around them is tidied.
    QTest::newRow("no name closes up, blank before the comma stays")
        << QString() << u"a@x.test"_s << u"Hi {{first_name}}, from {{name}}!"_s << u"Hi , from !"_s;
    // Field names must match exactly: other capitals, inner blanks or an unknown name leave the
    // braces in the text.
    QTest::newRow("other fields left as typed")
        << u"Ann"_s << u"a@x.test"_s << u"{{First_Name}} {{ name }} {{company}}"_s
        << u"{{First_Name}} {{ name }} {{company}}"_s;
    QTest::newRow("email as stored, every occurrence")
        << u"Ann"_s << u"Ann <ANN@x.test>"_s << u"{{email}}/{{email}}"_s
        << u"Ann <ANN@x.test>/Ann <ANN@x.test>"_s;
    QTest::newRow("earlier values meet later fields")
        << u"{{email}}"_s << u"a@x.test"_s << u"{{name}}"_s << u"a@x.test"_s;
}

void TestPersonalize::merge_fields() {
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Only the name and email are set; the other members keep their defaults.
    QueueRow row;
    row.name = name;
    row.email = email;
    QCOMPARE(personalize_text(text, row), expected);
}

void TestPersonalize::footer_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    // The leading line breaks set the hyphens off from a body that ends without one, leaving one
    // empty line between.
    QTest::newRow("trimmed address")
        << u"  1 Main St, Springfield \n"_s
        << u"\n\n--\n1 Main St, Springfield\nIf you'd rather not receive future emails, just reply and let us know."_s;
    QTest::newRow("blank gives no footer") << u" \t "_s << QString();
    QTest::newRow("empty gives no footer") << QString() << QString();
}

void TestPersonalize::footer() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(build_can_spam_footer(address), expected);
    // A body ending with a line break keeps it: two empty lines then stand before the hyphens.
    if (!expected.isEmpty())
        QVERIFY(QString(u"Bye\n"_s + build_can_spam_footer(address)).startsWith(u"Bye\n\n\n--\n"_s));
}

QTEST_GUILESS_MAIN(TestPersonalize)
#include "test_personalize.moc"
