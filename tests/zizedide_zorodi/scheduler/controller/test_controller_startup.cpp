// The controller's start-up: the day reset and its save, the start-up lines in their order, the warning boxes
// half a second later, and a queue file that cannot be read.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The tests prepare files in the fixture's folder, start a controller on them and read the results
// from the fake view, the timers and the saved files. Dates are taken from the fixture's clock, so
// the outcome does not depend on the day the tests run.
class TestControllerStartup : public QObject {
    Q_OBJECT

private slots:
    void start_up_lines_in_their_order() {
        SchedulerFixture f;
        auto a = f.account(u"a@example.com"_s);
        auto b = f.account(u"b@example.com"_s);
        auto spring = f.account(u"s@example.com"_s);
        // Yesterday by the fixture's clock, so the account is due for a reset and its count of 3
        // must go back to 0.
        a["last_reset_date"] = zorodi::format_iso_date(f.clock.now().date().addDays(-1)).toStdString();
        a["sent_today"] = 3;
        // An empty date counts as not today. This account is also disabled, which shows that the
        // reset does not depend on being enabled.
        b["last_reset_date"] = "";
        b["enabled"] = false;
        // Belongs to another campaign, so it is missing from the eligible accounts of Default; the
        // disabled one is missing there too.
        spring["campaign"] = "Spring";
        f.write_settings(nlohmann::ordered_json::array({a, b, spring}));
        f.write_queue({f.row(u"r@x.org"_s), f.row(u"s@x.org"_s)});
        // Without a usable vault a fourth line appears, the WARNING checked below. It comes after
        // the three regular lines and brings no box, so no timer is pending at the end.
        f.vault.set_available(false);
        auto& app = f.start_app();

        const QStringList expected{
            u"New day -- daily send caps reset for: a@example.com, b@example.com."_s,
            u"Loaded 2 rows from "_s + f.paths.default_csv,
            u"Active campaign: Default. Eligible sending accounts: a@example.com"_s,
        };
        // Compares order as well as content: nothing may stand before or between these three
        // lines.
        QCOMPARE(f.view.messages().mid(0, 3), expected);
        QCOMPARE(f.view.messages().size(), 4);
        QVERIFY(f.view.messages()[3].startsWith(u"WARNING: "_s));
        QVERIFY(f.view.log_lines[0].startsWith(u"[2024-03-12 09:00:00] New day"_s));
        // The reset is on disk, its stagger counting from this moment.
        const auto saved = f.saved_settings()["accounts"];
        QCOMPARE(saved[0]["sent_today"].get<int>(), 0);
        QCOMPARE(QString::fromStdString(saved[1]["day_reset_time"].get<std::string>()),
                 zorodi::format_iso_micro(f.clock.now()));
        QVERIFY(!app.is_running());
        // The 0 shows that the reset ran before the totals were worked out, as the first account
        // came in with 3 sent.
        QCOMPARE(f.view.status_line,
                 u"Waiting on interval/caps/stagger. Today: 0/6 across all accounts. 2 still queued."_s);
        QVERIFY(f.view.boxes.empty());
        QCOMPARE(f.timers.pending_count(), std::size_t(0));

        // A second start on the same day resets nothing.
        FakeView again;
        // A second controller on the same folder with a fresh view. It reads the file the first
        // one saved, where the reset dates are already today's, so it begins with the loaded rows.
        zorodi::ZizedideApp second(
            again, zorodi::AppServices{f.vault, f.clock, f.timers, f.keep_awake, f.stub, f.tester}, f.paths);
        QCOMPARE(again.count_starting(u"New day"_s), 0);
        QVERIFY(again.messages().first().startsWith(u"Loaded 2 rows from "_s));
    }

    // The day counters belong to every entry, also to one the scheduler cannot use until it is fixed.
    void new_day_reset_covers_every_entry() {
        SchedulerFixture f;
        const std::string yesterday = zorodi::format_iso_date(f.clock.now().date().addDays(-1)).toStdString();
        auto a = f.account(u"a@example.com"_s);
        a["last_reset_date"] = yesterday;
        a["sent_today"] = 3;
        // The text in interval_hours makes this entry unusable for sending, yet its counters are
        // still reset.
        const nlohmann::ordered_json broken = {{"email", "b@example.com"},
                                               {"daily_cap", 3},
                                               {"interval_hours", "soon"},
                                               {"sent_today", 2},
                                               {"last_reset_date", yesterday}};
        // Without an address the entry is named by its position counted from 1, so the third one
        // becomes "account 3 (no email)".
        const nlohmann::ordered_json nameless = {
            {"daily_cap", 2}, {"interval_hours", 1.0}, {"sent_today", 1}, {"last_reset_date", yesterday}};
        f.write_settings(nlohmann::ordered_json::array({a, broken, nameless}));
        f.start_app();
        QCOMPARE(f.view.messages_starting(u"New day"_s),
                 QStringList{u"New day -- daily send caps reset for: a@example.com, b@example.com, account 3 "
                             "(no email)."_s});
        const auto saved = f.saved_settings()["accounts"];
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(saved[i]["sent_today"].get<int>(), 0);
            QCOMPARE(QString::fromStdString(saved[i]["last_reset_date"].get<std::string>()),
                     zorodi::format_iso_date(f.clock.now().date()));
            QCOMPARE(QString::fromStdString(saved[i]["day_reset_time"].get<std::string>()),
                     zorodi::format_iso_micro(f.clock.now()));
        }
        // Nothing else of the broken entry is touched.
        QCOMPARE(saved[1]["interval_hours"], nlohmann::ordered_json("soon"));
    }

    // enabled: null is "not enabled" for Start, the start-up line, the table, the totals and the capacity.
    void enabled_null_is_not_enabled_anywhere() {
        SchedulerFixture f;
        auto off = f.account(u"a@example.com"_s);
        off["enabled"] = nullptr;
        // The cap and the count are there to be noticed if null were taken as enabled: the totals
        // would then read 2/11 instead of 0/4.
        off["daily_cap"] = 7;
        off["sent_today"] = 2;
        auto on = f.account(u"b@example.com"_s);
        on["daily_cap"] = 4;
        f.write_settings(nlohmann::ordered_json::array({off, on}));
        f.write_queue({f.row(u"r@x.org"_s)});
        auto& app = f.start_app();
        QVERIFY(f.view.messages().contains(
            u"Active campaign: Default. Eligible sending accounts: b@example.com"_s));
        // Column 6 of the table says whether the account is enabled and column 8 gives its state;
        // both must agree with the totals.
        QCOMPARE(f.view.account_rows.at(0).at(6), u"No"_s);
        QCOMPARE(f.view.account_rows.at(0).at(8), u"Disabled"_s);
        QVERIFY(
            f.view.capacity_line.startsWith(u"Combined daily capacity across enabled accounts: 4/day "_s));
        QCOMPARE(f.view.status_line,
                 u"Waiting on interval/caps/stagger. Today: 0/4 across all accounts. 1 still queued."_s);
        app.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QCOMPARE(f.stub.sent[0].request.from_addr, u"b@example.com"_s);
        // A null here is an ordinary "off", not a damaged entry, so it causes no warning.
        QCOMPARE(f.view.count_starting(u"WARNING"_s), 0);

        // A second fixture with the null account alone, so that no other account can make Start
        // succeed.
        SchedulerFixture only;
        only.write_settings(nlohmann::ordered_json::array({off}));
        auto& second = only.start_app();
        QVERIFY(only.view.messages().contains(
            u"Active campaign: Default. Eligible sending accounts: (none configured for this campaign)"_s));
        second.on_start();
        QVERIFY(!second.is_running());
        QCOMPARE(only.view.boxes.size(), std::size_t(1));
        QCOMPARE(only.view.boxes[0].title, u"No sending accounts"_s);
    }

    // A broken campaign entry is dropped with a WARNING line; the accounts and the rest of the file stay.
    void broken_campaign_is_dropped_with_a_warning() {
        SchedulerFixture f;
        // Written by hand, since this test needs the campaigns next to the accounts. The null path
        // of Spring is the only broken value.
        const nlohmann::ordered_json doc = {
            {"accounts", nlohmann::ordered_json::array({f.account(u"a@example.com"_s)})},
            {"csv_path", f.paths.default_csv.toStdString()},
            {"mailing_address", "1 Main St"},
            {"campaigns", {{"Default", f.paths.default_csv.toStdString()}, {"Spring", nullptr}}}};
        QVERIFY(write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2))));
        auto& app = f.start_app();
        QCOMPARE(f.view.messages().first(),
                 u"WARNING: Campaign(s) Spring in zizedide_settings.json had no usable queue file path and "
                 "were dropped."_s);
        QVERIFY(f.view.messages().contains(
            u"Active campaign: Default. Eligible sending accounts: a@example.com"_s));
        QCOMPARE(app.settings().account_count(), 1);
        QCOMPARE(app.settings().campaigns().size(), std::size_t(1));
        // A set-aside copy would mean the whole file had been given up; one bad campaign must not
        // lead to that.
        QVERIFY(QDir(f.dir.path()).entryList({u"*.corrupted-*"_s}).isEmpty());
        // The warning is a log line only. A box would have left its half-second timer pending.
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
    }

    // An older file's monitoring key moves into the vault, and the file is written without it at once
    // rather than keeping it in the clear until some later save.
    void monitoring_key_leaves_the_file_at_start_up() {
        SchedulerFixture f;
        const nlohmann::ordered_json doc = {
            {"accounts", nlohmann::ordered_json::array({f.account(u"a@example.com"_s)})},
            {"csv_path", f.paths.default_csv.toStdString()},
            {"mailing_address", "1 Main St"},
            {"corvane_api_key", "ck_live_secret"}};
        QVERIFY(write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2))));
        f.start_app();
        // The key has to be in the vault as well as gone from the file; removing it without
        // storing it would lose it.
        QCOMPARE(f.vault.get(u"corvane_api_key"_s).secret, u"ck_live_secret"_s);
        // Searches the raw bytes too, because the secret could survive under another name that the
        // key check on the next line would miss.
        QVERIFY(!read_file_bytes(f.paths.settings_file).contains("ck_live_secret"));
        QVERIFY(!f.saved_settings().contains("corvane_api_key"));
    }

    void unusable_settings_file_warns_then_shows_the_box() {
        SchedulerFixture f;
        QVERIFY(write_file_bytes(f.paths.settings_file, "{ not json"));
        f.start_app();
        QVERIFY(f.view.messages().first().startsWith(u"WARNING: "_s));
        // The line is logged during start-up, but the box waits for the 500 ms timer, so at this
        // point none has been shown.
        QVERIFY(f.view.boxes.empty());
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{500});
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].kind, u"warning"_s);
        QCOMPARE(f.view.boxes[0].title, u"Settings file problem"_s);
        // Line and box carry the same text; only the prefix differs.
        QCOMPARE(u"WARNING: "_s + f.view.boxes[0].text, f.view.messages().first());
    }

    // A queue that cannot be read starts empty and is never written over, by any save of the controller.
    void unreadable_queue_file_is_left_untouched() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
        // The bytes FF and FE never occur in valid UTF-8, so the file cannot be decoded although
        // its columns are in order.
        const QByteArray original = "name,email,subject,body,status,date_sent,preferred_account,message_id\n"
                                    "Rae,r@x.org,Hi,\xff\xfe body,approved,,,\n";
        QVERIFY(write_file_bytes(f.paths.default_csv, original));
        auto& app = f.start_app();
        QCOMPARE(app.row_count(), std::size_t(0));
        QVERIFY(!app.queue_load_error().isEmpty());
        // The usual line still appears, with 0 rows, next to the warning that gives the reason.
        QVERIFY(f.view.messages().contains(u"Loaded 0 rows from "_s + f.paths.default_csv));
        const QStringList warning = f.view.messages_starting(u"WARNING: Couldn't read the queue file "_s);
        QCOMPARE(warning.size(), 1);
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, u"Queue file problem"_s);

        // Start is refused with the reason, since nothing it sent could be recorded in the file.
        app.on_start();
        QVERIFY(!app.is_running());
        QVERIFY(f.stub.sent.empty());
        QCOMPARE(f.view.boxes.back().title, u"Queue file problem"_s);
        QVERIFY(f.view.boxes.back().text.contains(f.paths.default_csv));
        // Whatever later asks for a save of the (empty) queue in memory, the file keeps what the user wrote.
        QVERIFY(!app._save_rows_or_pause(u"recording a successful send to new@x.org"_s));
        // Compared byte for byte, so even a rewrite that changed only the encoding would be
        // noticed.
        QCOMPARE(read_file_bytes(f.paths.default_csv), original);
        const QStringList critical =
            f.view.messages_starting(u"CRITICAL: not saving the queue file after "_s);
        QCOMPARE(critical.size(), 1);
        QVERIFY(critical[0].contains(f.paths.default_csv));
        QVERIFY(!app.is_running());
        // The refused Start and the refused save leave no timer behind, so nothing tries again
        // later.
        QCOMPARE(f.timers.pending_count(), std::size_t(0));
    }
};

// No GUI is needed, as the view is a fake that records what it is told.
QTEST_GUILESS_MAIN(TestControllerStartup)
#include "test_controller_startup.moc"
