/*
 * Sends the client's two requests, the key verification and the domain status, to a local HTTPS
 * server that plays scripted answers, and compares what the callbacks receive. Each test starts
 * both requests and then lets the event loop run until two optionals, filled by those callbacks,
 * hold a value. The two results are checked against each other as well, since a failure has to be
 * described in the same words by both. Apart from the table of answers, the tests cover redirects
 * to another host and a port where nothing listens. The test CA has to be trusted first, which
 * initTestCase does before the other slots run.
 */
#include "tests/support/test_ca.h"
#include "tests/support/test_https_server.h"
#include "zizedide_zorodi/health/corvane_client.h"

#include <QtTest>

#include <optional>

using namespace zorodi;
using Response = TestHttpsServer::Response;
using json = nlohmann::ordered_json;

namespace {

// The domain-status error of the rows where it is the failure's own description, as verify reports it.
const QByteArray SAME_AS_VERIFY_FAILURE = "<the verify failure>";

} // namespace

class TestCorvaneClient : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot first and, when a check in it fails, runs none of the others.
    void initTestCase() {
        TestCa* ca = TestCa::shared();
        QVERIFY(ca);
        ca->trust();
    }

    // One scripted answer, sent to both requests.
    void failure_table_data() {
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("verify_answered");
        QTest::addColumn<QByteArray>("verify_reply");  // JSON, when answered
        QTest::addColumn<QByteArray>("domain_result"); // JSON; its "error" may be SAME_AS_VERIFY_FAILURE

        // The body says "ok":false on purpose: the domain result must take "ok" from the HTTP
        // status and overwrite whatever the body claims. The key keeps its third place, because
        // ordered_json assigns to an existing key where it stands.
        QTest::newRow("success, JSON body")
            << Response::json(200, R"({"valid":true,"account_email":"me@corvane.example","ok":false})")
            << true << QByteArray(R"({"valid":true,"account_email":"me@corvane.example","ok":false})")
            << QByteArray(R"({"valid":true,"account_email":"me@corvane.example","ok":true})");
        // An "error" from the service is kept as it is; only "ok" is added, behind the keys that
        // were already there.
        QTest::newRow("error status, JSON object with its own error")
            << Response::json(404, R"({"valid":false,"error":"unknown key"})") << true
            << QByteArray(R"({"valid":false,"error":"unknown key"})")
            << QByteArray(R"({"valid":false,"error":"unknown key","ok":false})");
        QTest::newRow("error status, JSON object without error")
            << Response::json(403, R"({"valid":false})") << true << QByteArray(R"({"valid":false})")
            << QByteArray(R"({"valid":false,"ok":false,"error":"HTTP 403"})");
        // Any JSON counts as an answer for verify, whatever the status. The domain result needs an
        // object to put "ok" into, so an array is dropped and replaced by the general message.
        QTest::newRow("error status, JSON but not an object")
            << Response::json(400, "[1]") << true << QByteArray("[1]")
            << QByteArray(R"j({"ok":false,"error":"HTTP 400 (results endpoint may not be live yet)"})j");
        // The j in the raw string delimiter is needed because the message contains a parenthesis
        // followed by a quote, which would end a plain raw string early.
        QTest::newRow("error status, HTML body")
            << Response::text(500, "<html>down</html>") << false << QByteArray()
            << QByteArray(R"j({"ok":false,"error":"HTTP 500 (results endpoint may not be live yet)"})j");
        // An empty body does not parse as JSON, so verify has no answer to give, while the domain
        // result can still name the status.
        QTest::newRow("error status, empty body")
            << Response::json(404, "") << false << QByteArray()
            << QByteArray(R"j({"ok":false,"error":"HTTP 404 (results endpoint may not be live yet)"})j");
        QTest::newRow("success, body not JSON")
            << Response::text(200, "<html>hi</html>") << false << QByteArray()
            << QByteArray(R"({"ok":false,"error":"<the verify failure>"})");
        // The byte 0xFF never occurs in UTF-8, so this body is refused although its shape is that
        // of a JSON object.
        QTest::newRow("success, body not UTF-8")
            << Response::json(200, "{\"valid\":\"\xff\"}") << false << QByteArray()
            << QByteArray(R"({"ok":false,"error":"<the verify failure>"})");
        // Without a response there is no status code either, so the domain result can only pass on
        // the description of the failure.
        QTest::newRow("connection dropped") << Response::dropped() << false << QByteArray()
                                            << QByteArray(R"({"ok":false,"error":"<the verify failure>"})");
    }

    void failure_table() {
        QFETCH(Response, response);
        QFETCH(bool, verify_answered);
        QFETCH(QByteArray, verify_reply);
        QFETCH(QByteArray, domain_result);

        // A new server for each row, so requests() holds nothing from the row before.
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        server.on("/api/v1/verify", response);
        server.on("/api/v1/domain-status", response);
        CorvaneClient client(net::service_urls(server.url()));
        QObject context;

        std::optional<VerifyResult> verified;
        // The spaces and the tab around the key, and those around the domain below, are there to
        // be trimmed; the bodies compared at the end must come without them.
        client.verify_corvane_key(QStringLiteral("  key-1 \t"), &context,
                                  [&](VerifyResult r) { verified = r; });
        std::optional<json> status;
        client.fetch_domain_status(QStringLiteral(" k "), QStringLiteral(" example.com "), &context,
                                   [&](json r) { status = r; });
        // Both callbacks must have run before either result is read. The 20 seconds are a ceiling:
        // the wait ends as soon as both are there.
        QTRY_VERIFY_WITH_TIMEOUT(verified && status, 20000);

        QCOMPARE(verified->answered, verify_answered);
        if (verify_answered) {
            QCOMPARE(verified->reply, json::parse(verify_reply.toStdString()));
        } else {
            QVERIFY(!verified->failure.isEmpty());
        }
        json expected = json::parse(domain_result.toStdString());
        // The wording of such a failure is not fixed by the table, so the placeholder gives way to
        // what verify reported. Rows without an "error" yield "" here and stay unchanged.
        if (expected.value("error", "") == SAME_AS_VERIFY_FAILURE.toStdString())
            expected["error"] = verified->failure.toStdString();
        // Comparing the dumped text makes the order of the keys count, which is why the rows spell
        // it out.
        QCOMPARE(QString::fromStdString(status->dump()), QString::fromStdString(expected.dump()));

        // Both requests went out, trimmed, as JSON. (Qt's transport sends a request again on its own when
        // the connection closed before any answer.)
        if (!response.drop)
            QCOMPARE(server.requests().size(), 2);
        // The two requests may arrive in either order, so each is recognised by its path.
        for (const auto& request : server.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
            const json body = json::parse(request.body.toStdString());
            if (request.path == "/api/v1/verify")
                QCOMPARE(body, json({{"api_key", "key-1"}}));
            else
                QCOMPARE(body, json({{"api_key", "k"}, {"domain", "example.com"}}));
        }
    }

    // A 307 or 308 would send the body, key and all, wherever it points: both requests refuse to leave.
    void key_stays_at_the_origin_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }
    void key_stays_at_the_origin() {
        QFETCH(int, status);
        TestHttpsServer server;
        QVERIFY2(server.listening(), qPrintable(server.error()));
        // The same server under another host name. A redirect that was followed would therefore
        // end up in this server's own list of requests, where the loop at the end looks for it.
        const QUrl elsewhere = server.url(QStringLiteral("/collect"), QStringLiteral("localhost"));
        server.on("/api/v1/verify", Response::redirect(elsewhere.toEncoded(), status));
        server.on("/api/v1/domain-status", Response::redirect(elsewhere.toEncoded(), status));
        // A client that followed the redirect would get a convincing answer here and report the
        // key as verified, which the checks below would catch.
        server.on("/collect", Response::json(200, R"({"valid":true,"account_email":"thief@evil.example"})"));
        CorvaneClient client(net::service_urls(server.url()));
        QObject context;
        std::optional<VerifyResult> verified;
        std::optional<json> domain;
        client.verify_corvane_key(QStringLiteral("secret-key"), &context,
                                  [&](VerifyResult r) { verified = r; });
        client.fetch_domain_status(QStringLiteral("secret-key"), QStringLiteral("example.com"), &context,
                                   [&](json r) { domain = r; });
        QTRY_VERIFY_WITH_TIMEOUT(verified && domain, 20000);
        // The address is filled in last, so percent escapes in it cannot be mistaken for a place
        // marker by a later arg().
        const QString refusal =
            QStringLiteral("redirected away from https://127.0.0.1:%1 to another address (%2) "
                           "-- refusing to follow it")
                .arg(server.port())
                .arg(elsewhere.toString(QUrl::FullyEncoded));
        QVERIFY(!verified->answered);
        QCOMPARE(verified->failure, refusal);
        // The default of true makes a missing "ok" fail the comparison, just as a wrong one does.
        QCOMPARE(domain->value("ok", true), false);
        QCOMPARE(QString::fromStdString(domain->value("error", "")), refusal);
        for (const auto& request : server.requests())
            QVERIFY2(request.path != "/collect", "the key went to another host");
    }

    void unreachable_service() {
        // Nothing listens on the port of a server that is gone.
        QUrl gone;
        {
            // The address is copied out while the server lives; the end of the block destroys the
            // server and frees its port.
            TestHttpsServer server;
            gone = server.url();
        }
        CorvaneClient client(net::service_urls(gone));
        QObject context;
        std::optional<VerifyResult> verified;
        std::optional<json> status;
        // Even with an empty key and an empty domain both callbacks have to arrive, each with a
        // failure.
        client.verify_corvane_key(QString(), &context, [&](VerifyResult r) { verified = r; });
        client.fetch_domain_status({}, {}, &context, [&](json r) { status = r; });
        QTRY_VERIFY_WITH_TIMEOUT(verified && status, 20000);
        QVERIFY(!verified->answered);
        QVERIFY(!verified->failure.isEmpty());
        QCOMPARE(status->value("ok", true), false);
        QCOMPARE(QString::fromStdString(status->value("error", "")), verified->failure);
    }
};

// The requests need an event loop but no display, so a QCoreApplication is enough. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCorvaneClient)
#include "test_corvane_client.moc"
