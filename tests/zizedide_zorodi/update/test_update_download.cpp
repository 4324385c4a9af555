// The manifest request and the verified download against a scripted HTTPS server with the test CA: every
// refusal with the text the person reads, and what each leaves on disk.
#include "tests/support/test_ca.h"
#include "tests/support/test_https_server.h"
#include "zizedide_zorodi/update/executable_format.h"
#include "zizedide_zorodi/update/net_update_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using Response = TestHttpsServer::Response;

// Scripts replies by path on a local HTTPS server, sends update requests to it and checks the
// answer, the request log or the file left at the target. Manifest tests go through
// check_for_update and download tests through _download_update_file, mostly by way of the private
// helpers fetch and download, which spin the event loop until the callback has run;
// verified_download uses the whole NetUpdateService instead. initTestCase runs first and makes the
// test CA trusted, which the later TLS connections depend on. The declaration here lets a Response
// be a QTest data column.
Q_DECLARE_METATYPE(TestHttpsServer::Response)

namespace {

// Keeps "the callback ran" apart from what it delivered, so a request that never answers is not
// mistaken for one that failed with an empty text.
struct ManifestOutcome {
    bool answered = false;
    std::optional<zorodi::UpdateManifest> manifest;
    QString failure;
};

// A missing file and an empty one both give an empty array. Comparing the result with non-empty
// content therefore also proves that the file exists.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives 64 lower-case hex digits; a test that wants another letter case converts the result
// itself.
QString sha_of(const QByteArray& content) {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// An executable of this system: the test itself.
QByteArray this_program() {
    return read_all(QCoreApplication::applicationFilePath());
}

// Despite the name it also cuts: resize truncates a longer input. The result has exactly the
// requested size either way, and the headers at the start of a program survive.
QByteArray padded(QByteArray bytes, qsizetype size) {
    bytes.resize(size, '\0');
    return bytes;
}

QByteArray random_bytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    // fillRange counts 32-bit words, not bytes, hence the division: 1048576 bytes are 262144
    // words. The size should be a multiple of four, or up to three bytes at the end stay zero.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The headers of a 64-bit Windows program, then padding to the floor.
QByteArray windows_program() {
    QByteArray bytes(1000000, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The field at 0x3c holds the offset of the PE header as a little-endian number, so this
    // single byte places the header at 0x80.
    bytes[0x3c] = char(0x80);
    // The length is given explicitly because the signature contains null bytes, at which a plain C
    // string would end. Replacing four bytes with four keeps the total size unchanged.
    bytes.replace(0x80, 4, QByteArray("PE\0\0", 4));
    // The machine field follows the four signature bytes, at 0x80 + 4 = 0x84. It is little-endian,
    // so 0x8664 is stored as 0x64 and then 0x86.
    bytes[0x84] = char(0x64); // AMD64
    bytes[0x85] = char(0x86);
    // The characteristics field lies 18 bytes into the file header, at 0x84 + 0x12 = 0x96. The
    // value 0x22 combines the executable-image bit 0x02 with the large-address-aware bit 0x20.
    bytes[0x96] = char(0x22); // an executable image
    return bytes;
}

} // namespace

class TestUpdateDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The shared CA can be null, so the pointer is tested before isValid. A failure here stops
        // the run before any test tries a TLS connection.
        QVERIFY2(TestCa::shared() && TestCa::shared()->isValid(), "test CA");
        TestCa::shared()->trust();
    }

    void manifest_failures_data() {
        QTest::addColumn<Response>("response");
        // An empty text is contained in every string, so rows that leave this empty require only
        // that some failure text is given.
        QTest::addColumn<QString>("failure_contains");
        QTest::newRow("404") << Response::text(404, "<h1>missing</h1>") << u"404"_s;
        QTest::newRow("500") << Response::json(500, R"({"error":"down"})") << u"500"_s;
        QTest::newRow("not JSON") << Response::text(200, "<html>maintenance</html>") << u"not valid JSON"_s;
        QTest::newRow("a JSON array")
            << Response::json(200, R"([{"version":"9"}])") << u"not a JSON object"_s;
        // The byte 0xFE never occurs in UTF-8, so the reply is invalid even though its JSON
        // structure looks complete.
        QTest::newRow("not UTF-8") << Response::json(200, "{\"version\":\"\xfe\"}") << u"not UTF-8"_s;
        QTest::newRow("dropped connection") << Response::dropped() << QString();
        Response slow = Response::json(200, R"({"version":"2"})");
        // The reply waits 3000 ms while the test allows 800 ms, so the time-out comes well before
        // the answer.
        slow.delay_ms = 3000;
        QTest::newRow("time-out") << slow << QString();
        // Leading blanks are legal in JSON, so this body of 2097154 bytes would parse as an empty
        // object. It is there to be refused for its size, not its syntax.
        QTest::newRow("oversized") << Response::json(200, QByteArray(2 * 1024 * 1024, ' ') + "{}")
                                   << QString();
    }
    void manifest_failures() {
        QFETCH(Response, response);
        QFETCH(QString, failure_contains);
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/version.json", response);
        const ManifestOutcome got = fetch(server.url(u"/version.json"_s), std::chrono::milliseconds(800));
        QVERIFY(got.answered);
        QVERIFY(!got.manifest);
        QVERIFY(!got.failure.isEmpty());
        QVERIFY2(got.failure.contains(failure_contains), qPrintable(got.failure));
    }

    void manifest_unreachable() {
        // Listening without a port number makes the system choose a free one. Closing the socket
        // again leaves a port where nothing listens, so the connection attempt fails without
        // relying on a fixed number.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const ManifestOutcome got = fetch(QUrl(u"https://127.0.0.1:%1/version.json"_s.arg(port)));
        QVERIFY(got.answered);
        QVERIFY(!got.manifest);
        QVERIFY(!got.failure.isEmpty());
    }

    void manifest_read_with_no_cache_and_redirects_within_the_origin() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/version.json", Response::redirect("/v2.json", 308));
        server.on("/v2.json",
                  Response::json(200, R"({"version":" 1.2.0 ","sha256":"AB","notes":"n","size":2500000})"));
        const ManifestOutcome got = fetch(server.url(u"/version.json"_s));
        QVERIFY2(got.manifest, qPrintable(got.failure));
        // The reply has blanks around the version and an upper-case checksum. The parsed manifest
        // must have them trimmed and lower-cased, so later comparisons see one form.
        QCOMPARE(got.manifest->version, u"1.2.0"_s);
        QCOMPARE(got.manifest->sha256, u"ab"_s);
        QCOMPARE(got.manifest->size, qint64(2500000));
        // Looks at the first request, the one answered by the redirect, so the header must be
        // there from the start.
        QCOMPARE(server.requests().first().headers.value("cache-control"), QByteArray("no-cache"));
    }

    // Another host's manifest would name what gets installed: it is never read.
    void manifest_redirect_off_the_origin_is_refused() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        const QUrl elsewhere = server.url(u"/v2.json"_s, u"localhost"_s);
        server.on("/version.json", Response::redirect(elsewhere.toEncoded()));
        server.on("/v2.json", Response::json(200, R"({"version":"7.7.7"})"));
        const ManifestOutcome got = fetch(server.url(u"/version.json"_s));
        QVERIFY(got.answered);
        QVERIFY(!got.manifest);
        QCOMPARE(got.failure,
                 u"redirected away from https://127.0.0.1:%1 to another address (%2) -- refusing "
                 "to follow it"_s.arg(server.port())
                     .arg(elsewhere.toString(QUrl::FullyEncoded)));
        // A single logged request proves that the redirect target was never contacted, not merely
        // that its answer was discarded.
        QCOMPARE(server.requests().size(), 1);
    }

    // A server that sends a byte now and then is cut off as a whole, so "Checking..." always ends.
    void manifest_trickle_meets_the_deadline() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        // The trailing blanks keep the JSON valid while stretching the body to 119 bytes. At one
        // byte every 100 ms that takes about 11.9 seconds, far beyond the deadline.
        Response trickle = Response::json(200, R"({"version":"1.2.0"})" + QByteArray(100, ' '));
        trickle.trickle_ms = 100;
        server.on("/version.json", trickle);
        zorodi::net::HttpsClient client;
        ManifestOutcome outcome;
        // Called directly because fetch passes only the first of the two time limits. Steps of 100
        // ms stay well under the 1000 ms limit, so it is the 1500 ms limit on the whole request
        // that ends it, as the expected text confirms.
        zorodi::check_for_update(
            client, server.url(u"/version.json"_s), this,
            [&outcome](std::optional<zorodi::UpdateManifest> m, QString failure) {
                outcome.answered = true;
                outcome.manifest = std::move(m);
                outcome.failure = std::move(failure);
            },
            std::chrono::milliseconds(1000), std::chrono::milliseconds(1500));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.answered, 20000);
        QVERIFY(!outcome.manifest);
        QCOMPARE(outcome.failure, u"timed out: 127.0.0.1 did not finish within 1.5 seconds"_s);
    }

    void download_404_creates_no_file() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/app.exe", Response::text(404, "<h1>gone</h1>"));
        QTemporaryDir dir;
        const QString dest = dir.filePath(u"_update_download"_s);
        const zorodi::net::DownloadResult result = download(server, server.url(u"/app.exe"_s), dest);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(u"404"_s), qPrintable(result.error));
        // The 404 reply has a body, so this shows that an error page is not written to the target.
        QVERIFY(!QFileInfo::exists(dest));
    }

    void redirect_off_the_allowed_host_is_refused() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        const QUrl elsewhere = server.url(u"/evil.exe"_s, u"localhost"_s);
        server.on("/app.exe", Response::redirect(elsewhere.toEncoded()));
        server.on("/evil.exe", Response::sized(1000));
        QTemporaryDir dir;
        const QString dest = dir.filePath(u"_update_download"_s);
        {
            // The inner scope closes the file, and so flushes it, before the download starts.
            QFile previous(dest);
            QVERIFY(previous.open(QIODevice::WriteOnly));
            previous.write("previous download");
        }
        const zorodi::net::DownloadResult result = download(server, server.url(u"/app.exe"_s), dest);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, u"update redirected to an untrusted host (%1) -- refusing to follow it"_s.arg(
                                   elsewhere.toString(QUrl::FullyEncoded)));
        // The refusal must come before the target is opened for writing, since opening it would
        // already have truncated the earlier content.
        QCOMPARE(read_all(dest), QByteArray("previous download"));
        QCOMPARE(server.requests().size(), 1);
    }

    void redirect_to_another_path_on_the_host_is_followed() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        // The location is only a path, so it resolves against the same host and passes the host
        // check.
        server.on("/app.exe", Response::redirect("/releases/app.exe"));
        server.on("/releases/app.exe", Response::sized(2000, 'z'));
        QTemporaryDir dir;
        const QString dest = dir.filePath(u"_update_download"_s);
        const zorodi::net::DownloadResult result = download(server, server.url(u"/app.exe"_s), dest);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(read_all(dest), QByteArray(2000, 'z'));
    }

    // The size floor, the stated size, the checksum and the kind of file, through the service the update
    // dialog uses.
    void verified_download_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("stated_size"); // 0: the manifest states none
        QTest::addColumn<bool>("right_checksum");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("file_stays");
        // Exactly at the floor of 1000000 bytes. The start of the test's own executable supplies
        // headers that match this system.
        const QByteArray program = padded(this_program(), 1000000);
        const QString not_here =
            u"The downloaded file is not a %1 program, so it cannot run on this computer -- "
            "nothing was installed."_s.arg(zorodi::this_platform().name);
        // The checksum is right and the headers are real, so only the size can cause the refusal.
        // Unlike the other refusals in this table, this one leaves the file on disk.
        QTest::newRow("one byte short of the floor")
            << padded(this_program(), 999999) << qint64(0) << true
            << QString::fromUtf8(zorodi::UPDATE_TOO_SMALL_TEXT) << true;
        QTest::newRow("checksum differs")
            << program << qint64(0) << false << QString::fromUtf8(zorodi::UPDATE_CHECKSUM_MISMATCH_TEXT)
            << false;
        QTest::newRow("a program of this system at the floor")
            << program << qint64(0) << true << QString() << true;
        QTest::newRow("as large as stated") << program << qint64(program.size()) << true << QString() << true;
        // The stated size acts as a limit: with 1000000 bytes sent and 999999 stated, the reply is
        // one byte too large and the partial file is removed.
        QTest::newRow("larger than stated")
            << program << qint64(program.size() - 1) << true
            << u"the reply is larger than %1 bytes -- refusing it"_s.arg(program.size() - 1) << false;
        // Large enough and with a matching checksum, so it gets past those checks and is refused
        // for its format alone. A correct checksum proves only that the bytes are the published
        // ones.
        QTest::newRow("random bytes, as published")
            << random_bytes(1048576) << qint64(0) << true << not_here << false;
        QTest::newRow("a Windows program") << windows_program() << qint64(0) << true << not_here << false;
    }
    void verified_download() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, stated_size);
        QFETCH(bool, right_checksum);
        QFETCH(QString, failure);
        QFETCH(bool, file_stays);
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/app.exe", Response{200, content, {{"Content-Type", "application/octet-stream"}}});
        zorodi::NetUpdateService service(zorodi::net::service_urls(server.url()));
        QTemporaryDir dir;
        const QString target = dir.filePath(u"_update_download"_s);
        // The correct checksum is passed in upper case, so the comparison must ignore letter case.
        // The wrong one is a well-formed digest of other content, which makes the mismatch one of
        // value and not of format.
        const QString expected = right_checksum ? sha_of(content).toUpper() : sha_of("something else");
        std::optional<QString> got;
        QList<QPair<qint64, qint64>> progress;
        service.download_update(
            {server.url(u"/app.exe"_s).toString(), target, expected, stated_size},
            [&progress](qint64 received, qint64 total) {
                progress.append({received, total});
            },
            [&got](QString f) { got = f; });
        // Checked before the event loop runs again, so a callback made synchronously would be
        // caught here.
        QVERIFY(!got); // never from inside the call
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
        // Success is reported as an empty text; the optional tells that apart from no report at
        // all.
        QCOMPARE(*got, failure);
        QCOMPARE(QFileInfo::exists(target), file_stays);
        if (file_stays) {
            QCOMPARE(QFileInfo(target).size(), content.size());
            // The last progress report must show the full size both as received and as total, so a
            // progress display can end complete.
            QCOMPARE(progress.last().first, qint64(content.size()));
            QCOMPARE(progress.last().second, qint64(content.size()));
        }
    }

private:
    // Turns the callback into a return value. The client and the outcome are locals that the
    // request uses, so the function must not return before the answer unless the wait has already
    // failed.
    ManifestOutcome fetch(const QUrl& url, std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
        zorodi::net::HttpsClient client;
        ManifestOutcome outcome;
        zorodi::check_for_update(
            client, url, this,
            [&outcome](std::optional<zorodi::UpdateManifest> m, QString failure) {
                outcome.answered = true;
                outcome.manifest = std::move(m);
                outcome.failure = std::move(failure);
            },
            timeout);
        // On failure the macro executes a plain return, which would not compile in a function that
        // returns a value, so it sits in a lambda. After a time-out the caller gets answered ==
        // false and fails on its own check.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.answered, 20000); }();
        return outcome;
    }

    zorodi::net::DownloadResult download(const TestHttpsServer& server, const QUrl& url,
                                         const QString& dest) {
        zorodi::net::HttpsClient client;
        std::optional<zorodi::net::DownloadResult> result;
        // The list of allowed hosts holds only the server's own host, so a redirect to localhost
        // falls outside it although it leads to the same server.
        zorodi::_download_update_file(client, url.toString(), dest, {server.url().host()}, this,
                                      [&result](zorodi::net::DownloadResult r) { result = std::move(r); });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000); }();
        // When no answer came, the wait above has already recorded the failure, and a default
        // result is returned instead of reading an empty optional.
        return result.value_or(zorodi::net::DownloadResult{});
    }
};

QTEST_GUILESS_MAIN(TestUpdateDownload)
#include "test_update_download.moc"
