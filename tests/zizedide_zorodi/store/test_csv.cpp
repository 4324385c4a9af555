/*
 * Checks the CSV code in both directions. Tables of raw bytes go through parse_csv and are
 * compared as Records or must raise ReadError, and the same reader is then fed by hand in small
 * pieces to show that cuts do not matter. The last test writes fields with CsvWriter, compares the
 * exact bytes and parses them again, so reader and writer are held to the same rules for quotes
 * and blank records.
 */
#include "zizedide_zorodi/store/csv_reader.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/csv_writer.h"

#include <QTest>

using namespace zorodi;
using namespace Qt::StringLiterals;

using Records = QList<QStringList>;
// Test table columns carry their values through Qt's meta-type system, which has to know this
// type.
Q_DECLARE_METATYPE(Records)

namespace {

// Records from narrow UTF-8 literals, for compact tables.
Records R(std::initializer_list<std::initializer_list<const char*>> records) {
    // The outer braces hold records and the inner ones fields, so {{""}} is one record with one
    // blank field, which is not the same as an empty Records.
    Records out;
    for (const auto& record : records) {
        QStringList fields;
        for (const char* field : record)
            fields.append(QString::fromUtf8(field));
        out.append(fields);
    }
    return out;
}

// Brings the parser's standard vectors into the type of the expected column, so that QCOMPARE can
// compare the two.
Records to_records(const std::vector<std::vector<QString>>& parsed) {
    Records out;
    for (const auto& record : parsed)
        out.append(QStringList(record.begin(), record.end()));
    return out;
}

} // namespace

class TestCsv : public QObject {
    Q_OBJECT
private slots:
    void reads_records_data();
    void reads_records();
    void reads_the_same_in_any_pieces();
    void rejects_invalid_utf8_data();
    void rejects_invalid_utf8();
    void writes_minimal_quoting_and_crlf();
};

void TestCsv::reads_records_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Records>("expected");
    QTest::newRow("crlf records") << QByteArray("a,b\r\nc,d\r\n") << R({{"a", "b"}, {"c", "d"}});
    // All three kinds of line end close a record, and the end of the input closes the last one.
    QTest::newRow("lf and lone cr") << QByteArray("a,b\nc,d\re,f") << R({{"a", "b"}, {"c", "d"}, {"e", "f"}});
    QTest::newRow("quoted separator and doubled quote")
        << QByteArray("\"a,1\",\"say \"\"hi\"\"\"\r\n") << R({{"a,1", "say \"hi\""}});
    QTest::newRow("line breaks inside quotes kept as written")
        << QByteArray("\"one\r\ntwo\nthree\rfour\",x\r\n") << R({{"one\r\ntwo\nthree\rfour", "x"}});
    // A line with no characters gives no record, so only a and b come out of all these line
    // breaks.
    QTest::newRow("empty lines skipped") << QByteArray("\r\n\r\na\r\n\n\r\nb\r\n\r\n") << R({{"a"}, {"b"}});
    QTest::newRow("separators only is a record of blanks")
        << QByteArray("a,b,c\r\n,,\r\n") << R({{"a", "b", "c"}, {"", "", ""}});
    // The quotes show that a field is there; a bare empty line would be skipped. The writer
    // depends on this difference for a record of one blank field.
    QTest::newRow("empty quoted field is a record") << QByteArray("\"\"\r\n") << R({{""}});
    // A quote opens quoting only as the first character of a field, so the comma after ab"c still
    // separates.
    QTest::newRow("quote inside a bare field is text") << QByteArray("ab\"c,d\r\n") << R({{"ab\"c", "d"}});
    QTest::newRow("text after a closing quote is kept") << QByteArray("\"ab\"c,d\r\n") << R({{"abc", "d"}});
    QTest::newRow("last record without line break") << QByteArray("a,b\r\nc,") << R({{"a", "b"}, {"c", ""}});
    // Without a closing quote the rest of the input, line break included, belongs to the field.
    QTest::newRow("unterminated quote keeps its text") << QByteArray("a,\"b\r\nc") << R({{"a", "b\r\nc"}});
    QTest::newRow("byte-order mark dropped")
        << QByteArray("\xEF\xBB\xBFname,email\r\n") << R({{"name", "email"}});
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << Records{};
    // Only the first bytes of the text can be a byte-order mark; found from the fuzzer.
    QTest::newRow("marks starting a later field stay")
        << QByteArray("name,\xEF\xBB\xBF\xEF\xBB\xBF#un") << Records{{u"name"_s, u"\uFEFF\uFEFF#un"_s}};
    // The literal is split because a hex escape takes in every hex digit that follows, and "a" is
    // one.
    QTest::newRow("mark after a byte-order mark stays") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                      "a")
                                                        << Records{{u"\uFEFFa"_s}};
    QTest::newRow("utf-8 text") << QByteArray("J\xC3\xBCrgen,\xF0\x9F\x98\x80\r\n")
                                << R({{"J\u00FCrgen", "\U0001F600"}});
    QTest::newRow("empty input") << QByteArray() << Records{};
}

void TestCsv::reads_records() {
    QFETCH(QByteArray, bytes);
    QFETCH(Records, expected);
    QCOMPARE(to_records(parse_csv(bytes)), expected);
}

// The file reader hands over pieces of any size; a CR LF, a quote or a multi-byte character split between
// two pieces must read the same.
void TestCsv::reads_the_same_in_any_pieces() {
    // Packs the hard spots together: a byte-order mark, a quoted line break, doubled quotes, an
    // empty line, characters of two and three bytes, and a record of blanks.
    const QByteArray bytes("\xEF\xBB\xBFn,\"x\r\n\"\"y\"\"\"\r\n\r\n\xC3\xBC,\xE2\x82\xAC\r\n,,\r\n");
    const Records whole = to_records(parse_csv(bytes));
    // The empty line adds nothing, which leaves the quoted record, the one with two non-ASCII
    // characters and the blank one.
    QCOMPARE(whole.size(), 3);
    // Size 1 cuts between all bytes; sizes 2 to 4 move the cuts to other places within the
    // sequences.
    for (qsizetype piece = 1; piece <= 4; ++piece) {
        Records got;
        // The reader carries state from one feed to the next, so each piece size starts with a new
        // one.
        CsvReader reader([&got](std::vector<QString>& f) { got.append(QStringList(f.begin(), f.end())); });
        for (qsizetype i = 0; i < bytes.size(); i += piece)
            reader.feed(QByteArrayView(bytes).sliced(i, std::min(piece, bytes.size() - i)));
        // Must follow the last feed, as only then is it known that no more bytes belong to an open
        // field or character.
        reader.finish();
        QCOMPARE(got, whole);
    }
}

void TestCsv::rejects_invalid_utf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("latin-1 byte") << QByteArray("name\r\nJ\xFCrgen\r\n");
    QTest::newRow("truncated sequence at end") << QByteArray("a,\xE2\x82");
    // C3 announces one continuation byte, but the comma stands in its place.
    QTest::newRow("truncated before separator") << QByteArray("\xC3,b");
    // C0 AF would spell U+002F in two bytes where UTF-8 allows only the one-byte form.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80");
    // These bytes would decode to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("lone continuation in quotes") << QByteArray("\"\x80\"");
    QTest::newRow("in the header") << QByteArray("na\xFFme\r\n");
}

void TestCsv::rejects_invalid_utf8() {
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(ReadError, parse_csv(bytes));
}

void TestCsv::writes_minimal_quoting_and_crlf() {
    CsvWriter writer;
    // Only the fields with a comma, a quote or a line break gain quotes; the blank one stays as
    // nothing between two commas.
    for (const QString& field : {QStringLiteral("plain"), QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
                                 QStringLiteral("l1\r\nl2\nl3"), QString(), QStringLiteral("J\u00FCrgen")})
        writer.add_field(field);
    writer.end_record();
    writer.add_field(u"x");
    writer.end_record();
    writer.add_field(QString()); // alone, it must not turn into an empty line
    writer.end_record();
    const QByteArray bytes = writer.take();
    QCOMPARE(bytes,
             QByteArray("plain,\"a,b\",\"say \"\"hi\"\"\",\"l1\r\nl2\nl3\",,J\xC3\xBCrgen\r\nx\r\n\"\"\r\n"));
    const Records back = to_records(parse_csv(bytes));
    // If the lone blank field had been written as a bare CR LF, the reader would skip it and only
    // two records would return.
    QCOMPARE(back.size(), 3);
    QCOMPARE(back[2], QStringList{QString()});
    QCOMPARE(back[0][3], QStringLiteral("l1\r\nl2\nl3"));
}

QTEST_GUILESS_MAIN(TestCsv)
#include "test_csv.moc"
