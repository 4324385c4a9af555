/*
 * Drives the HTTPS client against a local test server and checks what a caller gets back: replies,
 * error texts, time-outs, redirect decisions and the file a download leaves behind. The test CA is
 * made trusted once, before any connection. Each network test then starts its own server,
 * registers answers by path, sends a request with a context object and runs the event loop until
 * the callback has filled an optional. Gets and posts end in a Reply, while downloads go through a
 * shared helper and end in a DownloadResult. Most cases are rows of a `_data` slot, so a new case
 * is usually a new row.
 */
#include "tests/support/test_ca.h"
#include "tests/support/test_https_server.h"
#include "zizedide_zorodi/net/https_client.h"
#include "zizedide_zorodi/net/service_urls.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace zorodi::net;
using Response = TestHttpsServer::Response;
using namespace std::chrono_literals;

namespace {

// Refuses every redirect that leaves 127.0.0.1, and remembers what it was asked.
class SameHostOnly final : public RestrictedRedirectHandler {
public:
    // An empty optional lets the redirect go on; a text refuses it and turns up in the download's
    // error, which the refused row of download_data looks for.
    std::optional<QString> redirect_request(const QUrl& new_url) const override {
        // Recorded before the decision, so refused addresses are in the list as well.
        seen->append(new_url);
        if (new_url.host() == u"127.0.0.1")
            return std::nullopt;
        return QStringLiteral("redirected to an untrusted host (%1)").arg(new_url.toString());
    }
    // redirect_request is const, so the list sits behind a pointer: the method may not change the
    // pointer, but it may append to what it points to.
    std::shared_ptr<QList<QUrl>> seen = std::make_shared<QList<QUrl>>();
};

// qWaitFor keeps the event loop running, without which no reply could arrive, and returns as soon
// as the value is there. The default of 20 s is far above the longest deadline set here, 2.5 s, so
// running into it means that no callback came.
template <typename T> bool wait_for(const std::optional<T>& result, int timeout_ms = 20000) {
    return QTest::qWaitFor([&] { return result.has_value(); }, timeout_ms);
}

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison can
// tell a missing file from an empty one.
QByteArray file_content(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates, so old content does not remain behind shorter new content. A partial write
// counts as failure.
bool write_file(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The server's /file downloaded to `dest`; nothing when no result came in time.
std::optional<DownloadResult> download_file(const TestHttpsServer& server, const QString& dest,
                                            DownloadOptions options = {}) {
    // The callback writes to a local variable through a reference, so the client and the context
    // live in the same scope as that variable and do not outlast the call.
    HttpsClient client;
    QObject context;
    std::optional<DownloadResult> result;
    client.download(server.url(QStringLiteral("/file")), dest, std::move(options), &context,
                    [&](DownloadResult r) { result = std::move(r); });
    // The outcome of the wait is not needed here: after a time-out `result` is still empty, and
    // the callers test for that.
    wait_for(result);
    return result;
}

} // namespace

class TestHttpsClient : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot before all others and skips them if it fails. The trust must be in
    // place before the first connection, or the rows that expect success would end like the one
    // with the untrusted CA.
    void initTestCase() {
        TestCa* ca = TestCa::shared();
        QVERIFY(ca);
        ca->trust();
    }

    void service_addresses() {
        // The base address has capitals, a port and a trailing slash on purpose: the host comes
        // out in lower case, port 8443 is kept, and the slash is not doubled in front of `api` or
        // `static`.
        const ServiceUrls urls = service_urls(QUrl(QStringLiteral("https://Corvane.Example:8443/")));
        QCOMPARE(urls.verify.toString(), QStringLiteral("https://corvane.example:8443/api/v1/verify"));
        QCOMPARE(urls.domain_status.toString(),
                 QStringLiteral("https://corvane.example:8443/api/v1/domain-status"));
        QCOMPARE(
            urls.update_version.toString(),
            QStringLiteral("https://corvane.example:8443/static/downloads/zizedide-zorodi/version.json"));
        // The allowed hosts are bare names: the port of the base address is not part of the entry.
        QCOMPARE(urls.allowed_update_hosts, QStringList{QStringLiteral("corvane.example")});
        QCOMPARE(built_in_service_urls().verify.scheme(), QStringLiteral("https"));
    }

    void get_outcomes_data() {
        QTest::addColumn<QString>("certificate"); // "", "wrong_host", "untrusted"
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<Response>("response");
        // `reached` means that a complete answer came in, whatever its status: the 404 and 500
        // rows have it true and still expect their body.
        QTest::addColumn<bool>("reached");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // a part of the failure's description

        const QByteArray json = R"({"valid":true})";
        QTest::newRow("success") << QString() << "https" << Response::json(200, json) << true << 200 << json
                                 << QString();
        QTest::newRow("error status, body readable")
            << QString() << "https" << Response::json(404, R"({"valid":false,"error":"unknown key"})") << true
            << 404 << QByteArray(R"({"valid":false,"error":"unknown key"})") << QString();
        QTest::newRow("server error with html")
            << QString() << "https" << Response::text(500, "<html>oops</html>") << true << 500
            << QByteArray("<html>oops</html>") << QString();
        // This row and the next mark the limit from both sides: a body of exactly
        // MAX_JSON_REPLY_BYTES is delivered whole, one byte more is refused and leaves the body
        // empty.
        QTest::newRow("exactly 1 MiB") << QString() << "https" << Response::sized(MAX_JSON_REPLY_BYTES)
                                       << true << 200 << QByteArray(MAX_JSON_REPLY_BYTES, 'x') << QString();
        QTest::newRow("one byte over 1 MiB")
            << QString() << "https" << Response::sized(MAX_JSON_REPLY_BYTES + 1) << false << 0 << QByteArray()
            << "the reply is larger than 1 MiB -- refusing it";
        QTest::newRow("dropped connection")
            << QString() << "https" << Response::dropped() << false << 0 << QByteArray() << "closed";
        // The connection breaks inside a body of 4000 bytes. The row expects an empty body, so the
        // part that did arrive is not passed on. Its empty error text means that any description
        // will do.
        Response cut = Response::json(200, QByteArray(4000, 'y'));
        cut.drop_mid_body = true;
        QTest::newRow("dropped mid-body") << QString() << "https" << cut << false << 0 << QByteArray() << "";
        // For both certificate failures only the word SSL is looked for, as the rest of the text
        // comes from the TLS library and can differ between systems.
        QTest::newRow("certificate for another host")
            << "wrong_host"
            << "https" << Response::json(200, json) << false << 0 << QByteArray() << "SSL";
        QTest::newRow("certificate from an untrusted CA")
            << "untrusted"
            << "https" << Response::json(200, json) << false << 0 << QByteArray() << "SSL";
        QTest::newRow("plain http refused") << QString() << "http" << Response::json(200, json) << false << 0
                                            << QByteArray() << "only https:// addresses are used";
        // The target /moved is registered by get_outcomes itself, so this row depends on the body
        // set there.
        QTest::newRow("redirect to another path followed")
            << QString() << "https" << Response::redirect("/moved") << true << 200 << QByteArray("moved here")
            << QString();
        // The refusal has to name the address it was sent to, which lets the caller see where the
        // redirect pointed.
        QTest::newRow("redirect to http refused")
            << QString() << "https" << Response::redirect("http://127.0.0.1:1/x") << false << 0
            << QByteArray()
            << "redirected to an address that is not https:// (http://127.0.0.1:1/x) -- refusing to follow "
               "it";
    }

    void get_outcomes() {
        QFETCH(QString, certificate);
        QFETCH(QString, scheme);
        QFETCH(Response, response);
        QFETCH(bool, reached);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);

        TestCa* ca = TestCa::shared();
        // Both bad certificates are served with the CA's normal server key, so the certificate is
        // what makes these rows fail. For the other rows both arguments stay empty.
        const QString cert = certificate == u"wrong_host"  ? ca->wrongHostCertificate()
                             : certificate == u"untrusted" ? ca->untrustedCertificate()
                                                           : QString();
        TestHttpsServer server(cert, cert.isEmpty() ? QString() : ca->serverKey());
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/x", response);
        server.on("/moved", Response::json(200, "moved here"));
        QUrl url = server.url(QStringLiteral("/x"));
        // Only the scheme is swapped; host and port still lead to the running server. The plain
        // http row therefore fails because of the scheme and not because nothing listens there.
        url.setScheme(scheme);

        HttpsClient client;
        QObject context;
        std::optional<Reply> reply;
        client.get(url, {}, &context, [&](Reply r) { reply = std::move(r); });
        QVERIFY(!reply); // never answered from inside the call
        QVERIFY(wait_for(reply));
        QCOMPARE(reply->reached, reached);
        // The status counts only for a reached reply. Otherwise it is compared with itself, so the
        // 0 in the failing rows is just a filler.
        QCOMPARE(reply->status, reached ? status : reply->status);
        QCOMPARE(reply->body, body);
        // Every string contains the empty one, so for a row without an expected text the check
        // that the error is not empty does the work.
        if (reached)
            QVERIFY(reply->error.isEmpty());
        else
            QVERIFY2(!reply->error.isEmpty() && reply->error.contains(error), qPrintable(reply->error));
    }

    void timeouts_data() {
        QTest::addColumn<int>("delay_ms");
        QTest::addColumn<int>("stall_ms");
        QTest::addColumn<int>("trickle_ms");
        QTest::addColumn<QString>("error"); // empty: the reply arrives
        // The time-out is 1 s for connecting and for each wait for data, the deadline 2.5 s in all.
        const QString silent = QStringLiteral("timed out: no answer from 127.0.0.1 within 1 seconds");
        // The server keeps silent for 3000 ms, three times the wait allowed, so the time-out ends
        // the request before the deadline of 2500 ms can.
        QTest::newRow("no answer at all") << 3000 << 0 << 0 << silent;
        // The same error is expected when the silence falls inside the body: the time-out covers
        // each wait for data, not just the first.
        QTest::newRow("stalls mid-body") << 0 << 3000 << 0 << silent;
        // The two pauses add up to 1200 ms, more than the time-out of 1000 ms, yet each is only
        // 600 ms. The row passes only if the wait starts anew when data arrives and the total
        // stays under 2500 ms.
        QTest::newRow("slow, but never silent for long") << 600 << 600 << 0 << QString();
        // Gaps of 200 ms never reach the 1000 ms time-out, so a slow trickle like this can be
        // ended by the deadline alone.
        QTest::newRow("a byte now and then, past the deadline")
            << 0 << 0 << 200 << QStringLiteral("timed out: 127.0.0.1 did not finish within 2.5 seconds");
    }

    void timeouts() {
        QFETCH(int, delay_ms);
        QFETCH(int, stall_ms);
        QFETCH(int, trickle_ms);
        QFETCH(QString, error);
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        Response slow = Response::json(200, QByteArray(2000, 'z'));
        slow.delay_ms = delay_ms;
        slow.stall_mid_body_ms = stall_ms;
        slow.trickle_ms = trickle_ms;
        server.on("/slow", slow);

        HttpsClient client;
        QObject context;
        std::optional<Reply> reply;
        RequestOptions options;
        options.timeout = 1000ms;
        options.deadline = 2500ms;
        client.get(server.url(QStringLiteral("/slow")), options, &context,
                   [&](Reply r) { reply = std::move(r); });
        QVERIFY(wait_for(reply));
        // An empty error in the row stands for success, so one column decides both checks.
        QCOMPARE(reply->reached, error.isEmpty());
        QCOMPARE(reply->error, error);
    }

    // What goes to the maker's service, a key among it, goes nowhere else: not on a 307 or 308, which
    // would send the body again, nor on any other redirect.
    void redirects_stay_at_the_origin_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port_offset"); // the new address's port, from the server's
        QTest::addColumn<bool>("followed");
        QTest::newRow("307 to another host") << 307 << QStringLiteral("localhost") << 0 << false;
        QTest::newRow("308 to another host") << 308 << QStringLiteral("localhost") << 0 << false;
        QTest::newRow("302 to another host") << 302 << QStringLiteral("localhost") << 0 << false;
        // Same host, port one higher: a different port is a different origin, even on the same
        // machine.
        QTest::newRow("307 to another port") << 307 << QStringLiteral("127.0.0.1") << 1 << false;
        QTest::newRow("307 within the origin") << 307 << QStringLiteral("127.0.0.1") << 0 << true;
        QTest::newRow("308 within the origin") << 308 << QStringLiteral("127.0.0.1") << 0 << true;
    }
    void redirects_stay_at_the_origin() {
        QFETCH(int, status);
        QFETCH(QString, host);
        QFETCH(int, port_offset);
        QFETCH(bool, followed);
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        QUrl target = server.url(QStringLiteral("/elsewhere"), host);
        // An offset of 0 keeps the target on this server, and 1 moves it to the next port, where
        // the test starts nothing.
        target.setPort(server.port() + port_offset);
        server.on("/api/v1/verify", Response::redirect(target.toEncoded(), status));
        server.on("/elsewhere", Response::json(200, R"({"valid":true})"));

        HttpsClient client;
        QObject context;
        std::optional<Reply> reply;
        RequestOptions options;
        // The handler is built from the address the request goes to, because that address defines
        // the origin a redirect may not leave.
        options.redirects =
            std::make_shared<SameOriginRedirects>(server.url(QStringLiteral("/api/v1/verify")));
        client.post_json(server.url(QStringLiteral("/api/v1/verify")), R"({"api_key":"secret"})", options,
                         &context, [&](Reply r) { reply = std::move(r); });
        QVERIFY(wait_for(reply));
        QCOMPARE(reply->success(), followed);
        // The error text alone would not prove that the key stayed put. In the localhost rows the
        // target has this server's port, so a redirect followed by mistake can show up here as a
        // request for /elsewhere.
        int elsewhere = 0;
        for (const TestHttpsServer::Request& request : server.requests())
            elsewhere += request.path == "/elsewhere" ? 1 : 0;
        QCOMPARE(elsewhere, followed ? 1 : 0);
        // The refusal names the origin and the full target. When the redirect is followed, 307 and
        // 308 keep method and body, so the last request must carry the same JSON again.
        if (!followed)
            QCOMPARE(reply->error,
                     QStringLiteral("redirected away from https://127.0.0.1:%1 to another address (%2) -- "
                                    "refusing to follow it")
                         .arg(server.port())
                         .arg(target.toString(QUrl::FullyEncoded)));
        else
            QCOMPARE(server.requests().last().body, QByteArray(R"({"api_key":"secret"})"));
    }

    void post_json_sends_body_and_headers() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/api", Response::json(201, R"({"ok":1})"));
        HttpsClient client;
        QObject context;
        std::optional<Reply> reply;
        RequestOptions options;
        // Only the probe header is set by the test; the content type checked below has to come
        // from post_json itself.
        options.headers = {{"X-Probe", "yes"}};
        client.post_json(server.url(QStringLiteral("/api")), R"({"api_key":"k"})", options, &context,
                         [&](Reply r) { reply = std::move(r); });
        QVERIFY(wait_for(reply));
        // The server answers 201, so success() must accept more than a plain 200.
        QVERIFY(reply->success());
        // Checked before first() is called, as that needs a list that is not empty.
        QCOMPARE(server.requests().size(), 1);
        const TestHttpsServer::Request& seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        // The server keeps header names in lower case, so they are looked up that way although the
        // request spelled the probe as X-Probe.
        QCOMPARE(seen.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(seen.headers.value("x-probe"), QByteArray("yes"));
        QCOMPARE(seen.body, QByteArray(R"({"api_key":"k"})"));
    }

    void get_sends_its_header() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/v", Response::json(200, "{}"));
        HttpsClient client;
        QObject context;
        std::optional<Reply> reply;
        RequestOptions options;
        options.headers = {{"Cache-Control", "no-cache"}};
        client.get(server.url(QStringLiteral("/v")), options, &context,
                   [&](Reply r) { reply = std::move(r); });
        QVERIFY(wait_for(reply));
        // value(0) gives a default request when the list is empty, so a request that never arrived
        // shows up as a failed comparison and not as a crash.
        QCOMPARE(server.requests().value(0).method, QByteArray("GET"));
        QCOMPARE(server.requests().value(0).headers.value("cache-control"), QByteArray("no-cache"));
    }

    void result_for_a_closed_context_is_dropped() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        Response late = Response::json(200, "{}");
        // The delay makes sure that the context is gone before its answer comes; an instant answer
        // would not test the drop as clearly.
        late.delay_ms = 200;
        server.on("/late", late);
        Response later = late;
        later.delay_ms = 600;
        server.on("/later", later);
        HttpsClient client;
        bool called = false;
        {
            // The block ends while the request is still under way, which destroys the context but
            // leaves the client alive.
            QObject context;
            client.get(server.url(QStringLiteral("/late")), {}, &context, [&](Reply) { called = true; });
        }
        // The answer for a live context comes well after the dropped one has been and gone.
        QObject live;
        // The first answer is due after 200 ms and the second after 600 ms, so waiting for the
        // second leaves the dropped one some 400 ms in which a wrong callback would show.
        std::optional<Reply> reply;
        client.get(server.url(QStringLiteral("/later")), {}, &live, [&](Reply r) { reply = std::move(r); });
        QVERIFY(wait_for(reply));
        QVERIFY(reply->success());
        // Both requests must have reached the server. Otherwise `called` could be false simply
        // because the first one was never sent.
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(!called);
    }

    // A link planted at the download's name is neither followed nor written through.
    void download_refuses_a_planted_link() {
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/file", Response::sized(5000, 'q'));
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("program"));
        QVERIFY(write_file(victim, "the program"));
        const QString dest = dir.filePath(QStringLiteral("_update_download"));
        // The link points to an existing file with known content, so writing through it would
        // change that file and be noticed below.
        QVERIFY(QFile::link(victim, dest));
        const std::optional<DownloadResult> result = download_file(server, dest);
        QVERIFY(result);
        QVERIFY(!result->ok);
        QVERIFY2(result->error.contains(QStringLiteral("a link stands at that name")),
                 qPrintable(result->error));
        // Two things must hold after the refusal: the target keeps its content, and the link
        // itself is still there, neither removed nor replaced by a file.
        QCOMPARE(file_content(victim), QByteArray("the program"));
        QVERIFY(QFileInfo(dest).isSymLink());
    }

    void download_data() {
        QTest::addColumn<Response>("response");
        QTest::addColumn<qint64>("min_bytes");
        QTest::addColumn<qint64>("max_bytes");
        QTest::addColumn<bool>("ok");
        // `ok` and `written` are separate because a download can fail after it has begun to write.
        // With `written` false the old file must be untouched.
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("error");
        const qint64 size = 2 * DOWNLOAD_CHUNK_BYTES + 12345; // several chunks and a remainder
        // The floor equals the exact size, so a file that just meets it passes. A 0 in max_bytes
        // does not mean that zero bytes are allowed, as this row succeeds with it.
        QTest::newRow("whole file") << Response::sized(size, 'q') << qint64(size) << qint64(0) << true << true
                                    << QString();
        // The target is a path without a host, so the client has to resolve it against the first
        // address before the handler can judge it.
        QTest::newRow("followed redirect on the same host")
            << Response::redirect("/real") << qint64(0) << qint64(0) << true << true << QString();
        QTest::newRow("redirect to another host refused")
            << Response::redirect("https://localhost:1/evil") << qint64(0) << qint64(0) << false << false
            << "redirected to an untrusted host (https://localhost:1/evil)";
        QTest::newRow("404 before the file is created")
            << Response::json(404, "gone") << qint64(0) << qint64(0) << false << false
            << "the server answered HTTP 404 (Not Found)";
        // Whether the floor is met is known only once the body has ended. The file has been
        // written by then, so this row expects `written` true together with a failure.
        QTest::newRow("one byte short of the floor")
            << Response::sized(size, 'q') << qint64(size + 1) << qint64(0) << false << true
            << QStringLiteral("the download is only %1 bytes long, expected at least %2")
                   .arg(size)
                   .arg(size + 1);
        // The ceiling is one byte below the real size, and the row expects the refusal to come
        // before the old file is touched.
        QTest::newRow("over the ceiling") << Response::sized(size, 'q') << qint64(0) << qint64(size - 1)
                                          << false << false << "the reply is larger than";
        // Only 1000 bytes are really sent while 600 MiB are announced, against a ceiling of 512
        // MiB. The count of received bytes could never pass the limit, so the refusal must rest on
        // the announced length.
        Response announced = Response::sized(1000, 'q');
        announced.announced_length = qint64(600) * 1024 * 1024;
        QTest::newRow("announced over the ceiling: refused before a byte is written")
            << announced << qint64(0) << qint64(512) * 1024 * 1024 << false << false
            << "the reply is larger than 512 MiB -- refusing it";
        Response trickle = Response::sized(size, 'q');
        // Pauses of 100 ms stay well under the 1 s time-out, which leaves the 2 s deadline set in
        // download() to end it. Some bytes have arrived by then, hence `written` is true.
        trickle.trickle_ms = 100;
        QTest::newRow("a byte now and then, past the deadline")
            << trickle << qint64(0) << qint64(0) << false << true
            << "timed out: 127.0.0.1 did not finish within 2 seconds";
    }

    void download() {
        QFETCH(Response, response);
        QFETCH(qint64, min_bytes);
        QFETCH(qint64, max_bytes);
        QFETCH(bool, ok);
        QFETCH(bool, written);
        QFETCH(QString, error);

        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/file", response);
        server.on("/real", Response::sized(1000, 'r'));
        QTemporaryDir dir;
        const QString dest = dir.filePath(QStringLiteral("download.bin"));
        // The destination already holds known content, so an untouched file can be told from one
        // that was overwritten or removed.
        QVERIFY(write_file(dest, "previous content"));

        // The test keeps its own shared pointer to the handler, so it can still read the recorded
        // addresses after the client is gone.
        auto handler = std::make_shared<SameHostOnly>();
        DownloadOptions options;
        options.redirects = handler;
        options.min_bytes = min_bytes;
        options.max_bytes = max_bytes;
        options.timeout = 1000ms;
        options.deadline = 2000ms;
        QList<QPair<qint64, qint64>> progress;
        // The list is captured by reference. It lives in this function, and download_file has
        // destroyed its client before it returns.
        options.progress = [&progress](qint64 received, qint64 total) { progress.append({received, total}); };
        const std::optional<DownloadResult> result = download_file(server, dest, options);
        QVERIFY(result);
        // QVERIFY2 is used in place of QCOMPARE so that a failing row prints the download's own
        // error text.
        QVERIFY2(result->ok == ok, qPrintable(result->error));
        QCOMPARE(result->file_written, written);
        if (!error.isEmpty())
            QVERIFY2(result->error.contains(error), qPrintable(result->error));
        const QByteArray content = file_content(dest);
        // Three outcomes are possible: untouched, complete, or written but failed. In the last
        // case the content on disk is left unchecked, as it may be partial.
        if (!written) {
            QCOMPARE(content, QByteArray("previous content"));
        } else if (ok) {
            // Length and digest are worked out again from the file on disk, so the reported values
            // must describe what was really stored. The digest is lower-case hex.
            QCOMPARE(result->bytes, content.size());
            QCOMPARE(
                result->sha256,
                QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
            QVERIFY(content != "previous content");
            // Piece by piece as it is written, with the announced length.
            QVERIFY(!progress.isEmpty());
            // The last report must have received equal to total: for the whole file both are 2 *
            // DOWNLOAD_CHUNK_BYTES + 12345.
            QCOMPARE(progress.last(), (QPair<qint64, qint64>{content.size(), content.size()}));
            // Strictly rising counts mean that no report is repeated and none comes without new
            // bytes.
            for (qsizetype i = 1; i < progress.size(); ++i)
                QVERIFY(progress[i].first > progress[i - 1].first);
        }
        // Redirect rows answer with 302. A bare `/real` has no port and would give -1, so a port
        // in the first recorded address shows that it was resolved.
        if (response.status == 302) // the hook saw the redirect resolved against the first address
            QVERIFY(!handler->seen->isEmpty() && handler->seen->first().port() != -1);
    }
};

QTEST_GUILESS_MAIN(TestHttpsClient)
#include "test_https_client.moc"
