/*
 * Exercises a suppression list kept in a text file, mostly by writing exact bytes, calling load,
 * add or remove, and comparing the resulting bytes. Each test gets a fresh temporary folder, so no
 * state passes between tests or data rows. The expectations pin down when the file may be
 * rewritten: a load does so only if some address is not in its bare lower-case form, an add only
 * for a new entry, a remove even without a match. Rewritten files hold the sorted addresses first,
 * then the malformed lines, also sorted.
 */
#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace zorodi;
using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN
// Line end expected in files the list has rewritten. Rows that spell out \r\n or \n themselves
// either feed mixed input or check that the bytes were left untouched.
const QByteArray EOL("\r\n");
#else
const QByteArray EOL("\n");
#endif

QByteArray lines(std::initializer_list<const char*> list) {
    QByteArray out;
    for (const char* line : list)
        out += QByteArray(line) + EOL;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, except init(), and pairs load_data() and add_data()
// with load() and add() by name, so a renamed slot needs its partner renamed too.
class TestSuppression : public QObject {
    Q_OBJECT
private slots:
    void init();

    void missing_file_suppresses_nothing_and_is_not_created();
    void load_data();
    void load();
    void invalid_utf8_throws_and_keeps_last_malformed();
    void failed_rewrite_still_returns_the_set();
    void add_data();
    void add();
    void remove_keeps_other_malformed_lines_and_always_rewrites();
    void sorts_by_code_point();
    void rewritten_file_loads_the_same();

private:
    QString file() const { return dir_->filePath(u"suppression_list.csv"_s); }
    // Held by pointer so that init() can replace it; dropping the old QTemporaryDir deletes its
    // folder and contents.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Called by Qt Test before each test function and each data row. If the check fails, the test that
// follows is not run.
void TestSuppression::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestSuppression::missing_file_suppresses_nothing_and_is_not_created() {
    SuppressionList list(file());
    QVERIFY(list.load_suppression().isEmpty());
    QVERIFY(list.last_malformed().isEmpty());
    // Must come before the add below, which does create the file.
    QVERIFY(!QFileInfo::exists(file()));
    list.add_to_suppression(u"Ann@X.test"_s);
    QCOMPARE(read_file_bytes(file()), lines({"ann@x.test"}));
}

void TestSuppression::load_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("addresses"); // sorted
    QTest::addColumn<QStringList>("malformed");
    QTest::addColumn<QByteArray>("after"); // the file after the load

    // Mixed line ends, wrong order and a duplicate, yet each address is already bare and lower
    // case, so the load must leave every byte as it is.
    const QByteArray canonical_unsorted("zed@x.test\r\nann@x.test\nann@x.test\r\n");
    QTest::newRow("display name and capitals rewritten to the bare address")
        << QByteArray("  Ann Lee <ANN@X.Test>  \r\nbob@x.test\r\n")
        << QStringList{u"ann@x.test"_s, u"bob@x.test"_s} << QStringList{}
        << lines({"ann@x.test", "bob@x.test"});
    QTest::newRow("canonical but unsorted with duplicates is left alone")
        << canonical_unsorted << QStringList{u"ann@x.test"_s, u"zed@x.test"_s} << QStringList{}
        << canonical_unsorted;
    QTest::newRow("comma line is malformed and kept after the addresses")
        << QByteArray("Lee, Ann <ann@x.test>\r\n\r\n   \r\nnot an address\r\nZed@x.test\r\nLee, Ann "
                      "<ann@x.test>\r\n")
        << QStringList{u"zed@x.test"_s}
        << QStringList{u"Lee, Ann <ann@x.test>"_s, u"not an address"_s, u"Lee, Ann <ann@x.test>"_s}
        << lines({"zed@x.test", "Lee, Ann <ann@x.test>", "Lee, Ann <ann@x.test>", "not an address"});
    QTest::newRow("malformed lines alone cause no rewrite")
        << QByteArray("b c\r\na b\r\n") << QStringList{} << QStringList{u"b c"_s, u"a b"_s}
        << QByteArray("b c\r\na b\r\n");
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \xBF escape.
    QTest::newRow("byte-order mark before the first entry") << QByteArray("\xEF\xBB\xBF"
                                                                          "ann@x.test\r\n")
                                                            << QStringList{u"ann@x.test"_s} << QStringList{}
                                                            << QByteArray("\xEF\xBB\xBF"
                                                                          "ann@x.test\r\n");
    QTest::newRow("lone CR line ends")
        << QByteArray("ann@x.test\rBob@x.test") << QStringList{u"ann@x.test"_s, u"bob@x.test"_s}
        << QStringList{} << lines({"ann@x.test", "bob@x.test"});
}

void TestSuppression::load() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, malformed);
    QFETCH(QByteArray, after);
    // The fetched variable named file hides the method, hence this->file().
    QVERIFY(write_file_bytes(this->file(), file));
    SuppressionList list(this->file());
    const QSet<QString> set = list.load_suppression();
    // QSet has no defined order, so the result is sorted to match the sorted column.
    QStringList got(set.begin(), set.end());
    got.sort();
    QCOMPARE(got, addresses);
    QCOMPARE(list.last_malformed(), malformed);
    QCOMPARE(read_file_bytes(this->file()), after);
}

void TestSuppression::invalid_utf8_throws_and_keeps_last_malformed() {
    QVERIFY(write_file_bytes(file(), "not an address\r\n"));
    SuppressionList list(file());
    // Fills last_malformed() with a known value, so the check after the failed load can tell
    // "kept" from "cleared".
    list.load_suppression();
    // \xFC followed by "r" is not a valid UTF-8 sequence, and one such line fails the whole load
    // even though the first line is good.
    QVERIFY(write_file_bytes(file(), "ann@x.test\r\nJ\xFCrgen <j@x.test>\r\n"));
    QVERIFY_THROWS_EXCEPTION(ReadError, list.load_suppression());
    QCOMPARE(list.last_malformed(), QStringList{u"not an address"_s});
    // Add and remove also throw on an unreadable file instead of replacing it with a list built
    // from partial data.
    QVERIFY_THROWS_EXCEPTION(ReadError, list.add_to_suppression(u"bob@x.test"_s));
    QVERIFY_THROWS_EXCEPTION(ReadError, list.remove_from_suppression(u"ann@x.test"_s));
}

void TestSuppression::failed_rewrite_still_returns_the_set() {
    const QByteArray before("ANN@x.test\r\n");
    QVERIFY(write_file_bytes(file(), before));
    // Puts a non-empty directory at the list's path plus ".tmp", which makes the save fail. Load
    // hides that failure and still returns the set, while add reports it as SaveError; the old
    // file survives both.
    QVERIFY(QDir().mkpath(file() + u".tmp/blocker"_s));
    SuppressionList list(file());
    QCOMPARE(list.load_suppression(), QSet<QString>{u"ann@x.test"_s});
    QCOMPARE(read_file_bytes(file()), before);
    QVERIFY_THROWS_EXCEPTION(SaveError, list.add_to_suppression(u"bob@x.test"_s));
    QCOMPARE(read_file_bytes(file()), before);
}

void TestSuppression::add_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("after");
    // Deliberately unsorted, so a needless rewrite would show up as a changed order. Must match
    // the bytes written in add().
    const QByteArray start = lines({"zed@x.test", "ann@x.test", "Lee, Ann <ann@x.test>"});
    QTest::newRow("present in another form writes nothing") << u"  Zed <ZED@x.test> "_s << start;
    QTest::newRow("blank does nothing") << u"  \t "_s << start;
    QTest::newRow("new address sorted in, malformed kept")
        << u"Bob <bob@X.TEST>"_s
        << lines({"ann@x.test", "bob@x.test", "zed@x.test", "Lee, Ann <ann@x.test>"});
    QTest::newRow("malformed text stored lower case among the entries")
        << u" Not An Address "_s
        << lines({"ann@x.test", "not an address", "zed@x.test", "Lee, Ann <ann@x.test>"});
}

void TestSuppression::add() {
    QFETCH(QString, entry);
    QFETCH(QByteArray, after);
    QVERIFY(write_file_bytes(file(), lines({"zed@x.test", "ann@x.test", "Lee, Ann <ann@x.test>"})));
    SuppressionList(file()).add_to_suppression(entry);
    QCOMPARE(read_file_bytes(file()), after);
}

void TestSuppression::remove_keeps_other_malformed_lines_and_always_rewrites() {
    QVERIFY(write_file_bytes(file(), lines({"zed@x.test", "Not An Address", "ann@x.test", "b c"})));
    SuppressionList list(file());
    // No entry matches, but the file is still rewritten in order: addresses first, then malformed
    // lines with their capitals kept, "N" (0x4E) before "b" (0x62).
    list.remove_from_suppression(u"nobody@x.test"_s);
    QCOMPARE(read_file_bytes(file()), lines({"ann@x.test", "zed@x.test", "Not An Address", "b c"}));
    // Malformed lines can be removed too, matched without regard to case; the next call shows that
    // an address is matched by its bare form, not its display name.
    list.remove_from_suppression(u"not an ADDRESS"_s);
    list.remove_from_suppression(u"Ann <ANN@x.test>"_s);
    QCOMPARE(read_file_bytes(file()), lines({"zed@x.test", "b c"}));
    QVERIFY(!list.load_suppression().contains(u"ann@x.test"_s));
}

// UTF-16 units would put U+1F600 (surrogates) before U+FF21; by code point it comes after.
void TestSuppression::sorts_by_code_point() {
    QVERIFY(code_point_less(u"a", u"b"));
    QVERIFY(code_point_less(u"B", u"a"));
    QVERIFY(code_point_less(u"a", u"ab"));
    QVERIFY(code_point_less(u"\uFF21", u"\U0001F600"));
    QVERIFY(!code_point_less(u"\U0001F600", u"\uFF21"));
    // The spaces make these malformed lines, so this checks the sorting of that group; the remove
    // that follows matches nothing and serves only to force the rewrite.
    QVERIFY(write_file_bytes(file(), lines({"\xF0\x9F\x98\x80 x", "\xEF\xBC\xA1 x", "A b"})));
    SuppressionList(file()).remove_from_suppression(u"nobody@x.test"_s);
    QCOMPARE(read_file_bytes(file()), lines({"A b", "\xEF\xBC\xA1 x", "\xF0\x9F\x98\x80 x"}));
}

// Found by the fuzzer: an address beginning with U+FEFF that sorts first must not lose it to the
// byte-order-mark rule on the next load.
void TestSuppression::rewritten_file_loads_the_same() {
    // The angle brackets and the capital B make the first load rewrite the file, so the second
    // load reads the list's own output.
    QVERIFY(write_file_bytes(file(), "@x.test\r\n<\xEF\xBB\xBF"
                                     "anBn@xreux.test>\n\nLee, Ann <ann@x.test>\r\n"));
    SuppressionList list(file());
    const QSet<QString> first = list.load_suppression();
    const QStringList malformed = list.last_malformed();
    QCOMPARE(list.load_suppression(), first);
    // Compared as sets because the rewrite sorts malformed lines and may change their order.
    QCOMPARE(QSet<QString>(list.last_malformed().begin(), list.last_malformed().end()),
             QSet<QString>(malformed.begin(), malformed.end()));
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSuppression)
#include "test_suppression.moc"
