// The scheduler's fast reading of addresses gives exactly what the parser and the suppression list's own
// load give, file rewrites and read errors included.
#include "smtp_zorodi/smtp_zorodi.h"
#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/scheduler/recipient_address.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// No expected results are written in the tables of the two comparison tests. They come from the
// slower route at run time, so a change in the parser or in the list's load must be matched by the
// fast reading, or a row fails.
class TestRecipientAddress : public QObject {
    Q_OBJECT

private slots:
    void same_as_the_parser_data()
    {
        QTest::addColumn<QString>("text");
        // Each text doubles as its row name. It mixes plain addresses with dots in wrong places,
        // missing parts, display names, lists, quoting and non-ASCII, where a short cut could
        // easily part from the parser.
        for (const char* text : {"a@b.co", "first.last@sub.example.org", "x+tag@y.io", "a_b%c-d@e-f.gh",
                                 "A@b.co", " a@b.co", "a@b", "a@b.", "a@.b.co", ".a@b.co", "a.@b.co", "a..b@c.co",
                                 "a@b..co", "@b.co", "a@", "a@@b.co", "a@b@c.co", "Ann <a@b.co>", "a@b.co, c@d.co",
                                 "a b@c.co", "\"q\"@b.co", "a@b_c.co", "a@b+c.co", "ü@b.co", "a@b.co (comment)", ""}) {
            QTest::newRow(text) << QString::fromUtf8(text);
        }
    }

    void same_as_the_parser()
    {
        QFETCH(QString, text);
        QCOMPARE(zorodi::canonical_recipient(text), smtp_zorodi::normalize_single_recipient(text));
    }

    void same_as_the_lists_own_load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("probes");
        // The same probes go to every row, so addresses absent from the content are asked for too
        // and must be reported as not suppressed.
        const QStringList probes{u"a@b.co"_s, u"c@d.co"_s, u"e@f.co"_s, u"ann@x.org"_s, u"ü@b.co"_s};
        QTest::newRow("canonical lines, any line ends") << QByteArray("a@b.co\r\nc@d.co\re@f.co\n") << probes;
        // The literal is split after \xBF because a hex escape takes in all hex digits that
        // follow, and the "a" of the address would be one.
        QTest::newRow("byte-order mark before the first entry") << QByteArray("\xEF\xBB\xBF" "a@b.co\n") << probes;
        QTest::newRow("blanks around, blank lines") << QByteArray("  a@b.co\t\n\n   \nc@d.co  \n") << probes;
        QTest::newRow("display name and capitals: rewritten") << QByteArray("Ann <ANN@x.org>\nc@d.co\n") << probes;
        QTest::newRow("malformed lines suppress nothing") << QByteArray("Park, Ann\na@b\nc@d.co\n") << probes;
        QTest::newRow("non-ASCII canonical entry") << QByteArray("\xC3\xBC@b.co\n") << probes;
    }

    void same_as_the_lists_own_load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, probes);
        QTemporaryDir dir;
        // Loading may rewrite the file, so each reader gets its own copy of the same bytes. With
        // one shared file the second reader would see what the first had left.
        const QString fast_path = dir.filePath(u"fast.csv"_s);
        const QString own_path = dir.filePath(u"own.csv"_s);
        QVERIFY(write_file_bytes(fast_path, content));
        QVERIFY(write_file_bytes(own_path, content));
        zorodi::SuppressionList fast(fast_path);
        zorodi::SuppressionList own(own_path);
        const zorodi::SuppressionSnapshot snapshot = zorodi::SuppressionSnapshot::read(fast);
        const QSet<QString> expected = own.load_suppression();
        for (const QString& probe : probes)
            QCOMPARE(snapshot.contains(probe), expected.contains(probe));
        // Past the linear look-ups, the index answers the same.
        for (int round = 0; round < 3; ++round) {
            // Five probes in the pass above and fifteen here make 20 look-ups on one snapshot.
            for (const QString& probe : probes)
                QCOMPARE(snapshot.contains(probe), expected.contains(probe));
        }
        // Both copies must also end up with the same bytes, whether or not the load rewrote them.
        QCOMPARE(read_file_bytes(fast_path), read_file_bytes(own_path));
    }

    void unreadable_file_throws()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"s.csv"_s);
        // \xC3 opens a two-byte UTF-8 sequence, but \x28 cannot continue one, so the second line
        // is not valid UTF-8. The read must throw although the first line is good: a partial list
        // would let suppressed addresses through.
        QVERIFY(write_file_bytes(path, QByteArray("a@b.co\n\xC3\x28\n")));
        zorodi::SuppressionList list(path);
        QVERIFY_THROWS_EXCEPTION(std::exception, zorodi::SuppressionSnapshot::read(list));
    }
};

QTEST_GUILESS_MAIN(TestRecipientAddress)
#include "test_recipient_address.moc"
