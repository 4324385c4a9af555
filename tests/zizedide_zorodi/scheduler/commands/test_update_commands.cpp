// The update commands of the controller, with a scripted update service: the start-up check, the manual
// check, the offer and its refusals, skipping a version, a failed download, and waiting for the sends in
// flight before the hand-off.
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/update/installer.h"
#include "zizedide_zorodi/update/update_service.h"
#include "zizedide_zorodi/update/update_urls.h"

#include <QFileInfo>
#include <QtTest>

#include <deque>

using namespace Qt::StringLiterals;
using Choice = FakeUpdateWindow::Choice;

namespace {

// Keeps every request until the test answers it, as the network would, later.
class ScriptedUpdateService final : public zorodi::UpdateService {
public:
    // One recorded request with its two callbacks, which the test calls by hand. An empty string
    // passed to done means the download succeeded; a non-empty one is the failure text.
    struct Download {
        QString url, target, expected;
        qint64 size = 0;
        std::function<void(qint64, qint64)> progress;
        std::function<void(QString)> done;
    };

    // Only stores the callback, so a check stays open until answer() or fail_check() runs it. That
    // lets a test look at the state in between, such as the busy flag.
    void check_for_update(ManifestAnswer done) override { checks.push_back(std::move(done)); }
    void download_update(const DownloadRequest& request, std::function<void(qint64, qint64)> progress,
                         std::function<void(QString)> done) override {
        downloads.push_back({request.url, request.target, request.expected_sha256, request.size,
                             std::move(progress), std::move(done)});
    }
    void apply_update_and_restart(const QString& new_exe_path, const QString& expected_sha256) override {
        applied.append(new_exe_path);
        applied_sha256.append(expected_sha256);
        // The arguments are recorded before the throw, so a hand-off that fails still shows up
        // once in applied.
        if (!apply_failure.isEmpty())
            throw zorodi::UpdateError(apply_failure);
    }

    // Answers the oldest open check.
    void answer(const zorodi::UpdateManifest& manifest) { take_check()(manifest, {}); }
    // A failed check is an empty manifest plus the failure text, while answer() passes a manifest
    // and an empty text.
    void fail_check(const QString& failure) { take_check()(std::nullopt, failure); }

    // Holds just the open checks, since answering one removes it; its size is therefore the number
    // of requests still waiting.
    std::deque<ManifestAnswer> checks;
    // Entries stay here after done has run, so the size counts the downloads ever asked for. A
    // later push_back can move the entries, which is why the tests call front() afresh instead of
    // keeping a reference.
    std::vector<Download> downloads;
    QStringList applied;
    QStringList applied_sha256;
    QString apply_failure;

private:
    // Takes the callback off the queue before the caller runs it, so a callback that asks for
    // another check finds the queue in order. There must be an open check: front() on an empty
    // deque is undefined.
    ManifestAnswer take_check() {
        ManifestAnswer done = std::move(checks.front());
        checks.pop_front();
        return done;
    }
};

// Built from update_host(), so the address follows the host the application accepts and the tests
// need no fixed name.
QString good_url() {
    return u"https://%1/static/downloads/zizedide-zorodi/ZizedideZorodi.exe"_s.arg(zorodi::update_host());
}

// A manifest that passes the link and checksum tests: "ab" repeated 32 times gives 64 hex digits,
// the length of a SHA-256. The size is not set here, so the progress test fills it in itself.
zorodi::UpdateManifest manifest(const QString& version, const QString& notes = u"Faster start-up."_s) {
    return {version, good_url(), u"ab"_s.repeated(32), notes};
}

// The full text of the box shown before the hand-off, compared word for word in the test with two
// sends in flight.
const QString READY_TEXT =
    u"The update has downloaded. The app will now close and restart on the new version."_s;

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// _data. The helpers start() and set_settings_value() stand under plain private, so they are not
// run as tests. Each test builds its own fixture and service, so nothing carries over.
class TestUpdateCommands : public QObject {
    Q_OBJECT

private:
    // A controller whose start-up check has already run (and found nothing, or was switched off).
    zorodi::ZizedideApp& start(SchedulerFixture& f, ScriptedUpdateService& service) {
        // The service has to be in the fixture before start_app(), which builds the controller
        // from it.
        f.updates = &service;
        zorodi::ZizedideApp& app = f.start_app();
        // Fires the start-up timer first and only then looks for a request, as there is none when
        // the check is switched off. Failing it here empties the queue; otherwise a test's first
        // answer() would go to the start-up check instead of its own.
        if (f.timers.fire_next() && !service.checks.empty())
            service.fail_check(u"offline"_s);
        return app;
    }

    // Changes one key and keeps the rest of the saved file. It reads that file first, so call it
    // after write_settings(), and before start_app() if the controller is to see the value.
    void set_settings_value(SchedulerFixture& f, const char* key, const nlohmann::ordered_json& value) {
        nlohmann::ordered_json doc = f.saved_settings();
        doc[key] = value;
        write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2)));
    }

private slots:
    void startup_check_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("version"); // empty: the check fails
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer version offered") << true << u"1.2.0"_s << 1 << true;
        QTest::newRow("1.1.1.0 is newer") << true << u"1.1.1.0"_s << 1 << true;
        QTest::newRow("same version: nothing") << true << u"1.1.1"_s << 1 << false;
        QTest::newRow("failure: nothing") << true << QString() << 1 << false;
        // The version is a newer one on purpose: the missing offer then comes from the switch
        // alone.
        QTest::newRow("switched off: no request") << false << u"1.2.0"_s << 0 << false;
    }
    void startup_check() {
        QFETCH(bool, enabled);
        QFETCH(QString, version);
        QFETCH(int, requests);
        QFETCH(bool, offered);
        SchedulerFixture f;
        f.write_settings(list({}));
        set_settings_value(f, "check_updates_on_startup", enabled);
        ScriptedUpdateService service;
        f.updates = &service;
        f.start_app();
        // Counted after the start-up lines are written, so the comparison further down covers only
        // what the check itself logs, which must be nothing.
        const int log_lines = int(f.view.log_lines.size());
        QVERIFY(service.checks.empty());
        // The request waits for a timer of 2000 ms. The timer is set in the switched-off row too;
        // there, firing it sends no request.
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{2000});
        QVERIFY(f.timers.fire_next());
        QCOMPARE(int(service.checks.size()), requests);
        if (requests > 0) {
            if (version.isEmpty())
                service.fail_check(u"Connection refused"_s);
            else
                service.answer(manifest(version));
        }
        QCOMPARE(f.view.update_windows.size(), std::size_t(offered ? 1 : 0));
        QVERIFY(f.view.boxes.empty());
        QCOMPARE(int(f.view.log_lines.size()), log_lines);
        // The start-up check stays silent: it never touches the busy state that the manual check
        // switches on and off.
        QVERIFY(f.view.update_check_busy.empty());
        if (offered) {
            // A failed QCOMPARE returns from the slot, so front() is reached only when the window
            // count above was right.
            const zorodi::UpdateDialogRequest& request = f.view.update_windows.front()->request;
            QCOMPARE(request.version, version);
            QCOMPARE(request.current_version, u"1.1.1"_s);
            QCOMPARE(request.notes, u"Faster start-up."_s);
        }
    }

    void manual_check_data() {
        QTest::addColumn<QString>("version"); // empty: the check fails
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("failure")
            << QString() << u"error"_s << u"Couldn't check for updates"_s
            << u"Couldn't reach Corvane right now:\nthe connection timed out\n\nCheck your "
               "internet connection and try again."_s;
        QTest::newRow("same version")
            << u"1.1.1"_s << u"info"_s << u"Up to date"_s << u"You're on the latest version (1.1.1)."_s;
        // The second part decides: 0 is below 1, so 1.0.99 is older than 1.1.1 although its last
        // part is larger.
        QTest::newRow("older version")
            << u"1.0.99"_s << u"info"_s << u"Up to date"_s << u"You're on the latest version (1.1.1)."_s;
        // Two spaces rather than an empty string, because an empty one selects the failure branch.
        // The test trims them, so the manifest arrives with an empty version and is treated as up
        // to date.
        QTest::newRow("no version") << u"  "_s << u"info"_s << u"Up to date"_s
                                    << u"You're on the latest version (1.1.1)."_s;
    }
    void manual_check() {
        QFETCH(QString, version);
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        app.on_check_updates();
        // update_check_busy is a history of the calls, not the current state; the single true
        // means the check has begun and not yet ended.
        QCOMPARE(f.view.update_check_busy, QList<bool>{true});
        // A second press while the first check runs asks nothing more.
        app.on_check_updates();
        QCOMPARE(service.checks.size(), std::size_t(1));
        QVERIFY(f.view.boxes.empty());
        if (version.isEmpty())
            service.fail_check(u"the connection timed out"_s);
        else
            service.answer(manifest(version.trimmed()));
        // One true and one false, although the command was given twice: the second press must
        // neither start nor end a busy period of its own.
        QCOMPARE(f.view.update_check_busy, (QList<bool>{true, false}));
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        // QTEST compares with the column of that name in the current data row, so these columns
        // need no QFETCH.
        QTEST(f.view.boxes.front().kind, "kind");
        QTEST(f.view.boxes.front().title, "title");
        QTEST(f.view.boxes.front().text, "text");
        QVERIFY(f.view.update_windows.empty());
    }

    void skip_this_version() {
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        app.on_check_updates();
        service.answer(manifest(u"1.2.0"_s));
        QCOMPARE(f.view.update_windows.size(), std::size_t(1));
        f.view.update_windows.front()->press(Choice::SkipVersion);
        QVERIFY(!f.view.update_windows.front()->is_open());
        // Read back from the file, then from the settings in memory: the skipped version has to be
        // in both, or it would be forgotten at the next start or ignored until then.
        QCOMPARE(QString::fromStdString(f.saved_settings().value("skip_update_version", std::string())),
                 u"1.2.0"_s);
        QCOMPARE(app.settings().skip_update_version(), u"1.2.0"_s);

        // Neither check offers it again, and the manual one says nothing at all.
        app.on_check_updates();
        service.answer(manifest(u"1.2.0"_s));
        // Called directly because start() has already used up the start-up timer.
        app._check_for_update_on_startup();
        service.answer(manifest(u"1.2.0"_s));
        // Closed windows stay in the list, so a count that is still 1 means no new offer was
        // opened.
        QCOMPARE(f.view.update_windows.size(), std::size_t(1));
        QVERIFY(f.view.boxes.empty());

        // The skip holds for the stored version only: 1.2.1 differs from 1.2.0 and is offered
        // again, in a second window.
        app.on_check_updates();
        service.answer(manifest(u"1.2.1"_s));
        QCOMPARE(f.view.update_windows.size(), std::size_t(2));
        QCOMPARE(f.view.update_windows.back()->request.version, u"1.2.1"_s);
        QVERIFY(service.downloads.empty());
    }

    void remind_me_later_stores_nothing() {
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        // Hands the manifest straight to the controller, so no request is involved and
        // service.checks stays empty.
        app._handle_update_info(manifest(u"1.2.0"_s), true);
        f.view.update_windows.front()->press(Choice::RemindLater);
        QVERIFY(!f.view.update_windows.front()->is_open());
        QCOMPARE(QString::fromStdString(f.saved_settings().value("skip_update_version", std::string())),
                 QString());
        // The same version gets a new window, since the first one is closed and nothing was stored
        // to hold it back.
        app._handle_update_info(manifest(u"1.2.0"_s), true);
        QCOMPARE(f.view.update_windows.size(), std::size_t(2));
    }

    void a_second_check_raises_the_open_offer() {
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        app._handle_update_info(manifest(u"1.2.0"_s), true);
        app.on_check_updates();
        service.answer(manifest(u"1.2.0"_s));
        QCOMPARE(f.view.update_windows.size(), std::size_t(1));
        // While the offer is still open, the answer brings that window to the front instead of
        // opening a second one or showing a box.
        QCOMPARE(f.view.update_windows.front()->raised, 1);
        QVERIFY(f.view.boxes.empty());
    }

    // Each row breaks one thing in an otherwise good manifest, so the expected box can come only
    // from that check.
    void update_now_refusals_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString host = zorodi::update_host();
        const QString trusted = u"The update link doesn't point to a trusted Corvane URL, so this was "
                                u"blocked for safety. Download "
                                "the latest version manually from %1 instead."_s.arg(host);
        const QString checksum =
            u"The update manifest doesn't include a valid checksum (or it's malformed), so this update can't "
            "be verified and was blocked for safety. This usually means the release wasn't published "
            "correctly -- try again later or download manually from %1 once a fixed manifest is published."_s
                .arg(host);
        const QString sha = u"ab"_s.repeated(32);
        QTest::newRow("no download link") << QString() << sha << u"No download link"_s
                                          << u"The update info didn't include a download link."_s;
        QTest::newRow("http address")
            << u"http://%1/a.exe"_s.arg(host) << sha << u"Update blocked"_s << trusted;
        // The right host name is only the beginning of this one, so the whole host has to match;
        // comparing the start of the address would let it through.
        QTest::newRow("another host")
            << u"https://%1.evil.net/a.exe"_s.arg(host) << sha << u"Update blocked"_s << trusted;
        // One digit short of the 64 a SHA-256 needs, so the length must be checked exactly and not
        // just for being empty.
        QTest::newRow("63-digit checksum") << good_url() << sha.left(63) << u"Update blocked"_s << checksum;
        QTest::newRow("no checksum") << good_url() << QString() << u"Update blocked"_s << checksum;
    }
    void update_now_refusals() {
        QFETCH(QString, url);
        QFETCH(QString, sha);
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        app._show_update_dialog({u"1.2.0"_s, url, sha, {}});
        FakeUpdateWindow& window = *f.view.update_windows.front();
        window.press(Choice::UpdateNow);
        // The refusal appears over the offer window, so it is recorded in the window's own boxes
        // and not in those of the main view.
        QCOMPARE(window.boxes.size(), std::size_t(1));
        QCOMPARE(window.boxes.front().kind, u"error"_s);
        QTEST(window.boxes.front().title, "title");
        QTEST(window.boxes.front().text, "text");
        // The host is a bare name without scheme or port; good_url() and the expected texts insert
        // it as it stands.
        QVERIFY(!zorodi::update_host().contains(u':'));
        QVERIFY(service.downloads.empty());
        // A refusal leaves the offer open and usable, so the user can still skip the version or be
        // reminded later.
        QVERIFY(window.buttons_enabled);
        QVERIFY(window.is_open());
    }

    void download_failure_data() {
        QTest::addColumn<bool>("close_first");
        QTest::newRow("over the offer") << false;
        QTest::newRow("offer closed meanwhile: over the main window") << true;
    }
    void download_failure() {
        QFETCH(bool, close_first);
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        app._show_update_dialog(manifest(u"1.2.0"_s));
        FakeUpdateWindow& window = *f.view.update_windows.front();
        window.press(Choice::UpdateNow);
        // The buttons are off while the download runs, so the same offer cannot start a second
        // one.
        QVERIFY(!window.buttons_enabled);
        QCOMPARE(window.progress_text, u"Downloading update..."_s);
        QCOMPARE(service.downloads.size(), std::size_t(1));
        QCOMPARE(service.downloads.front().url, good_url());
        QCOMPARE(service.downloads.front().target, zorodi::update_download_path(f.paths.app_dir));
        QCOMPARE(service.downloads.front().expected, u"ab"_s.repeated(32));
        // The download goes on after the window is closed, so its answer has to find another place
        // for the box: the main window.
        if (close_first)
            window.close();
        const QString failure = u"Downloaded file looks too small -- aborting to avoid a broken install."_s;
        service.downloads.front().done(failure);
        const QString text = u"Couldn't download the update:\n"_s + failure;
        if (close_first) {
            QCOMPARE(f.view.boxes.size(), std::size_t(1));
            QCOMPARE(f.view.boxes.front().title, u"Update failed"_s);
            QCOMPARE(f.view.boxes.front().text, text);
        } else {
            QCOMPARE(window.boxes.size(), std::size_t(1));
            QCOMPARE(window.boxes.front().title, u"Update failed"_s);
            QCOMPARE(window.boxes.front().text, text);
            // The offer returns to its state before the press, with its buttons on and the
            // progress text cleared, which makes the retry below possible.
            QVERIFY(window.buttons_enabled);
            QCOMPARE(window.progress_text, QString());
            // "Update now" again repeats the checks and the download.
            window.press(Choice::UpdateNow);
            QCOMPARE(service.downloads.size(), std::size_t(2));
        }
        // After a failed download there is no hand-off and the application does not end, whether
        // or not the offer was still open.
        QVERIFY(service.applied.isEmpty());
        QCOMPARE(f.view.ended_for_update, 0);
    }

    void waits_for_two_sends_in_flight_then_installs() {
        SchedulerFixture f;
        f.write_settings(list({f.account(u"a@example.com"_s), f.account(u"b@example.com"_s)}));
        // Two accounts and two approved rows, so Start puts one send per account in flight at
        // once.
        f.write_queue({f.row(u"r1@x.org"_s), f.row(u"r2@x.org"_s)});
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        app.on_start();
        QCOMPARE(app.sends_in_flight(), 2);
        app._show_update_dialog(manifest(u"1.2.0"_s));
        f.view.update_windows.front()->press(Choice::UpdateNow);
        const QString target = service.downloads.front().target;
        // Boxes now stay unanswered until release_all(), which lets the test look at the state
        // while the last box is still open.
        f.view.hold_answers = true;
        // An empty text reports success. The controller then pauses the scheduler and waits,
        // because closing now would cut off the two sends.
        service.downloads.front().done({});

        QVERIFY(!app.is_running());
        QCOMPARE(f.view.count_starting(u"Scheduler paused."_s), 1);
        const QString waiting2 =
            u"Update ready -- waiting for 2 in-progress send(s) to finish before installing."_s;
        const QString waiting1 =
            u"Update ready -- waiting for 1 in-progress send(s) to finish before installing."_s;
        QCOMPARE(f.view.messages().count(waiting2), 1);
        // The wait is a repeated check every 500 ms, and it is the only timer left once the
        // scheduler is paused. Each check that finds sends open logs the line again.
        QCOMPARE(f.timers.pending_delays(), std::vector<int>{500});
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.view.messages().count(waiting2), 2);

        // Started again meanwhile: paused again at the next check.
        app.on_start();
        QVERIFY(app.is_running());
        f.stub.deliver(0, smtp_zorodi::SendStatus::Accepted);
        // Only the first delay is compared here, because the restarted scheduler may have timers
        // of its own behind the wait.
        QCOMPARE(f.timers.pending_delays().front(), 500);
        QVERIFY(f.timers.fire_next());
        QVERIFY(!app.is_running());
        QCOMPARE(f.view.count_starting(u"Scheduler paused."_s), 2);
        // One of the two sends has been delivered, so the number in the line falls from 2 to 1.
        QCOMPARE(f.view.messages().count(waiting1), 1);
        QVERIFY(f.timers.fire_next());
        QCOMPARE(f.view.messages().count(waiting1), 2);
        QVERIFY(service.applied.isEmpty());

        f.stub.deliver(1, smtp_zorodi::SendStatus::Accepted);
        QCOMPARE(f.stub.sent.size(), std::size_t(2)); // the restart sent nothing new: both accounts had sent
        QVERIFY(f.timers.fire_next());
        // With no send left the check logs no further waiting line; the count stays at 2 and the
        // box comes instead.
        QCOMPARE(f.view.messages().count(waiting1), 2);
        QCOMPARE(f.view.boxes.back().title, u"Ready to install"_s);
        QCOMPARE(f.view.boxes.back().text, READY_TEXT);
        QVERIFY(service.applied.isEmpty()); // not before the box is dismissed
        // Switched on by hand so that the check after the hand-off proves it was switched off
        // again before the application ends.
        f.keep_awake.set_keep_awake(true);
        f.view.release_all();
        // Dismissing the box starts the hand-off, exactly once and with the same path the download
        // was written to.
        QCOMPARE(service.applied, QStringList{target});
        QVERIFY(!f.keep_awake.awake());
        QCOMPARE(f.view.ended_for_update, 1);
    }

    void failed_hand_off_keeps_the_application() {
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        service.apply_failure = u"writing the update script failed: Permission denied"_s;
        zorodi::ZizedideApp& app = start(f, service);
        app._show_update_dialog(manifest(u"1.2.0"_s));
        f.view.update_windows.front()->press(Choice::UpdateNow);
        service.downloads.front().done({});
        // Boxes are answered at once here, as hold_answers is not set, so the hand-off has already
        // been tried when done returns.
        QCOMPARE(service.applied.size(), 1);
        // The application must go on running when the hand-off throws, since nothing would start
        // it again.
        QCOMPARE(f.view.ended_for_update, 0);
        QCOMPARE(f.view.boxes.back().title, u"Something went wrong"_s);
        QVERIFY(f.view.boxes.back().text.contains(service.apply_failure));
        QVERIFY(f.view.update_windows.front()->buttons_enabled);
    }

    void without_a_dialog_one_log_line_names_the_version() {
        SchedulerFixture f;
        f.write_settings(list({}));
        f.view.offers_update_dialog = false;
        ScriptedUpdateService service;
        // start() is not used here: it would fail the start-up check, and this test has to answer
        // that check itself.
        f.updates = &service;
        f.start_app();
        QVERIFY(f.timers.fire_next());
        service.answer(manifest(u"1.2.0"_s));
        QCOMPARE(f.view.count_starting(u"Update available: version 1.2.0."_s), 1);
        QVERIFY(f.view.messages().last().contains(u"desktop application installs it"_s));
        QVERIFY(f.view.boxes.empty());
        QVERIFY(service.downloads.empty());
    }

    void a_rolled_back_update_is_reported_once_at_the_next_start() {
        SchedulerFixture f;
        f.write_settings(list({}));
        const QString marker = zorodi::update_restored_marker_path(f.paths.app_dir);
        // The marker has to exist before the controller is built, since it is looked for at
        // start-up.
        write_file_bytes(marker, "\r\n");
        ScriptedUpdateService service;
        start(f, service);
        const QString line = u"The update could not be started; the previous version was restored."_s;
        QCOMPARE(f.view.messages().count(line), 1);
        // Deleting the marker is what keeps the report to one time. The second start uses the same
        // view, so the count of 1 below covers both starts.
        QVERIFY(!QFileInfo::exists(marker));
        start(f, service);
        QCOMPARE(f.view.messages().count(line), 1);
    }

    void download_progress_is_shown_and_the_checksum_goes_to_the_hand_off() {
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        zorodi::UpdateManifest offered = manifest(u"1.2.0"_s);
        offered.size = 52400000;
        app._show_update_dialog(offered);
        FakeUpdateWindow& window = *f.view.update_windows.front();
        window.press(Choice::UpdateNow);
        QCOMPARE(service.downloads.front().size, qint64(52400000));
        service.downloads.front().progress(12345678, 52400000);
        // Megabytes are counted in millions of bytes: 12345678 becomes 12.3 and 52400000 becomes
        // 52.4. Dividing by 1048576 would give 11.8 for the first.
        QCOMPARE(window.progress_text, u"Downloading update... 12.3 MB of 52.4 MB"_s);
        service.downloads.front().progress(3000000, 0);
        // A total of 0 means the size is unknown, so the "of" part is left out.
        QCOMPARE(window.progress_text, u"Downloading update... 3.0 MB"_s);
        service.downloads.front().done({});
        QCOMPARE(window.progress_text, u"Downloading update..."_s);
        f.view.release_all();
        // The checksum from the manifest travels on to the hand-off unchanged, so the file can be
        // checked against it there as well.
        QCOMPARE(service.applied_sha256, QStringList{u"ab"_s.repeated(32)});
    }

    void a_version_with_a_line_break_stays_on_its_line() {
        SchedulerFixture f;
        f.write_settings(list({}));
        f.view.offers_update_dialog = false;
        ScriptedUpdateService service;
        f.updates = &service;
        f.start_app();
        QVERIFY(f.timers.fire_next());
        const qsizetype lines_before = f.view.log_lines.size();
        service.answer(manifest(u"1.2.0\r\n[2031-01-01 00:00:00] CRITICAL: forged line\u2028x"_s));
        // One answer adds exactly one log line. The carriage return, the line feed and U+2028 are
        // each replaced by U+FFFD, which is why two of them stand side by side in the expected
        // text.
        QCOMPARE(f.view.log_lines.size(), lines_before + 1);
        QVERIFY2(f.view.log_lines.last().contains(
                     u"version 1.2.0\ufffd\ufffd[2031-01-01 00:00:00] CRITICAL: forged line\ufffdx."_s),
                 qPrintable(f.view.log_lines.last()));
    }

    void a_late_answer_after_the_controller_is_gone_is_dropped() {
        SchedulerFixture f;
        f.write_settings(list({}));
        ScriptedUpdateService service;
        zorodi::ZizedideApp& app = start(f, service);
        app.on_check_updates();
        // The reference app is dead from here on and must not be used again.
        f.start_app(); // replaces the controller
        // The new controller's start-up timer adds its own check behind the old one. answer()
        // takes the oldest, so the manifest goes to the callback of the controller that is gone,
        // which has to do nothing.
        f.timers.fire_next();
        service.answer(manifest(u"1.2.0"_s));
        QVERIFY(f.view.update_windows.empty());
    }
};

// The windows are fakes, so an application object without a GUI is enough. The moc include below
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdateCommands)
#include "test_update_commands.moc"
