// The Health Check tab's commands against a scripted HTTPS server standing in for the monitoring service.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_https_server.h"
#include "zizedide_zorodi/health/corvane_client.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Response = TestHttpsServer::Response;
using json = nlohmann::ordered_json;

namespace {

// The fixture's data folder with the monitoring client pointed at a local server.
struct HealthFixture {
    // The client takes its addresses from server.url(), and members are built in the order they
    // are declared, so server has to stay above corvane.
    HealthFixture() : corvane(zorodi::net::service_urls(server.url())) {}

    // Settings with these accounts and top-level keys laid over them.
    void write(std::initializer_list<QString> emails, const json& extra = json::object()) {
        json accounts = json::array();
        for (const QString& email : emails)
            accounts.push_back(f.account(email));
        // The accounts go through the fixture first; the extra keys are then laid over the parsed
        // file. An extra key replaces the whole value of that name, it is not merged into it.
        f.write_settings(accounts);
        json doc = json::parse(read_file_bytes(f.paths.settings_file).toStdString());
        for (const auto& [key, value] : extra.items())
            doc[key] = value;
        write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2)));
    }

    zorodi::ZizedideApp& start() {
        // The service list ends with the monitoring client, so these tests run without a DNS
        // resolver.
        app = std::make_unique<zorodi::ZizedideApp>(f.view,
                                                    zorodi::AppServices{f.vault, f.clock, f.timers,
                                                                        f.keep_awake, f.stub, f.tester,
                                                                        nullptr, &corvane},
                                                    f.paths);
        app->_build_health_tab();
        return *app;
    }

    SchedulerFixture f;
    TestHttpsServer server;
    zorodi::CorvaneClient corvane;
    // Last of the members, so it is destroyed before the client, the server and the fixture it
    // works with.
    std::unique_ptr<zorodi::ZizedideApp> app;
};

// The link status lives in the settings while the key lives in the vault, so a test that needs the
// key as well puts it there itself.
const json LINKED = {{"corvane_status", {{"valid", true}, {"account_email", "me@corvane.example"}}}};

// Pairs each tail with the label at the same position, in the order the card shows them. There are
// four labels, so more than four tails would read past the list. The two-argument arg() fills %1
// and %2 in one pass, so a percent sign in a tail is not taken for a placeholder.
QStringList lines(const QString& icon_and_label_pattern, std::initializer_list<QString> tails) {
    QStringList out;
    const QStringList labels = {u"Email Deliverability"_s, u"Website Uptime & SSL"_s, u"Domain/SSL Expiry"_s,
                                u"Webpage Change Detection"_s};
    int i = 0;
    for (const QString& tail : tails)
        out << icon_and_label_pattern.arg(labels[i++], tail);
    return out;
}

// The card as it stands before a refresh, and again after a redraw has dropped the results.
QStringList not_checked() {
    return lines(u"\u25cb %1 -- %2"_s, {u"not checked yet. Click \"Refresh results\"."_s,
                                        u"not checked yet. Click \"Refresh results\"."_s,
                                        u"not checked yet. Click \"Refresh results\"."_s,
                                        u"not checked yet. Click \"Refresh results\"."_s});
}

} // namespace

class TestHealthCommands : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test function, so the test authority is trusted
    // before a request goes to the local HTTPS server.
    void initTestCase() {
        TestCa* ca = TestCa::shared();
        QVERIFY(ca);
        ca->trust();
    }

    void tab_without_accounts_or_link() {
        HealthFixture h;
        QVERIFY2(h.server.listening(), qPrintable(h.server.error()));
        // An address without "@" yields no domain, so the tab has to look as if there were no
        // account.
        h.write({u"no-at-sign"_s});
        h.start();
        QCOMPARE(
            h.f.view.health_link_status,
            u"Not linked yet -- enter your Corvane Connect key above and click \"Link / Refresh\" (find it "
            "in your Corvane dashboard under Settings)."_s);
        QVERIFY(h.f.view.health_cards.empty());
        QCOMPARE(h.f.view.health_empty_text, u"Add a sending account on the Zorodi tab first -- domains to "
                                             "check come from the accounts configured there."_s);
        // Without a link the refresh stops at the box, and the server sees no request.
        h.app->on_health_refresh_results();
        QCOMPARE(h.f.view.boxes.size(), 1u);
        QCOMPARE(h.f.view.boxes[0].title, u"Not linked"_s);
        QVERIFY(h.server.requests().isEmpty());
    }

    void domains_from_every_account() {
        HealthFixture h;
        // The trailing space and the capital B are dropped, so the first two addresses share one
        // domain; "nobody" has none. The result is sorted, which puts alpha.example first although
        // its account comes third.
        h.write({u"a@Beta.example "_s, u"b@beta.example"_s, u"c@alpha.example"_s, u"nobody"_s});
        h.start();
        QCOMPARE(h.app->_zorodi_domains(), (QStringList{u"alpha.example"_s, u"beta.example"_s}));
        QCOMPARE(h.f.view.health_cards.size(), 2u);
        QCOMPARE(h.f.view.health_cards[1].domain, u"beta.example"_s);
        QCOMPARE(h.f.view.health_cards[1].lines, not_checked());
    }

    void two_domains_one_failing() {
        HealthFixture h;
        QVERIFY2(h.server.listening(), qPrintable(h.server.error()));
        h.write({u"a@alpha.example"_s, u"b@beta.example"_s}, LINKED);
        h.f.vault.put(u"corvane_api_key"_s, u"stored-key"_s);
        // Queued replies are handed out in order: this one goes to alpha.example, the next to
        // beta.example. It leaves out the expiry monitor and the time of the change monitor to
        // show how gaps are drawn.
        h.server.queue("/api/v1/domain-status", Response::json(200, R"({"monitors":{
                           "deliverability":{"status":"pass","checked_at":"2024-03-12 08:00"},
                           "uptime":{"status":"OK","checked_at":"2024-03-12 08:05"},
                           "change":{"status":"healthy"}}})"));
        h.server.queue("/api/v1/domain-status", Response::text(500, "<html>down</html>"));
        h.start();

        h.app->on_health_refresh_results();
        QCOMPARE(h.f.view.health_refresh_busy, QList<bool>{true});
        QCOMPARE(h.f.view.health_refresh_status, u"Refreshing..."_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.f.view.health_refresh_busy, (QList<bool>{true, false}), 20000);

        // One domain that answered is enough for the refresh to count as done; the failure of the
        // other shows only on its own card.
        QCOMPARE(h.f.view.health_refresh_status, u"Last refreshed 09:00:00."_s);
        // The words "pass" and "healthy" get the tick, but "OK" gets the warning sign. A monitor
        // missing from the reply reads as no result yet, and a missing time leaves the brackets
        // after "checked" empty.
        QCOMPARE(
            h.f.view.health_cards[0].lines,
            (QStringList{u"\u2713 Email Deliverability -- pass (checked 2024-03-12 08:00)"_s,
                         u"\u26a0 Website Uptime & SSL -- OK (checked 2024-03-12 08:05)"_s,
                         u"\u25cb Domain/SSL Expiry -- no result yet (first check runs automatically)."_s,
                         u"\u2713 Webpage Change Detection -- healthy (checked )"_s}));
        // The body is HTML, so there is no reason to quote; the HTTP status stands in for it on
        // each of the four lines.
        QCOMPARE(h.f.view.health_cards[1].lines,
                 lines(u"\u26a0 %1 -- results unavailable (%2)"_s,
                       {u"HTTP 500 (results endpoint may not be live yet)"_s,
                        u"HTTP 500 (results endpoint may not be live yet)"_s,
                        u"HTTP 500 (results endpoint may not be live yet)"_s,
                        u"HTTP 500 (results endpoint may not be live yet)"_s}));
        // In domain order, one after another, with the key from the vault.
        QCOMPARE(h.server.requests().size(), 2);
        // The second request must be for beta.example. ordered_json compares objects in key order,
        // so api_key also has to come before domain.
        QCOMPARE(json::parse(h.server.requests()[1].body.toStdString()),
                 json({{"api_key", "stored-key"}, {"domain", "beta.example"}}));

        // Results live only until the next redraw; the status text stays.
        h.app->_on_tab_changed(u"Zorodi"_s);
        QCOMPARE(h.f.view.health_cards[0].lines[0],
                 u"\u2713 Email Deliverability -- pass (checked 2024-03-12 08:00)"_s);
        // Leaving the tab keeps the results; it is coming back to it that redraws the cards and
        // empties them.
        h.app->_on_tab_changed(u"Corvane Health Check"_s);
        QCOMPARE(h.f.view.health_cards[0].lines, not_checked());
        QCOMPARE(h.f.view.health_refresh_status, u"Last refreshed 09:00:00."_s);
    }

    void every_domain_failing() {
        HealthFixture h;
        // Nothing is put in the vault here; the linked status in the settings is enough for the
        // refresh to run.
        h.write({u"a@alpha.example"_s, u"b@beta.example"_s}, LINKED);
        h.server.queue("/api/v1/domain-status", Response::json(404, ""));
        h.server.queue("/api/v1/domain-status", Response::json(401, R"({"error":"key revoked"})"));
        h.start();
        h.app->on_health_refresh_results();
        QTRY_COMPARE_WITH_TIMEOUT(h.f.view.health_refresh_busy.size(), 2, 20000);
        // When no domain answers, the status line quotes the error of the first one,
        // alpha.example, and adds its own remark, so the hint about the endpoint appears twice.
        QCOMPARE(
            h.f.view.health_refresh_status,
            u"Couldn't refresh results: HTTP 404 (results endpoint may not be live yet) (this endpoint may "
            "not be live on Corvane yet)."_s);
        // The 401 reply is JSON with an "error" field, and that text is shown in place of the HTTP
        // status.
        QCOMPARE(h.f.view.health_cards[1].lines[3],
                 u"\u26a0 Webpage Change Detection -- results unavailable (key revoked)"_s);
    }

    // The rows fall into two groups. A reply that parses as JSON is an answer whatever its HTTP
    // status, and the key is stored even when the answer is "not valid"; a reply that cannot be
    // parsed, or none at all, gives the error box and leaves key and status alone.
    void link_refresh_data() {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("status_line"); // empty: unchanged
        QTest::addColumn<QString>("log");         // empty: none
        QTest::addColumn<QString>("error_box");   // empty: none
        QTest::addColumn<bool>("stored");
        QTest::newRow("linked") << Response::json(200,
                                                  R"({"valid":true,"account_email":"me@corvane.example"})")
                                << u"Linked -- me@corvane.example."_s
                                << u"Corvane account linked/refreshed (Health Check tab)."_s << QString()
                                << true;
        QTest::newRow("key rejected") << Response::json(404, R"({"valid":false,"error":"unknown key"})")
                                      << u"Key not recognized: unknown key"_s
                                      << u"Corvane link attempt failed: unknown key"_s << QString() << true;
        QTest::newRow("rejected without a reason")
            << Response::json(200, R"({"valid":false})") << u"Key not recognized: unknown error"_s
            << u"Corvane link attempt failed: unknown error"_s << QString() << true;
        // The line break in the reason must become U+FFFD in both the status and the log, or the
        // service's text could start what looks like a log entry of its own.
        QTest::newRow("a reason that forges a log line")
            << Response::json(404,
                              R"({"valid":false,"error":"no\n[2031-01-01 00:00:00] CRITICAL: forged line"})")
            << u"Key not recognized: no\ufffd[2031-01-01 00:00:00] CRITICAL: forged line"_s
            << u"Corvane link attempt failed: no\ufffd[2031-01-01 00:00:00] CRITICAL: forged line"_s
            << QString() << true;
        // An array is valid JSON, so it counts as an answer, but it has no fields to read: the
        // reason falls back to "unknown error" and an empty object is saved as the status.
        QTest::newRow("reply not an object")
            << Response::json(200, "[]") << u"Not linked yet"_s
            << u"Corvane link attempt failed: unknown error"_s << QString() << true;
        QTest::newRow("unparsable error reply") << Response::text(500, "<html>down</html>") << QString()
                                                << QString() << u"Couldn't reach Corvane"_s << false;
        QTest::newRow("unreachable") << Response::dropped() << QString() << QString()
                                     << u"Couldn't reach Corvane"_s << false;
    }

    void link_refresh() {
        QFETCH(Response, response);
        QFETCH(QString, status_line);
        QFETCH(QString, log);
        QFETCH(QString, error_box);
        QFETCH(bool, stored);
        HealthFixture h;
        // An earlier status and an old key are in place first, so the rows that store nothing can
        // show that both survive.
        const json before = {{"corvane_status", {{"valid", false}, {"error", "earlier"}}}};
        h.write({u"a@alpha.example"_s}, before);
        h.f.vault.put(u"corvane_api_key"_s, u"old-key"_s);
        h.server.on("/api/v1/verify", response);
        h.start();
        const QString line_before = h.f.view.health_link_status;

        // The spaces and the line break around the key have to be trimmed before it is sent and
        // before it is stored.
        h.app->on_health_link_refresh(u"  new-key \n"_s);
        QCOMPARE(h.f.view.health_link_busy, QList<bool>{true});
        QTRY_COMPARE_WITH_TIMEOUT(h.f.view.health_link_busy, (QList<bool>{true, false}), 20000);

        // Compared for each row, the dropped connection included: the request has to reach the
        // server even when no reply comes back.
        QCOMPARE(json::parse(h.server.requests().value(0).body.toStdString()),
                 json({{"api_key", "new-key"}}));
        QCOMPARE(h.f.vault.stored(u"corvane_api_key"_s).value_or(QString()),
                 stored ? u"new-key"_s : u"old-key"_s);
        if (stored) {
            // Only the beginning is compared, since the table holds just the first words of the
            // line for the reply that is not an object.
            QVERIFY2(h.f.view.health_link_status.startsWith(status_line),
                     qPrintable(h.f.view.health_link_status));
            QCOMPARE(h.f.view.messages().last(), log);
            // The reply is saved as it came, so the line break in the forged reason is still there
            // in the settings; it is replaced only in what is shown and logged.
            QCOMPARE(h.f.saved_settings()["corvane_status"],
                     json::parse(response.body.toStdString()).is_object()
                         ? json::parse(response.body.toStdString())
                         : json::object());
        } else {
            QCOMPARE(h.f.view.health_link_status, line_before);
            QCOMPARE(h.f.saved_settings()["corvane_status"], before["corvane_status"]);
            QCOMPARE(h.f.view.boxes.size(), 1u);
            QCOMPARE(h.f.view.boxes[0].title, error_box);
            // Between these two fixed parts stands the error text itself, which differs from row
            // to row and is left open.
            QVERIFY2(
                h.f.view.boxes[0].text.startsWith(u"Couldn't verify that key right now:\n"_s) &&
                    h.f.view.boxes[0].text.endsWith(u"\n\nCheck your internet connection and try again."_s),
                qPrintable(h.f.view.boxes[0].text));
        }
    }

    void empty_key_is_refused() {
        HealthFixture h;
        h.write({});
        h.start();
        // Blanks alone are trimmed to nothing and refused before the tab turns busy.
        h.app->on_health_link_refresh(u"   "_s);
        QCOMPARE(h.f.view.boxes.size(), 1u);
        QCOMPARE(h.f.view.boxes[0].title, u"Missing key"_s);
        QCOMPARE(
            h.f.view.boxes[0].text,
            u"Enter your Corvane Connect key first (find it in your Corvane dashboard under Settings)."_s);
        QVERIFY(h.f.view.health_link_busy.isEmpty());
        // A key sent now is the first request the service sees.
        h.server.on("/api/v1/verify", Response::json(200, R"({"valid":true})"));
        h.app->on_health_link_refresh(u"real-key"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.f.view.health_link_busy, (QList<bool>{true, false}), 20000);
        // Exactly one request after a real key was sent proves that the blank one did not go out
        // late either.
        QCOMPARE(h.server.requests().size(), 1);
        QCOMPARE(json::parse(h.server.requests()[0].body.toStdString()), json({{"api_key", "real-key"}}));
    }

    void key_moved_from_the_settings_is_shown() {
        HealthFixture h;
        // A key found in the settings file has to move: shown in the field, stored in the vault
        // and gone from the settings document.
        h.write({u"a@alpha.example"_s}, {{"corvane_api_key", "legacy-key"}});
        h.start();
        QCOMPARE(h.f.view.health_key, u"legacy-key"_s);
        QCOMPARE(h.f.vault.stored(u"corvane_api_key"_s), std::optional<QString>(u"legacy-key"_s));
        QVERIFY(!h.app->settings().document().contains("corvane_api_key"));
    }

    void answer_after_the_controller_is_gone_is_dropped() {
        HealthFixture h;
        h.write({u"a@alpha.example"_s});
        Response late = Response::json(200, R"({"valid":true})");
        // The delay leaves time to destroy the controller while the reply is still on its way.
        late.delay_ms = 300;
        h.server.on("/api/v1/verify", late);
        h.start();
        h.app->on_health_link_refresh(u"k"_s);
        // Waits until the server has the request; without this the controller could be gone before
        // anything was sent, and the test would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(h.server.requests().size(), 1, 20000);
        const int lines_before = int(h.f.view.log_lines.size());
        h.app.reset();
        // A request started after the dropped one is answered after it, through the same client.
        QObject live;
        std::optional<zorodi::VerifyResult> later;
        // This call uses a receiver of its own, since the controller no longer exists. Its reply
        // has the same delay, so once it arrives the dropped one has had its time as well, and the
        // checks below cannot pass merely by being early.
        h.corvane.verify_corvane_key(u"k2"_s, &live, [&later](zorodi::VerifyResult r) { later = r; });
        QTRY_VERIFY_WITH_TIMEOUT(later.has_value(), 20000);
        QVERIFY(later->answered);
        QCOMPARE(h.server.requests().size(), 2);
        // No "false" follows the "true": the late reply touched neither the view nor the log nor
        // the vault.
        QCOMPARE(h.f.view.health_link_busy, QList<bool>{true});
        QCOMPARE(int(h.f.view.log_lines.size()), lines_before);
        QVERIFY(!h.f.vault.stored(u"corvane_api_key"_s));
    }
};

// No GUI is needed, as the window is a fake view, but the application object is: the QTRY waits
// run its event loop, which delivers the replies.
QTEST_GUILESS_MAIN(TestHealthCommands)
#include "test_health_commands.moc"
