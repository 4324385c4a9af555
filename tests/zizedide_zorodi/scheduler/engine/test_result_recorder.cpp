// Each outcome of a real send through the production dispatcher and a scripted SMTP server on loopback:
// its effect on the row, the account, the journal, the queue file, the settings file and the log.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/fake_smtp_server.h"
#include "tests/support/test_ca.h"
#include "zizedide_zorodi/scheduler/sending/thread_send_dispatcher.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Step = FakeSmtpServer::Step;

// Runs sends through the scheduler and checks what each result leaves in memory, on disk and in
// the log. Most tests script one step of a loopback SMTP server, write the settings and queue
// files, start the app with a real thread dispatcher and wait until no send is in flight. The
// jitter test delivers its result by hand through the fixture's stub instead. The files have to be
// written before the app starts, and the server has to listen before its port goes into the
// settings. The metatype lets a data row carry a server action.
Q_DECLARE_METATYPE(FakeSmtpServer::Action)

namespace {

// Each server presents the shared test certificate, which initTestCase has made trusted. With no
// actions given the whole conversation still succeeds, and the body test relies on that.
FakeSmtpServer::Script script_with(std::map<Step, FakeSmtpServer::Action> actions = {}) {
    FakeSmtpServer::Script script;
    script.certificate = TestCa::shared()->serverCertificate();
    script.key = TestCa::shared()->serverKey();
    script.actions = std::move(actions);
    return script;
}

// The account starts with one send counted, so a test can tell an accepted send (2) from an
// untouched count (1). Its last send lies four hours back, beyond the fixture's 3-hour interval,
// so it is due at once.
nlohmann::ordered_json account_on(const SchedulerFixture& f, const FakeSmtpServer& server) {
    auto acct = f.account(u"a@example.com"_s);
    acct["port"] = server.port();
    acct["sent_today"] = 1;
    acct["last_send_time"] = zorodi::format_iso_micro(f.clock.now().addSecs(-4 * 3600)).toStdString();
    return acct;
}

// Hands out the scripted draws and remembers every range asked for.
class ScriptedRandom final : public zorodi::RandomSource {
public:
    // Once the script is used up it answers the low end, so a surplus draw does not fail here but
    // shows up in the size of asked.
    int draw(int low, int high) override {
        asked.append({low, high});
        return draws.isEmpty() ? low : draws.takeFirst();
    }
    QList<int> draws;
    QList<QPair<int, int>> asked;
};

} // namespace

// Qt Test runs initTestCase before the other slots wherever it stands, and feeds each test the
// rows of the slot with the same name plus _data.
class TestResultRecorder : public QObject {
    Q_OBJECT

private slots:
    void interval_jitter_is_drawn_once_per_accepted_send_data() {
        QTest::addColumn<QVariant>("jitter"); // invalid: absent
        QTest::addColumn<int>("extra");       // -1: no next_send_extra_minutes stored
        QTest::addColumn<QString>("label");
        // The interval is one hour, so a draw of 7 makes the next send due after 60 + 7 = 67
        // minutes.
        QTest::newRow("jitter 10, draws 7") << QVariant(10) << 7 << u"in 1h 7m"_s;
        QTest::newRow("no jitter") << QVariant() << -1 << u"in 1h 0m"_s;
        // A stored jitter of 0 has to behave like an absent one: no draw and no stored extra.
        QTest::newRow("jitter 0") << QVariant(0) << -1 << u"in 1h 0m"_s;
    }

    // The extra minutes are drawn when a send is accepted and then stored, so every later label
    // and due test uses the same number.
    void interval_jitter_is_drawn_once_per_accepted_send() {
        QFETCH(QVariant, jitter);
        QFETCH(int, extra);
        QFETCH(QString, label);
        SchedulerFixture f;
        ScriptedRandom random;
        // Only one draw is scripted. A second one would return 0 and turn the label into "in 1h
        // 0m".
        random.draws = {7};
        f.random = &random;
        auto acct = f.account(u"a@example.com"_s);
        acct["interval_hours"] = 1.0;
        if (jitter.isValid())
            acct["interval_jitter_minutes"] = jitter.toInt();
        f.write_settings(list({acct}));
        // The second row is there for the send that follows once the interval is over.
        f.write_queue({f.row(u"r0@x.org"_s), f.row(u"r1@x.org"_s)});
        f.start_app().on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        f.stub.deliver(0, smtp_zorodi::SendStatus::Accepted);
        QCOMPARE(random.asked.size(), extra < 0 ? 0 : 1);
        if (extra >= 0)
            QCOMPARE(random.asked[0], qMakePair(0, 10));
        const auto saved = f.saved_settings()["accounts"][0];
        QCOMPARE(saved.contains("next_send_extra_minutes"), extra >= 0);
        if (extra >= 0)
            QCOMPARE(saved["next_send_extra_minutes"].get<int>(), extra);
        QCOMPARE(f.view.account_rows.at(0).at(8), label);

        // A restart keeps the draw: the label and the due time stay, and nothing is drawn again.
        f.app().on_pause();
        // The new app has only the saved files to go by, so the label can match only if the extra
        // was written out.
        auto& again = f.start_app();
        QCOMPARE(f.view.account_rows.at(0).at(8), label);
        const QDateTime sent_at = f.clock.now();
        // One minute short of due: 59 + 7 = 66 of 67 minutes with jitter, 59 of 60 without. The
        // max turns the -1 marker into no extra.
        f.clock.set_now(sent_at.addSecs(60 * (59 + std::max(extra, 0))));
        again.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QCOMPARE(f.view.account_rows.at(0).at(8), u"in 1m"_s);
        f.clock.set_now(sent_at.addSecs(60 * (60 + std::max(extra, 0))));
        // The test fires the timer itself, so the pass runs exactly at minute 67, or 60 without
        // jitter.
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        // The second send is out but not yet accepted, so no new draw has been made.
        QCOMPARE(random.asked.size(), extra < 0 ? 0 : 1);
    }

    // A failure here keeps Qt Test from running the other tests, which use the shared CA without
    // checking it for null.
    void initTestCase() {
        QVERIFY2(TestCa::shared() && TestCa::shared()->isValid(), "test CA");
        TestCa::shared()->trust();
    }

    // Each row names the step at which the server gives its scripted answer. The step travels as
    // an int because only Action is registered as a metatype.
    void outcome_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<FakeSmtpServer::Action>("action");
        QTest::addColumn<QString>("row_status");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("log_start");
        QTest::addColumn<int>("sent_today");
        QTest::addColumn<int>("streak");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<QString>("account_status"); // the accounts table's Status cell afterwards

        QTest::newRow("accepted")
            << int(Step::Quit) << FakeSmtpServer::reply("221 bye") << u"sent"_s << u"accepted"_s
            << u"Sent to r@x.org (Rae Park) from a@example.com -- 2/3 today on that account."_s << 2 << 0
            << false << u"Verified"_s;
        // The content was already transferred, so the client cannot know whether the server took
        // it. The row leaves automatic sending, as a retry might deliver the message twice, and
        // the count stays at 1.
        QTest::newRow("unknown: line dropped after the content")
            << int(Step::Content) << FakeSmtpServer::drop() << u"unknown"_s << u"unknown"_s
            << u"UNKNOWN DELIVERY for r@x.org from a@example.com -- couldn't confirm whether this message "
               u"actually went "
               "out. Left out of automatic sending; use \"Resolve unknown deliveries...\" once you've checked. Reason: "_s
            << 1 << 0 << true << u"Verified"_s;
        // A 5xx reply to the recipient is final for that row, while the 4xx reply in the next case
        // leaves it approved. Neither adds to the account's failure streak.
        QTest::newRow("permanent refusal")
            << int(Step::Rcpt) << FakeSmtpServer::reply("550 5.1.1 No such user") << u"error"_s
            << u"recipient_permanent"_s << u"ERROR sending to r@x.org from a@example.com: "_s << 1 << 0
            << true << u"Verified"_s;
        QTest::newRow("temporary refusal")
            << int(Step::Rcpt) << FakeSmtpServer::reply("450 4.2.1 Try later") << u"approved"_s
            << u"recipient_temporary"_s
            << u"TEMPORARY refusal for r@x.org from a@example.com -- left approved for a "
               "later retry: "_s
            << 1 << 0 << true << u"Verified"_s;
        // A refused login is charged to the account: its streak rises to 1 and its status changes,
        // while the row stays approved.
        QTest::newRow("account error")
            << int(Step::Auth) << FakeSmtpServer::reply("535 5.7.8 Bad credentials") << u"approved"_s
            << u"account_error"_s
            << u"ACCOUNT ERROR on a@example.com (row for r@x.org left untouched for another "
               "account/attempt): "_s
            << 1 << 1 << true << u"Login failed"_s;
    }

    void outcome() {
        QFETCH(int, step);
        QFETCH(FakeSmtpServer::Action, action);
        QFETCH(QString, row_status);
        QFETCH(QString, journal);
        QFETCH(QString, log_start);
        QFETCH(int, sent_today);
        QFETCH(int, streak);
        QFETCH(bool, hint);
        QFETCH(QString, account_status);

        FakeSmtpServer server(script_with({{Step(step), action}}));
        QVERIFY(server.listening());
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array({account_on(f, server)}));
        QueueRow row = f.row(u"r@x.org"_s);
        row.name = u"Rae Park"_s;
        f.write_queue({row});
        zorodi::ThreadSendDispatcher dispatcher;
        auto& app = f.start_app(&dispatcher);
        app.on_start();
        QCOMPARE(app.sends_in_flight(), 1);
        // The macro keeps the event loop running while it waits, so the result from the send
        // thread can reach the app. The timeout is only an upper limit.
        QTRY_VERIFY_WITH_TIMEOUT((app.sends_in_flight() == 0), 30000);
        QVERIFY((rows_in_flight(app) == 0));

        QCOMPARE(app.row(0).status, row_status);
        // The queue file is compared as well as the row in memory, because a restart would see
        // only the file.
        QCOMPARE(f.saved_queue()[0].status, row_status);
        QCOMPARE(f.journal_state(row.message_id), journal);
        QCOMPARE(f.view.messages_starting(log_start).size(), 1);
        QCOMPARE(f.view.count_starting(u"Tip: repeated send errors"_s), hint ? 1 : 0);
        const auto saved = f.saved_settings()["accounts"][0];
        QCOMPARE(saved["sent_today"].get<int>(), sent_today);
        QCOMPARE(saved["consecutive_account_failures"].get<int>(), streak);
        // A single account error leaves the account enabled. It takes a second one, as the next
        // test shows.
        QVERIFY(saved["enabled"].get<bool>());
        QCOMPARE(f.view.account_rows.at(0).at(7), account_status);
        if (row_status == u"sent"_s) {
            // The clock is the fixture's, so exact comparison works. The row keeps whole seconds,
            // the account microseconds.
            QCOMPARE(app.row(0).date_sent, zorodi::format_iso_seconds(f.clock.now()));
            QCOMPARE(QString::fromStdString(saved["last_send_time"].get<std::string>()),
                     zorodi::format_iso_micro(f.clock.now()));
        }
        QVERIFY(app.is_running());
    }

    // Two refused logins in a row disable the account and keep the server's reply as the reason,
    // while the row remains approved for another account.
    void account_error_twice_disables_the_account() {
        SchedulerFixture f;
        const auto refuse = script_with({{Step::Auth, FakeSmtpServer::reply("535 5.7.8 Bad credentials")}});
        auto first = std::make_unique<FakeSmtpServer>(refuse);
        f.write_settings(nlohmann::ordered_json::array({account_on(f, *first)}));
        f.write_queue({f.row(u"r@x.org"_s)});
        zorodi::ThreadSendDispatcher dispatcher;
        auto& app = f.start_app(&dispatcher);
        app.on_start();
        QTRY_VERIFY_WITH_TIMEOUT((app.sends_in_flight() == 0), 30000);
        first->finish();

        FakeSmtpServer second(refuse);
        // The port is changed in the running app's settings, so the failure streak carries over
        // without a restart.
        app.settings().accounts()[0]->set_port(second.port());
        QVERIFY(f.timers.fire_next());
        QTRY_VERIFY_WITH_TIMEOUT((app.sends_in_flight() == 0), 30000);
        QCOMPARE(f.view.count_starting(u"ACCOUNT ERROR on a@example.com"_s), 2);
        QCOMPARE(f.view.count_starting(u"Disabling a@example.com after repeated failures"_s), 1);
        const auto saved = f.saved_settings()["accounts"][0];
        QVERIFY(!saved["enabled"].get<bool>());
        QVERIFY(QString::fromStdString(saved["paused_reason"].get<std::string>()).contains(u"535"_s));
        QCOMPARE(app.row(0).status, u"approved"_s);
        // The tip appears once, although both attempts failed.
        QCOMPARE(f.view.count_starting(u"Tip:"_s), 1);
    }

    // Nothing waits for a send thread: its result may come back after the controller is gone, and is dropped.
    void result_after_the_controller_is_gone_is_dropped() {
        // Dropping the connection after the content would normally log an unknown delivery, so a
        // result that was still handled would be visible in the log.
        FakeSmtpServer server(script_with({{Step::Content, FakeSmtpServer::drop()}}));
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array({account_on(f, server)}));
        const QueueRow row = f.row(u"r@x.org"_s);
        f.write_queue({row});
        zorodi::ThreadSendDispatcher dispatcher;
        {
            // Built in its own block so that it is destroyed while the send is out. The dispatcher
            // is declared outside and outlives it.
            zorodi::ZizedideApp app(
                f.view, zorodi::AppServices{f.vault, f.clock, f.timers, f.keep_awake, dispatcher, f.tester},
                f.paths);
            app.on_start();
            QCOMPARE(app.sends_in_flight(), 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(dispatcher.running_threads(), 0, 30000);
        // Delivers whatever the finished thread may have posted. Without this the checks below
        // could pass merely because an event was still queued.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f.view.count_starting(u"UNKNOWN DELIVERY"_s), 0);
        // The entry stays pending and the row approved, since no result was ever recorded for
        // them.
        QCOMPARE(f.journal_state(row.message_id), u"pending"_s);
        QCOMPARE(f.saved_queue()[0].status, u"approved"_s);
    }

    void body_arrives_personalized_with_footer() {
        FakeSmtpServer server(script_with());
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array({account_on(f, server)}), u"1 Main St, Springfield"_s);
        QueueRow row = f.row(u"R@X.org"_s);
        // The outer blanks have to go: the first name becomes "Rae" and the full name "Rae Lin
        // Park".
        row.name = u"  Rae Lin Park "_s;
        row.subject = u"For {{first_name}}"_s;
        // Lines starting with a dot are special in SMTP, where a lone dot ends the message. They
        // have to arrive unchanged, and bare line feeds have to arrive as CRLF.
        row.body = u"Hi {{first_name}},\n.\n.x\nlone\nLF for {{name}} <{{email}}>"_s;
        f.write_queue({row});
        zorodi::ThreadSendDispatcher dispatcher;
        auto& app = f.start_app(&dispatcher);
        app.on_start();
        QTRY_VERIFY_WITH_TIMEOUT((app.sends_in_flight() == 0), 30000);
        const FakeSmtpServer::Record seen = server.finish();
        QVERIFY(seen.data_complete);
        // The envelope address is in lower case, while the email placeholder in the body keeps the
        // row's own spelling.
        QCOMPARE(seen.rcpt_to, QByteArrayList{"r@x.org"});
        QVERIFY(seen.data.contains("\r\nSubject: For Rae\r\n"));
        // The body starts after the first empty line, and the 4 skips its two CRLF pairs.
        const QByteArray body = seen.data.mid(seen.data.indexOf("\r\n\r\n") + 4);
        QCOMPARE(body,
                 QByteArray("Hi Rae,\r\n.\r\n.x\r\nlone\r\nLF for Rae Lin Park <R@X.org>\r\n\r\n--\r\n"
                            "1 Main St, Springfield\r\nIf you'd rather not receive future emails, just reply "
                            "and let us know.\r\n"));
        QCOMPARE(app.row(0).status, u"sent"_s);
    }
};

// No window is needed, but the waits above need the event loop of the core application.
QTEST_GUILESS_MAIN(TestResultRecorder)
#include "test_result_recorder.moc"
