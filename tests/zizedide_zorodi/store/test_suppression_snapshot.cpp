// The suppression list's fast read for the scheduler answers exactly as its full load does, file rewrites
// and read errors included.
#include "smtp_zorodi/smtp_zorodi.h"
#include "tests/support/random_address_text.h"
#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One line of a suppression file: plain addresses, their variants and malformed text.
QByteArray random_line(QRandomGenerator& random) {
    // Forty users on three domains give 120 plain addresses, few enough that a file of up to 59
    // lines often repeats one, plainly or in one of the variants below.
    const QString user = u"user"_s + QString::number(random.bounded(40));
    const QString domain = QStringList{u"ex.org"_s, u"b.co"_s, u"mail.sub-d.io"_s}[int(random.bounded(3))];
    // Twelve equal chances: 0 to 7 pick a variant, and 8 to 11 fall through to the default, so
    // about one line in three is a plain address.
    switch (random.bounded(12)) {
    case 0:
        return (u"Ann <"_s + user.toUpper() + u'@' + domain + u'>').toUtf8();
    case 1:
        return (u"  "_s + user + u'@' + domain + u"\t"_s).toUtf8();
    case 2:
        return zorodi_test::random_address_text(random, 12).toUtf8();
    case 3:
        return QByteArray();
    case 4:
        // On the first line this mark is the file's own byte-order mark; on a later line it is
        // part of the text. Both readers have to tell the two apart in the same way.
        return (u"\uFEFF"_s + user + u'@' + domain).toUtf8();
    case 5:
        return (user + u"\u00FC@"_s + domain).toUtf8();
    case 6:
        return (u"Park, "_s + user + u'@' + domain).toUtf8();
    case 7:
        return (user + u".x_y+z%w@" + domain).toUtf8();
    default:
        return (user + u'@' + domain).toUtf8();
    }
}

} // namespace

class TestSuppressionSnapshot : public QObject {
    Q_OBJECT

private slots:
    void same_as_the_lists_own_load_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("probes");
        const QStringList probes{u"a@b.co"_s, u"c@d.co"_s, u"e@f.co"_s, u"ann@x.org"_s, u"ü@b.co"_s};
        QTest::newRow("canonical lines, any line ends") << QByteArray("a@b.co\r\nc@d.co\re@f.co\n") << probes;
        // The literal is split after \xBF because a hexadecimal escape takes in the digits that
        // follow it, and the "a" of the address is one.
        QTest::newRow("byte-order mark before the first entry") << QByteArray("\xEF\xBB\xBF"
                                                                              "a@b.co\n")
                                                                << probes;
        QTest::newRow("blanks around, blank lines") << QByteArray("  a@b.co\t\n\n   \nc@d.co  \n") << probes;
        QTest::newRow("display name and capitals: rewritten")
            << QByteArray("Ann <ANN@x.org>\nc@d.co\n") << probes;
        QTest::newRow("malformed lines suppress nothing") << QByteArray("Park, Ann\na@b\nc@d.co\n") << probes;
        QTest::newRow("non-ASCII canonical entry") << QByteArray("\xC3\xBC@b.co\n") << probes;
        QTest::newRow("U+FEFF in front of a later line") << QByteArray("c@d.co\n\xEF\xBB\xBF"
                                                                       "a@b.co\n")
                                                         << probes;
        QTest::newRow("two marks before the first line") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                       "a@b.co\n")
                                                         << probes;
        QTest::newRow("no final line break") << QByteArray("c@d.co\na@b.co") << probes;
        QTest::newRow("CR CR LF and LF CR") << QByteArray("a@b.co\r\r\nc@d.co\n\re@f.co") << probes;
        QTest::newRow("dots and at-signs at the ends")
            << QByteArray(".a@b.co\na@b.co.\na.@b.co\na@.b.co\n@b.co\na@\na..b@c.co\ne@f..co\n") << probes;
        QTest::newRow("a second at-sign") << QByteArray("a@b@c.co\nc@d.co@e.co\n") << probes;
        QTest::newRow("symbols in the domain, no dot in it")
            << QByteArray("a@b_c.co\na@b+c.co\nc@dco\ne@f%g.co\n") << probes;
        // A line has 51 bytes plus the digits of its number, so the 200 lines come to 10,690
        // bytes. The capitals stand in the last line, which has no line break, so a reader finds
        // the reason for a rewrite only after going through the rest.
        QByteArray long_file;
        for (int i = 0; i < 200; ++i)
            long_file += "entry" + QByteArray::number(i) + "@long-domain-name-for-block-edges.example.org\n";
        long_file += "A@B.CO";
        QTest::newRow("lines across scan blocks, rewrite at the end") << long_file << probes;
    }

    // Each reader gets its own copy of the content, because a read can write the file back in
    // canonical form; on a shared file the second reader would start from what the first one left.
    void same_as_the_lists_own_load() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, probes);
        QTemporaryDir dir;
        const QString fast_path = dir.filePath(u"fast.csv"_s);
        const QString own_path = dir.filePath(u"own.csv"_s);
        QVERIFY(write_file_bytes(fast_path, content));
        QVERIFY(write_file_bytes(own_path, content));
        zorodi::SuppressionList fast(fast_path);
        zorodi::SuppressionList own(own_path);
        const zorodi::SuppressionSnapshot snapshot = fast.read_snapshot();
        // The full load is the yardstick: the test never says which addresses a row should
        // suppress, just that both readers agree.
        const QSet<QString> expected = own.load_suppression();
        // Every line as it stands is a probe too, so a line taken for plain by mistake shows.
        for (const QString& line : QString::fromUtf8(content).split(QRegularExpression(u"[\r\n]"_s)))
            probes << line.trimmed().toLower();
        for (const QString& probe : probes)
            QCOMPARE(snapshot.contains(probe), expected.contains(probe));
        // Past the linear look-ups, the index answers the same.
        for (int round = 0; round < 3; ++round) {
            for (const QString& probe : probes)
                QCOMPARE(snapshot.contains(probe), expected.contains(probe));
        }
        QCOMPARE(read_file_bytes(fast_path), read_file_bytes(own_path));
    }

    // Random files through both readers: same answer for every address in sight, same file afterwards,
    // the same refusal of bytes that are not UTF-8.
    void same_as_the_lists_own_load_on_random_files() {
        // The fixed seed produces the same 400 files on every run, so a reported round can be
        // repeated.
        QRandomGenerator random(4242);
        QTemporaryDir dir;
        const QString fast_path = dir.filePath(u"fast.csv"_s);
        const QString own_path = dir.filePath(u"own.csv"_s);
        const QByteArray breaks[] = {"\n", "\r\n", "\r"};
        for (int round = 0; round < 400; ++round) {
            QByteArray content = random.bounded(8) == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
            QStringList probes{u"user1@ex.org"_s, u"user0@b.co"_s};
            // Between 0 and 59 lines, so a file with no entries, or with nothing but a byte-order
            // mark, can turn up too.
            const int lines = int(random.bounded(60));
            for (int i = 0; i < lines; ++i) {
                const QByteArray line = random_line(random);
                // The line break is drawn anew for each line, so one file can mix LF, CR LF and
                // CR.
                content += line + breaks[random.bounded(3)];
                const QString text = QString::fromUtf8(line);
                // Two probes for a line: its text trimmed and in lower case, and the address the
                // normalizer makes of it. A line with no single address adds the empty string,
                // which both readers must answer alike as well.
                probes << text.trimmed().toLower()
                       << smtp_zorodi::normalize_single_recipient(text).value_or(QString());
            }
            // About one file in forty gets bytes that are not UTF-8: C3 opens a two-byte sequence
            // and 28 cannot continue it. The bound of size + 1 allows a place at the very end and
            // keeps the range from being empty for an empty file.
            if (random.bounded(40) == 0)
                content.insert(qsizetype(random.bounded(content.size() + 1)), "\xC3\x28");
            // Half of the files lose their last byte: a final LF goes altogether, while CR LF is
            // cut down to a lone CR.
            if (random.bounded(2) == 0)
                content.chop(qMin<qsizetype>(content.size(), 1));

            QVERIFY(write_file_bytes(fast_path, content));
            QVERIFY(write_file_bytes(own_path, content));
            zorodi::SuppressionList fast(fast_path);
            zorodi::SuppressionList own(own_path);
            // An empty optional means the full load refused the file, which has to stay distinct
            // from a file that suppresses nothing and gives an empty set. An exception other than
            // ReadError is not caught here.
            std::optional<QSet<QString>> expected;
            try {
                expected = own.load_suppression();
            } catch (const zorodi::ReadError&) {
            }
            if (!expected) {
                QVERIFY_THROWS_EXCEPTION(zorodi::ReadError, fast.read_snapshot());
                continue;
            }
            const zorodi::SuppressionSnapshot snapshot = fast.read_snapshot();
            // The loaded addresses become probes themselves, so an entry the snapshot dropped
            // shows even if no line spelled it that way.
            probes += QStringList(expected->begin(), expected->end());
            // Twice round, so that both the scan and the index answer.
            for (int pass = 0; pass < 2; ++pass) {
                for (const QString& probe : std::as_const(probes)) {
                    // The first difference ends the test. The content is printed percent-encoded,
                    // which makes line breaks, tabs and byte-order marks visible in the message.
                    if (snapshot.contains(probe) != expected->contains(probe))
                        QFAIL(qPrintable(u"'%1' differs in round %2 for:\n%3"_s.arg(probe).arg(round).arg(
                            QString::fromUtf8(content.toPercentEncoding("@.<> \"")))));
                }
            }
            QCOMPARE(read_file_bytes(fast_path), read_file_bytes(own_path));
        }
    }

    // A check against an earlier snapshot answers as the file stands now: an edit of the same size, a
    // removed file, and a snapshot that came from the full load are all seen.
    void check_against_an_earlier_read_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after"); // empty: the file is removed
        QTest::addColumn<bool>("a_now");
        QTest::addColumn<bool>("c_now");

        QTest::newRow("unchanged") << QByteArray("a@ex.org\nb@ex.org\n") << QByteArray("a@ex.org\nb@ex.org\n")
                                   << true << false;
        QTest::newRow("same size, other address")
            << QByteArray("a@ex.org\nb@ex.org\n") << QByteArray("a@ex.org\nc@ex.org\n") << true << true;
        QTest::newRow("entry taken out")
            << QByteArray("a@ex.org\nc@ex.org\n") << QByteArray("c@ex.org\n") << false << true;
        QTest::newRow("file removed") << QByteArray("a@ex.org\n") << QByteArray() << false << false;
        QTest::newRow("earlier read was the full load")
            << QByteArray("Ann <A@Ex.org>\n") << QByteArray("c@ex.org\n") << false << true;
    }

    void check_against_an_earlier_read() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, a_now);
        QFETCH(bool, c_now);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"s.csv"_s);
        QVERIFY(write_file_bytes(path, before));
        zorodi::SuppressionList list(path);
        // The snapshot has to be taken before the file changes; it holds the old state that
        // contains_now is handed below.
        const zorodi::SuppressionSnapshot earlier = list.read_snapshot();
        // An empty "after" stands for removal, so this table has no way to describe a file that is
        // present but empty.
        if (after.isEmpty())
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(write_file_bytes(path, after));
        // Both questions get the same old snapshot, so the second one cannot lean on a refreshed
        // copy held by the caller.
        QCOMPARE(list.contains_now(u"a@ex.org"_s, earlier), a_now);
        QCOMPARE(list.contains_now(u"c@ex.org"_s, earlier), c_now);
    }

    void unreadable_file_throws() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"s.csv"_s);
        QVERIFY(write_file_bytes(path, QByteArray("a@b.co\n\xC3\x28\n")));
        zorodi::SuppressionList list(path);
        // Any standard exception passes here; the test on random files is the one that pins the
        // type to ReadError.
        QVERIFY_THROWS_EXCEPTION(std::exception, list.read_snapshot());
    }
};

QTEST_GUILESS_MAIN(TestSuppressionSnapshot)
#include "test_suppression_snapshot.moc"
