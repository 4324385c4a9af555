// The stateless parts of the self-update: version numbers, the trusted-address rule, checksums and the
// reading of the manifest.
#include "zizedide_zorodi/update/update_manifest.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// One file at the top, two platforms of their own and an entry that is no object.
const QByteArray PLATFORM_MANIFEST =
    "{\"version\":\"1.2.0\",\"download_url\":\"https://x/top.exe\",\"sha256\":\"AA\","
    "\"size\":2000000,\"platforms\":{"
    "\"linux-x86_64\":{\"download_url\":\"https://x/zorodi-linux\",\"sha256\":\"BB\"},"
    "\"windows-x86_64\":{\"download_url\":\"https://x/zorodi.exe\",\"sha256\":\"CC\","
    "\"size\":3000000},"
    "\"linux-arm64\":\"not an entry\"}}";

// Qt Test runs each private slot as a test. A slot that has a partner with the same name plus
// _data runs once for each row the partner adds, and QFETCH or QTEST reads the row's values by
// column name. A renamed column therefore has to change in both slots.
class TestUpdateManifest : public QObject {
    Q_OBJECT

private slots:
    // The numbers column is the parsed version joined with commas, and newer is the answer against
    // 1.1.1. The rows pin how loose text is read: only the digits of a part count, and a part
    // without digits counts as 0.
    void version_numbers_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.1.2") << u"1.1.2"_s << u"1,1,2"_s << true;
        QTest::newRow("1.2") << u"1.2"_s << u"1,2"_s << true;
        QTest::newRow("1.10.0") << u"1.10.0"_s << u"1,10,0"_s << true;
        QTest::newRow("2") << u"2"_s << u"2"_s << true;
        // The first three numbers are equal, so the extra fourth one decides, even though it is 0.
        QTest::newRow("1.1.1.0 longer wins") << u"1.1.1.0"_s << u"1,1,1,0"_s << true;
        QTest::newRow("1.1.1 same") << u"1.1.1"_s << u"1,1,1"_s << false;
        QTest::newRow("01.1.1") << u"01.1.1"_s << u"1,1,1"_s << false;
        QTest::newRow("1.0.99") << u"1.0.99"_s << u"1,0,99"_s << false;
        QTest::newRow("v1.2") << u"v1.2"_s << u"1,2"_s << true;
        // The empty middle part becomes 0, so 1,0,2 loses to 1,1,1 at the second number.
        QTest::newRow("1..2") << u"1..2"_s << u"1,0,2"_s << false;
        // The part "2-beta3" keeps its digits 2 and 3 and becomes 23, so 1,23 beats 1,1,1 at the
        // second number.
        QTest::newRow("1.2-beta3 digits joined") << u"1.2-beta3"_s << u"1,23"_s << true;
        QTest::newRow("empty") << QString() << u"0"_s << false;
        QTest::newRow("blanks around") << u"  1.1.2 \n"_s << u"1,1,2"_s << true;
        // Wider than any machine integer: still compared as numbers.
        QTest::newRow("huge number") << u"1.99999999999999999999999"_s << u"1,99999999999999999999999"_s
                                     << true;
        // With the zeros stripped this is 1,1, which matches the start of 1,1,1 but is shorter, so
        // it is not newer.
        QTest::newRow("huge with leading zeros") << u"0001.0000000000000000000000001"_s << u"1,1"_s << false;
    }
    void version_numbers() {
        QFETCH(QString, remote);
        QFETCH(QString, numbers);
        QFETCH(bool, newer);
        // The parts are strings, which is what lets a number of any length survive unchanged. The
        // parsed list is checked before the comparison, so a failure shows which of the two steps
        // went wrong.
        QCOMPARE(zorodi::_version_tuple(remote).join(u','), numbers);
        QCOMPARE(zorodi::is_newer_version(remote, u"1.1.1"_s), newer);
    }

    // Compared as text, "1.10" would sort before "1.9", since the character 1 comes before 9. The
    // third check has 21 digits against 20, both too large for 64 bits.
    void version_comparison_is_numeric() {
        QVERIFY(zorodi::is_newer_version(u"1.10"_s, u"1.9"_s));
        QVERIFY(!zorodi::is_newer_version(u"1.9"_s, u"1.10"_s));
        QVERIFY(zorodi::is_newer_version(u"100000000000000000000"_s, u"99999999999999999999"_s));
        // The two calls below leave out the current version and expect the answers for 1.1.1. When
        // APP_VERSION changes, these three lines have to change together.
        QCOMPARE(QString::fromLatin1(zorodi::APP_VERSION), u"1.1.1"_s);
        QVERIFY(zorodi::is_newer_version(u"1.1.1.0"_s));
        QVERIFY(!zorodi::is_newer_version(u"1.1.1"_s));
    }

    // Each address is checked against the single host corvane.example. Only https passes, and the
    // host must match exactly, whatever its capitals, port or user information.
    void allowed_url_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https on the host") << u"https://corvane.example/dl/app.exe"_s << true;
        QTest::newRow("http refused") << u"http://corvane.example/dl/app.exe"_s << false;
        QTest::newRow("capital letters") << u"HTTPS://CORVANE.Example/dl/app.exe"_s << true;
        QTest::newRow("user information") << u"https://user:pw@corvane.example/dl/app.exe"_s << true;
        QTest::newRow("explicit port") << u"https://corvane.example:8443/dl/app.exe"_s << true;
        QTest::newRow("host below it") << u"https://evil.corvane.example/app.exe"_s << false;
        QTest::newRow("name with a suffix") << u"https://corvane.example.evil.net/app.exe"_s << false;
        QTest::newRow("name with a prefix") << u"https://notcorvane.example/app.exe"_s << false;
        // Everything before the @ is user information, so the host here is evil.net.
        QTest::newRow("user information naming it") << u"https://corvane.example@evil.net/app.exe"_s << false;
        // Without the two slashes the rest is read as a path, which leaves the host empty.
        QTest::newRow("no // and host") << u"https:corvane.example/app.exe"_s << false;
        QTest::newRow("no host") << u"https:///app.exe"_s << false;
        QTest::newRow("no scheme") << u"corvane.example/app.exe"_s << false;
        // The port is beyond 65535, so the address does not parse at all.
        QTest::newRow("unparsable") << u"https://corvane.example:99999999/app.exe"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void allowed_url() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(zorodi::_is_allowed_update_url(url, {u"corvane.example"_s}), allowed);
    }

    void sha256_validity_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        // 16 hex digits repeated four times give the 64 characters of a SHA-256 in hex.
        const QString digits = u"0123456789abcdef"_s.repeated(4);
        QTest::newRow("64 lower") << digits << true;
        QTest::newRow("64 upper with blanks") << u"  "_s + digits.toUpper() + u"\t\n"_s << true;
        QTest::newRow("63") << digits.left(63) << false;
        QTest::newRow("65") << digits + u"0"_s << false;
        QTest::newRow("a g among them") << digits.left(63) + u"g"_s << false;
        // 32 digits, a blank and 31 digits make 64 characters, so the length is right and only the
        // blank can cause the refusal. Blanks are accepted around the value, not inside it.
        QTest::newRow("inner blank") << digits.left(32) + u" "_s + digits.left(31) << false;
        QTest::newRow("empty") << u""_s << false;
        QTest::newRow("null") << QString() << false;
    }
    void sha256_validity() {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QCOMPARE(zorodi::_is_valid_sha256(value), valid);
    }

    void sha256_of_file_spans_chunks() {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"blob"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray content;
        // Two full MiB and 17 bytes: read 1 MiB at a time, that takes three reads, the last one
        // short. The byte pattern repeats every 251 bytes, which does not divide 1 MiB, so the two
        // full blocks differ and a block read twice or skipped changes the digest.
        for (int i = 0; i < 2 * 1048576 + 17; ++i)
            content.append(char(i * 31 % 251));
        file.write(content);
        // Closing flushes the buffered bytes. The function under test opens the file by its name
        // and would otherwise hash a shorter one.
        file.close();
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        QCOMPARE(zorodi::_sha256_of_file(file.fileName()), expected);
        // A file that cannot be read raises UpdateError and does not yield a digest.
        QVERIFY_THROWS_EXCEPTION(zorodi::UpdateError, zorodi::_sha256_of_file(dir.filePath(u"missing"_s)));
    }

    // Version, checksum and notes lose the blanks around them and the checksum turns to lower
    // case, but the address keeps its leading blank. The \n in the raw string is a JSON escape
    // that becomes a real line break before the trimming.
    void manifest_members_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("notes");
        QTest::newRow("all members")
            << QByteArray(R"({"version":" 1.2.0 ","download_url":" https://x/a.exe","sha256":"  ABCDEF ",)"
                          R"("notes":"\n Faster sends. \n","other":1})")
            << u"1.2.0"_s << u" https://x/a.exe"_s << u"abcdef"_s << u"Faster sends."_s;
        QTest::newRow("absent members") << QByteArray("{}") << u""_s << u""_s << u""_s << u""_s;
        // A member of the wrong type counts as absent: the number 1.2 does not become the text
        // "1.2".
        QTest::newRow("null and other types")
            << QByteArray(R"({"version":1.2,"download_url":null,"sha256":null,"notes":["x"]})") << u""_s
            << u""_s << u""_s << u""_s;
        QTest::newRow("non-ASCII notes") << QByteArray(R"({"version":"2","notes":"Zoë – café"})") << u"2"_s
                                         << u""_s << u""_s << u"Zoë – café"_s;
    }
    void manifest_members() {
        QFETCH(QByteArray, body);
        const zorodi::UpdateManifest m = zorodi::parse_update_manifest(body);
        QTEST(m.version, "version");
        QTEST(m.download_url, "url");
        QTEST(m.sha256, "sha");
        QTEST(m.notes, "notes");
    }

    // One manifest for every platform: a platform's own entry names its file, else the top-level one does.
    void platform_entries_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<qint64>("size");
        // This entry gives no size, and the expected 0 shows that the top-level 2000000 is not
        // borrowed for it.
        QTest::newRow("its own entry, all three members")
            << u"linux-x86_64"_s << u"https://x/zorodi-linux"_s << u"bb"_s << qint64(0);
        QTest::newRow("another platform's entry")
            << u"windows-x86_64"_s << u"https://x/zorodi.exe"_s << u"cc"_s << qint64(3000000);
        // The manifest does name linux-arm64, but with a string in place of an object, so the
        // top-level file is used.
        QTest::newRow("no entry: the top-level file")
            << u"linux-arm64"_s << u"https://x/top.exe"_s << u"aa"_s << qint64(2000000);
    }
    void platform_entries() {
        const QByteArray body = PLATFORM_MANIFEST;
        QFETCH(QString, platform);
        const zorodi::UpdateManifest m = zorodi::parse_update_manifest(body, platform);
        // The version stands only at the top level and is the same whichever platform is asked
        // for.
        QCOMPARE(m.version, u"1.2.0"_s);
        QTEST(m.download_url, "url");
        QTEST(m.sha256, "sha");
        QTEST(m.size, "size");
    }

    // A missing member is tolerated elsewhere, but a body that is not exactly one JSON object is
    // refused as a whole with UpdateError.
    void manifest_refusals_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("a JSON array") << QByteArray(R"([{"version":"9"}])");
        QTest::newRow("a JSON string") << QByteArray(R"("1.2.0")");
        QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>");
        QTest::newRow("empty") << QByteArray();
        // The byte 0xff cannot occur in UTF-8, so the body is refused although its JSON structure
        // is complete.
        QTest::newRow("not UTF-8") << QByteArray("{\"version\":\"1.2\xff\"}");
        QTest::newRow("trailing garbage") << QByteArray(R"({"version":"2"} x)");
    }
    void manifest_refusals() {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(zorodi::UpdateError, zorodi::parse_update_manifest(body));
    }
};

QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "test_update_manifest.moc"
