// The account list commands against the fake view and the real settings file: the selection and in-flight
// guards, before and after the dialog or question, and what each command changes, saves and logs.
#include "tests/support/scheduler_fixture.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using zorodi::ZizedideApp;

namespace {

// Lets one data table drive several handlers; run() maps each value to the app call.
enum class Command { Remove, Toggle, Edit };

void run(ZizedideApp& app, Command command) {
    switch (command) {
    case Command::Remove:
        app.on_remove_account();
        break;
    case Command::Toggle:
        app.on_toggle_account();
        break;
    case Command::Edit:
        app.on_edit_account();
        break;
    }
}

// Accounts a@example.com and b@example.com, one approved row, the controller started and paused.
ZizedideApp& start_two(SchedulerFixture& f) {
    f.write_settings(list({f.account(u"a@example.com"_s), f.account(u"b@example.com"_s)}));
    // One approved row gives the scheduler a message to send, which start_send_for_a relies on.
    f.write_queue({f.row(u"r@x.org"_s)});
    return f.start_app();
}

// The first account starts a send: the scheduler runs one pass and is paused again.
void start_send_for_a(ZizedideApp& app) {
    // The pass picks the first account and begins its send. Pausing straight after does not take
    // that send back, so the account stays in flight while a test tries its command.
    app.on_start();
    app.on_pause();
}

zorodi::EditAccountResult edit_result(bool settings_changed, bool retested_ok) {
    zorodi::EditAccountResult result;
    result.host = u"smtp.new.example"_s;
    result.port = 465;
    result.daily_cap = 7;
    result.interval_hours = 2.25;
    result.stagger_minutes = 45;
    result.campaign = u"Spring"_s;
    result.settings_changed = settings_changed;
    result.retested_ok = retested_ok;
    return result;
}

} // namespace

// Each test builds its own fixture, scripts the answers the fake view will give, runs a command
// and then compares the boxes shown, the log and the settings as saved. Hooks on the view run code
// while a question or form is open, which is how a send can begin in the middle of a command.
class TestAccountCommands : public QObject {
    Q_OBJECT

private slots:
    void commands_need_a_selected_account_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<std::optional<int>>("selection");
        QTest::newRow("remove, nothing selected") << Command::Remove << std::optional<int>();
        QTest::newRow("toggle, nothing selected") << Command::Toggle << std::optional<int>();
        QTest::newRow("edit, nothing selected") << Command::Edit << std::optional<int>();
        // Two accounts are listed as rows 0 and 1, so 2 stands for a selection that outlived its
        // row. It must be treated like no selection and not be used as an index.
        QTest::newRow("edit, a row no longer listed") << Command::Edit << std::optional<int>(2);
    }

    void commands_need_a_selected_account() {
        QFETCH(Command, command);
        QFETCH(std::optional<int>, selection);
        SchedulerFixture f;
        ZizedideApp& app = start_two(f);
        f.view.selected_account = selection;
        // Taken after start-up, so lines logged by starting the app don't count against the
        // command.
        const qsizetype lines = f.view.log_lines.size();
        const ordered_json before = f.saved_settings();

        run(app, command);

        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].kind, u"info"_s);
        QCOMPARE(f.view.boxes[0].title, u"Select an account"_s);
        QCOMPARE(f.view.boxes[0].text, u"Select an account in the table first."_s);
        // No form was opened either: the check comes before anything is asked.
        QVERIFY(f.view.requests.empty());
        QCOMPARE(f.view.log_lines.size(), lines);
        QCOMPARE(f.saved_settings(), before);
    }

    void add_suggests_the_stagger_of_the_enabled_accounts() {
        SchedulerFixture f;
        ordered_json off = f.account(u"Off@Example.com"_s);
        // A disabled account is left out of the stagger suggestion, but its address still counts
        // as taken.
        off["enabled"] = false;
        f.write_settings(list({f.account(u"a@example.com"_s), off, f.account(u" B@Example.com "_s)}));
        ZizedideApp& app = f.start_app();

        app.on_add_account();

        QCOMPARE(f.view.add_account_requests.size(), std::size_t(1));
        const zorodi::AddAccountRequest& request = f.view.add_account_requests[0];
        QCOMPARE(request.suggested_stagger, 30);
        QCOMPARE(request.existing_addresses,
                 (QSet<QString>{u"a@example.com"_s, u"off@example.com"_s, u"b@example.com"_s}));
        QCOMPARE(request.campaign_names, QStringList{u"Default"_s});
        QCOMPARE(app.settings().account_count(), 3); // the form was cancelled
    }

    void add_appends_saves_and_logs() {
        SchedulerFixture f;
        ZizedideApp& app = start_two(f);
        zorodi::SendingAccount added;
        added.set_email(u"New@Example.com"_s);
        added.set_host(u"smtp.example.com"_s);
        added.set_daily_cap(5);
        added.set_interval_hours(3.0);
        added.set_stagger_minutes(30);
        added.normalize();
        // The answer the form will return. The list being empty, as in the test above, means the
        // person cancelled.
        f.view.add_account_answers = {added};
        const int redraws = f.view.account_redraws;

        app.on_add_account();

        QCOMPARE(app.settings().account_count(), 3);
        // Index 2 because the new account goes after the two existing ones. The record keeps the
        // capitals as typed, although comparisons use lower case.
        QCOMPARE(app.settings().account(2)->email(), u"New@Example.com"_s);
        QCOMPARE(f.saved_settings()["accounts"][2]["email"], "New@Example.com");
        // One redraw for the one change.
        QCOMPARE(f.view.account_redraws, redraws + 1);
        QCOMPARE(f.view.messages().last(),
                 u"Added sending account: New@Example.com (cap 5/day, interval 3.0h, stagger 30min)."_s);
    }

    void sending_account_refuses_removal_and_editing_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("remove")
            << Command::Remove
            << u"a@example.com is currently sending a message -- wait a few seconds for it "
               u"to finish before removing this account."_s;
        QTest::newRow("edit")
            << Command::Edit
            << u"a@example.com is currently sending a message -- wait a few seconds for it to "
               u"finish before editing this account."_s;
    }

    void sending_account_refuses_removal_and_editing() {
        QFETCH(Command, command);
        QFETCH(QString, text);
        SchedulerFixture f;
        ZizedideApp& app = start_two(f);
        start_send_for_a(app);
        // Confirms the setup before the command is tried.
        QVERIFY(app.is_account_in_flight(u"a@example.com"_s));
        f.view.selected_account = 0;
        // Drops boxes shown while the send was being started, so the refusal must be the only one.
        f.view.boxes.clear();

        run(app, command);

        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, u"Send in progress"_s);
        QCOMPARE(f.view.boxes[0].text, text);
        // The refusal comes before the form is opened, so the person doesn't fill it in for
        // nothing.
        QVERIFY(f.view.requests.empty());
        QCOMPARE(app.settings().account_count(), 2);
    }

    void send_started_while_asking_wins_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("remove")
            << Command::Remove
            << u"a@example.com started sending a message while this dialog was open -- wait "
               u"for it to finish before removing this account."_s;
        QTest::newRow("edit")
            << Command::Edit
            << u"a@example.com started sending a message while this dialog was open -- your "
               u"changes were NOT applied. Wait for it to finish, then edit it again."_s;
    }

    void send_started_while_asking_wins() {
        QFETCH(Command, command);
        QFETCH(QString, text);
        SchedulerFixture f;
        ZizedideApp& app = start_two(f);
        f.view.selected_account = 0;
        // Both answers are prepared, but each command uses just its own: Remove asks a question
        // and Edit opens a form. The hook set next starts the send while that one is open, after
        // the command's first in-flight check has passed, so only a second check made after the
        // answer can catch it.
        f.view.answers = {true};
        f.view.edit_account_answers = {edit_result(true, false)};
        (command == Command::Remove ? f.view.while_question_open : f.view.while_dialog_open) = [&app] {
            start_send_for_a(app);
        };
        const ordered_json before = f.saved_settings();

        run(app, command);

        QVERIFY(app.is_account_in_flight(u"a@example.com"_s));
        QVERIFY(!f.view.boxes.empty());
        // The last box is the one to look at, because Remove has already shown its question by
        // then.
        QCOMPARE(f.view.boxes.back().title, u"Send in progress"_s);
        QCOMPARE(f.view.boxes.back().text, text);
        QCOMPARE(app.settings().account_count(), 2);
        // The scripted edit would have changed the host and, with new server settings and no test
        // send, cleared the verified mark. Both being as before shows that nothing was applied in
        // memory.
        QCOMPARE(app.settings().account(0)->host(), u"127.0.0.1"_s);
        QCOMPARE(app.settings().account(0)->verified(), true);
        // Only the account list is compared, so other things saved by starting and pausing the
        // scheduler don't matter here.
        QCOMPARE(f.saved_settings()["accounts"], before["accounts"]);
        QCOMPARE(f.view.count_starting(u"Removed"_s) + f.view.count_starting(u"Updated"_s), 0);
    }

    // The vault holds the new password only when the edit it came with was applied.
    void edit_stores_the_new_password_only_when_applied_data() {
        QTest::addColumn<QString>("meanwhile"); // "", "send starts", "vault refuses"
        QTest::newRow("applied") << QString();
        QTest::newRow("a send started while the form was open") << u"send starts"_s;
        QTest::newRow("the vault refuses") << u"vault refuses"_s;
    }

    void edit_stores_the_new_password_only_when_applied() {
        QFETCH(QString, meanwhile);
        SchedulerFixture f;
        ZizedideApp& app = start_two(f);
        // A known old password tells an untouched vault entry apart from an overwritten one.
        f.vault.put(u"a@example.com"_s, u"old-pw"_s);
        f.view.selected_account = 0;
        zorodi::EditAccountResult result = edit_result(true, false);
        result.new_password = u"new-pw"_s;
        f.view.edit_account_answers = {result};
        // Runs while the form is open, so both troubles arise after the command has begun. The
        // empty value does nothing and is the plain case.
        f.view.while_dialog_open = [&] {
            if (meanwhile == u"send starts"_s)
                start_send_for_a(app);
            else if (meanwhile == u"vault refuses"_s)
                f.vault.set_refuse_writes(true);
        };
        const ordered_json before = f.saved_settings();

        app.on_edit_account();

        // Password and record must change together or not at all. If the vault refuses, the new
        // host must not be kept with the old password, so the record is checked to be unchanged as
        // well.
        const bool applied = meanwhile.isEmpty();
        QCOMPARE(f.vault.stored(u"a@example.com"_s), std::optional<QString>(applied ? u"new-pw"_s : u"old-pw"_s));
        QCOMPARE(app.settings().account(0)->host(), applied ? u"smtp.new.example"_s : u"127.0.0.1"_s);
        // An applied edit ends up unverified here because the server settings changed without a
        // test send; a refused one keeps its verified mark.
        QCOMPARE(app.settings().account(0)->verified(), !applied);
        // The checks below describe a refusal only.
        if (applied)
            return;
        // Compares the file as well as memory, so a change that was saved and then undone only in
        // memory would be found.
        QCOMPARE(f.saved_settings()["accounts"], before["accounts"]);
        QCOMPARE(f.view.count_starting(u"Updated"_s), 0);
        QCOMPARE(f.view.boxes.back().title,
                 meanwhile == u"send starts"_s ? u"Send in progress"_s : u"Couldn't save password"_s);
    }

    // What the form could not show and the person left alone stays in the record as it was.
    void edit_keeps_unreadable_numbers_left_alone() {
        SchedulerFixture f;
        ordered_json acct = f.account(u"a@example.com"_s);
        // Neither value can be read as a number: one is a word, the other an empty array.
        acct["daily_cap"] = "ten";
        acct["stagger_minutes"] = ordered_json::array();
        f.write_settings(list({acct}));
        ZizedideApp& app = f.start_app();
        f.view.selected_account = 0;
        zorodi::EditAccountResult result = edit_result(false, false);
        // Only daily_cap is named as left alone, so "ten" survives and the form's 7 is ignored.
        // The stagger is just as unreadable but isn't named, so the form's 45 replaces it.
        result.kept_unreadable_fields = {u"daily_cap"_s};
        f.view.edit_account_answers = {result};

        app.on_edit_account();

        const ordered_json saved = f.saved_settings()["accounts"][0];
        QCOMPARE(saved["daily_cap"], "ten");
        QCOMPARE(saved["stagger_minutes"], 45);
        QCOMPARE(saved["port"], 465);
    }

    void remove_asks_then_removes_and_keeps_the_password_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void remove_asks_then_removes_and_keeps_the_password() {
        QFETCH(bool, yes);
        SchedulerFixture f;
        ZizedideApp& app = start_two(f);
        f.view.selected_account = 1;
        f.view.answers = {yes};

        app.on_remove_account();

        // The question itself is recorded as a box, and no further box may follow it whichever
        // answer is given.
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, u"Remove account"_s);
        QCOMPARE(
            f.view.boxes[0].text,
            u"Remove b@example.com as a sending account?\n\nThis deletes its daily cap, interval, stagger, "
            u"and sent-today settings. This can't be undone -- you'd need to add it again (and retest it) "
            u"from scratch."_s);
        QCOMPARE(app.settings().account_count(), yes ? 1 : 2);
        QCOMPARE(f.saved_settings()["accounts"].size(), std::size_t(yes ? 1 : 2));
        QCOMPARE(
            f.view.count_starting(u"Removed sending account: b@example.com -- it will no longer be used."_s),
            yes ? 1 : 0);
        // The password stays in the vault after a removal as well as after a "no".
        QCOMPARE(f.vault.stored(u"b@example.com"_s), std::optional<QString>(u"secret"_s));
    }

    void toggle_flips_enabled_only() {
        SchedulerFixture f;
        ordered_json paused = f.account(u"a@example.com"_s);
        // With the key absent the account counts as enabled, so the first toggle must turn it off
        // and write an explicit false.
        paused.erase("enabled");
        // These three describe trouble with the account. Enabling it again must not clear them,
        // since toggling only says whether the account takes part.
        paused["verified"] = false;
        paused["consecutive_account_failures"] = 3;
        paused["paused_reason"] = "auth failed";
        f.write_settings(list({paused}));
        ZizedideApp& app = f.start_app();
        f.view.selected_account = 0;

        app.on_toggle_account();
        QCOMPARE(f.view.messages().last(), u"a@example.com is now disabled (excluded)."_s);
        QCOMPARE(f.saved_settings()["accounts"][0]["enabled"], false);

        app.on_toggle_account();
        QCOMPARE(f.view.messages().last(), u"a@example.com is now enabled."_s);
        const ordered_json saved = f.saved_settings()["accounts"][0];
        QCOMPARE(saved["enabled"], true);
        QCOMPARE(saved["verified"], false);
        QCOMPARE(saved["consecutive_account_failures"], 3);
        QCOMPARE(saved["paused_reason"], "auth failed");
        QVERIFY(f.view.boxes.empty());
    }

    // The note and the verified mark follow the two flags. A passed test send wins, verifying the
    // account and resetting its failures whether or not the settings changed. Changed settings
    // without one also reset the failures but leave the account unverified. With neither flag, the
    // mark and the count of 2 stay and nothing is added to the log line.
    void edit_applies_the_verdict_data() {
        QTest::addColumn<bool>("settings_changed");
        QTest::addColumn<bool>("retested_ok");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("note");
        const QString passed = u" Retest passed -- account stays verified."_s;
        const QString unverified =
            u" Host/port/password changed -- marked unverified, so the scheduler will skip it until it "
            u"passes "
            u"\"Send test email with these settings\" here (edit it again to retest) or it's removed and "
            u"re-added."_s;
        QTest::newRow("retest passed") << false << true << true << 0 << passed;
        QTest::newRow("changed and retest passed") << true << true << true << 0 << passed;
        QTest::newRow("changed, no retest") << true << false << false << 0 << unverified;
        // The form still returns another host here, and it is saved, yet the verdict stays as it
        // was: the flag decides, not a comparison of hosts.
        QTest::newRow("pacing only") << false << false << false << 2 << QString();
    }

    void edit_applies_the_verdict() {
        QFETCH(bool, settings_changed);
        QFETCH(bool, retested_ok);
        QFETCH(bool, verified);
        QFETCH(int, failures);
        QFETCH(QString, note);
        SchedulerFixture f;
        ordered_json acct = f.account(u"a@example.com"_s);
        acct["verified"] = false; // so that "stays as it was" differs from both verdicts
        // Together with paused_reason and sent_today, this is outside what the form edits and must
        // come through unchanged in each row, even where the failure count is reset.
        acct["enabled"] = false;
        acct["consecutive_account_failures"] = 2;
        acct["paused_reason"] = "auth failed";
        acct["sent_today"] = 1;
        f.write_settings(list({acct}));
        ZizedideApp& app = f.start_app();
        f.view.selected_account = 0;
        f.view.edit_account_answers = {edit_result(settings_changed, retested_ok)};

        app.on_edit_account();

        QCOMPARE(f.view.edit_account_requests.size(), std::size_t(1));
        QCOMPARE(f.view.edit_account_requests[0].account.email(), u"a@example.com"_s);
        const ordered_json saved = f.saved_settings()["accounts"][0];
        QCOMPARE(saved["host"], "smtp.new.example");
        QCOMPARE(saved["port"], 465);
        QCOMPARE(saved["daily_cap"], 7);
        QCOMPARE(saved["interval_hours"], 2.25);
        QCOMPARE(saved["stagger_minutes"], 45);
        QCOMPARE(saved["campaign"], "Spring");
        QCOMPARE(saved["verified"], verified);
        QCOMPARE(saved["consecutive_account_failures"], failures);
        QCOMPARE(saved["enabled"], false);
        QCOMPARE(saved["paused_reason"], "auth failed");
        QCOMPARE(saved["sent_today"], 1);
        // The interval is logged as 2.25h, with its fraction intact.
        QCOMPARE(f.view.messages().last(),
                 u"Updated a@example.com: cap=7/day, interval=2.25h, stagger=45min."_s + note);
    }

    void edit_writes_the_sending_rules_data() {
        QTest::addColumn<QString>("stored");    // rule keys of the account before the edit
        // Five entries in a fixed order that the test reads by index, with the days in one string
        // separated by spaces. An empty string means the rule is not set.
        QTest::addColumn<QStringList>("shown"); // days, start, end, zone, jitter as the form hands them back
        QTest::addColumn<bool>("edited");       // whether the days, window or zone were changed in the form
        QTest::addColumn<QString>("expected");  // the rule keys after it, exactly
        // Reads the same as the tidy values the form shows, but is spelled differently: capitals,
        // a stray space, a one-digit hour and 30.0 instead of 30. Rewriting it in tidy form would
        // show as a difference.
        const QString hand_edited =
            uR"({"send_days": ["WED", " mon"], "send_window_start": "9:00", "send_window_end": "17:30",
                 "time_zone": "Europe/Berlin", "interval_jitter_minutes": 30.0})"_s;
        // clang-format off
        QTest::newRow("set on an account without rules") << u"{}"_s
            << QStringList{u"mon fri sun"_s, u"22:00"_s, u"06:00"_s, u"America/New_York"_s, u"45"_s} << true
            << uR"({"send_days": ["mon", "fri", "sun"], "send_window_start": "22:00", "send_window_end": "06:00", "time_zone": "America/New_York", "interval_jitter_minutes": 45})"_s;
        // Clearing a rule removes its key; no empty string or zero is left behind. The jitter
        // follows the same rule, with 0 meaning none.
        QTest::newRow("all cleared") << uR"({"send_days": ["sat"], "send_window_start": "08:00", "send_window_end": "12:00", "time_zone": "Asia/Tokyo", "interval_jitter_minutes": 5})"_s
            << QStringList{QString(), QString(), QString(), QString(), u"0"_s} << true << u"{}"_s;
        QTest::newRow("left as they were keeps the hand-edited spelling") << hand_edited
            << QStringList{u"mon wed"_s, u"09:00"_s, u"17:30"_s, u"Europe/Berlin"_s, u"30"_s} << false << hand_edited;
        // The jitter is judged apart from the other rules: 10 differs from the stored 30.0 and is
        // written, while the days, window and zone keep their hand-edited spelling because the
        // form reports them as not edited.
        QTest::newRow("only the jitter changed") << hand_edited
            << QStringList{u"mon wed"_s, u"09:00"_s, u"17:30"_s, u"Europe/Berlin"_s, u"10"_s} << false
            << uR"({"send_days": ["WED", " mon"], "send_window_start": "9:00", "send_window_end": "17:30", "time_zone": "Europe/Berlin", "interval_jitter_minutes": 10})"_s;
        QTest::newRow("an unreadable window changed in the form is replaced") << uR"({"send_days": ["sat", "sun"], "send_window_start": "9.00", "send_window_end": "12:00"})"_s
            << QStringList{u"sat sun"_s, u"09:00"_s, u"12:00"_s, QString(), u"0"_s} << true
            << uR"({"send_days": ["sat", "sun"], "send_window_start": "09:00", "send_window_end": "12:00"})"_s;
        // The form can only show this zone as empty, and since the rules are marked edited, that
        // empty value wins and the key goes.
        QTest::newRow("a zone stored as a number is replaced") << uR"({"time_zone": 5})"_s
            << QStringList{QString(), QString(), QString(), QString(), u"0"_s} << true << u"{}"_s;
        // Only the cap was changed: the form's guess (all day) must not open a window that cannot be read.
        QTest::newRow("an unreadable window left alone is kept") << uR"({"send_window_start": "8pm", "send_window_end": "6am"})"_s
            << QStringList{QString(), QString(), QString(), QString(), u"0"_s} << false
            << uR"({"send_window_start": "8pm", "send_window_end": "6am"})"_s;
        // clang-format on
    }

    void edit_writes_the_sending_rules() {
        QFETCH(QString, stored);
        QFETCH(QStringList, shown);
        SchedulerFixture f;
        ordered_json acct = f.account(u"a@example.com"_s);
        // Lays the row's rules over the fixture's account; for "{}" nothing is added.
        acct.update(ordered_json::parse(stored.toStdString()));
        f.write_settings(list({acct}));
        ZizedideApp& app = f.start_app();
        f.view.selected_account = 0;
        zorodi::EditAccountResult result;
        // Server and pacing values are handed back just as stored, so the rules are the only thing
        // this edit can change.
        result.host = QString::fromStdString(acct["host"].get<std::string>());
        result.port = acct["port"].get<int>();
        result.daily_cap = acct["daily_cap"].get<int>();
        result.interval_hours = acct["interval_hours"].get<double>();
        result.stagger_minutes = acct["stagger_minutes"].get<int>();
        // Skipping empty parts matters for an empty string, which would otherwise split into one
        // blank day instead of no days.
        result.send_window = {shown[0].split(u' ', Qt::SkipEmptyParts), shown[1], shown[2], shown[3]};
        result.interval_jitter_minutes = shown[4].toInt();
        QFETCH(bool, edited);
        result.send_window_edited = edited;
        f.view.edit_account_answers = {result};
        const qsizetype lines = f.view.log_lines.size();

        app.on_edit_account();

        const ordered_json saved = f.saved_settings()["accounts"][0];
        QFETCH(QString, expected);
        const ordered_json rules = ordered_json::parse(expected.toStdString());
        for (const char* key :
             {"send_days", "send_window_start", "send_window_end", "time_zone", "interval_jitter_minutes"}) {
            // Compares the written JSON text, because as JSON values 30 and 30.0 are equal and a
            // changed spelling would go unnoticed. "absent" stands for a missing key, so a key
            // that was wrongly left behind or dropped is caught too.
            const std::string want = rules.contains(key) ? rules[key].dump() : "absent";
            const std::string got = saved.contains(key) ? saved[key].dump() : "absent";
            QVERIFY2(got == want, (std::string(key) + ": " + got).c_str());
        }
        // The rules change no server setting: the account stays verified without a new test send.
        QCOMPARE(saved["verified"], true);
        // Even an edit that leaves the rules as they were is logged as an update.
        QVERIFY(f.view.log_lines.size() > lines);
        QVERIFY(f.view.messages().last().startsWith(u"Updated a@example.com: "_s));
    }

    void edit_writes_the_dkim_selector_data() {
        QTest::addColumn<QString>("stored"); // the record's dkim_selector as JSON, or "" for none
        QTest::addColumn<QString>("shown");  // what the form hands back
        QTest::addColumn<QString>("saved");  // as JSON, or "absent"
        QTest::newRow("set") << QString() << u"s1"_s << uR"("s1")"_s;
        // The stored value equals the form's once trimmed, so it counts as unchanged and keeps its
        // spaces.
        QTest::newRow("hand-written spelling kept") << uR"(" s1 ")"_s << u"s1"_s << uR"(" s1 ")"_s;
        QTest::newRow("changed") << uR"("s1")"_s << u"k2"_s << uR"("k2")"_s;
        // An emptied field removes the key instead of saving an empty string.
        QTest::newRow("cleared") << uR"("s1")"_s << QString() << u"absent"_s;
    }

    void edit_writes_the_dkim_selector() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, saved);
        SchedulerFixture f;
        ordered_json acct = f.account(u"a@example.com"_s);
        // An empty string is not valid JSON and would throw in parse, so without a stored value
        // the key is simply not set.
        if (!stored.isEmpty())
            acct["dkim_selector"] = ordered_json::parse(stored.toStdString());
        f.write_settings(list({acct}));
        ZizedideApp& app = f.start_app();
        f.view.selected_account = 0;
        zorodi::EditAccountResult result;
        result.host = u"127.0.0.1"_s;
        result.port = 587;
        result.daily_cap = 3;
        result.interval_hours = 3.0;
        result.dkim_selector = shown;
        f.view.edit_account_answers = {result};

        app.on_edit_account();

        const ordered_json after = f.saved_settings()["accounts"][0];
        // dump() keeps the quotes, so the expected text is "s1" with quotes, while a missing key
        // gives the bare word absent.
        QCOMPARE(QString::fromStdString(after.contains("dkim_selector") ? after["dkim_selector"].dump() : "absent"),
                 saved);
    }

    void edit_writes_the_mailbox_to_read_data() {
        QTest::addColumn<QString>("stored"); // the record's imap_host and imap_port as JSON members
        QTest::addColumn<QString>("host");   // what the form hands back
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("saved"); // the record's members after the edit
        QTest::newRow("set") << QString() << u"imap.example.com"_s << 993
                             << uR"("imap_host": "imap.example.com", "imap_port": 993)"_s;
        // The port is stored as the string "993" and matches the form's number 993, so it stays a
        // string.
        QTest::newRow("hand-written spelling kept")
            << uR"("imap_host": " imap.example.com ", "imap_port": "993")"_s << u"imap.example.com"_s << 993
            << uR"("imap_host": " imap.example.com ", "imap_port": "993")"_s;
        // A new port is written as a number beside the host, which stays the same.
        QTest::newRow("port changed")
            << uR"("imap_host": "imap.example.com", "imap_port": 993)"_s << u"imap.example.com"_s << 143
            << uR"("imap_host": "imap.example.com", "imap_port": 143)"_s;
        // An empty host with port 0 means no mailbox, and both keys are removed.
        QTest::newRow("cleared") << uR"("imap_host": "imap.example.com", "imap_port": 993)"_s << QString()
                                 << 0 << QString();
    }

    void edit_writes_the_mailbox_to_read() {
        QFETCH(QString, stored);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, saved);
        SchedulerFixture f;
        ordered_json acct = f.account(u"a@example.com"_s);
        // The rows hold bare members, so braces are put around them here; an empty row becomes {}
        // and adds nothing.
        acct.update(ordered_json::parse(u"{%1}"_s.arg(stored).toStdString()));
        f.write_settings(list({acct}));
        ZizedideApp& app = f.start_app();
        f.view.selected_account = 0;
        zorodi::EditAccountResult result = edit_result(false, false);
        // Puts back the stored host and port in place of the ones edit_result fills in, so the
        // server settings really are the same and only the mailbox differs.
        result.host = QString::fromStdString(acct["host"].get<std::string>());
        result.port = acct["port"].get<int>();
        result.imap_host = host;
        result.imap_port = port;
        f.view.edit_account_answers = {result};

        app.on_edit_account();

        const ordered_json after = f.saved_settings()["accounts"][0];
        const ordered_json want = ordered_json::parse(u"{%1}"_s.arg(saved).toStdString());
        for (const char* key : {"imap_host", "imap_port"}) {
            // Compared as written text, which tells the string "993" from the number 993.
            const std::string expected = want.contains(key) ? want[key].dump() : "absent";
            const std::string got = after.contains(key) ? after[key].dump() : "absent";
            QVERIFY2(got == expected, (std::string(key) + ": " + got).c_str());
        }
        // The mailbox read is no part of sending: the account stays verified without a new test send.
        QCOMPARE(after["verified"], true);
    }

    // No answer is scripted, so the form opens once and comes back cancelled. Comparing the whole
    // saved file and the number of log lines shows that opening the form has no effect of its own.
    void cancelled_edit_changes_nothing() {
        SchedulerFixture f;
        ZizedideApp& app = start_two(f);
        f.view.selected_account = 0;
        const ordered_json before = f.saved_settings();
        const qsizetype lines = f.view.log_lines.size();

        app.on_edit_account();

        QCOMPARE(f.view.requests.size(), std::size_t(1));
        QCOMPARE(f.saved_settings(), before);
        QCOMPARE(f.view.log_lines.size(), lines);
    }
};

QTEST_GUILESS_MAIN(TestAccountCommands)
#include "test_account_commands.moc"
