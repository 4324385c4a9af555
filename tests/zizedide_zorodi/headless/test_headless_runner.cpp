// The real headless runner as a child process: the single-instance lock, Start's refusal, an unusable data
// folder, and crash
// safety when the process is killed with SIGKILL in the middle of a send.
#include "tests/support/scheduler_fixture.h"

#include "send_journal/send_journal.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/runner_folder.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/test_ca.h"
#include "zizedide_zorodi/health/dns_texts.h"
#include "zizedide_zorodi/platform/keychain_vault.h"
#include "zizedide_zorodi/platform/single_instance.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QDir>
#include <QProcess>
#include <QTimeZone>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <csignal>

using namespace Qt::StringLiterals;
using Step = FakeSmtpServer::Step;

// Starts the real executable as a child process and judges it from outside: by its exit code, its
// output, and the queue, settings, log and journal files it leaves behind. Most cases prepare a
// RunnerFolder first, start the runner, wait for a known output line and then end it by signal,
// because only output lines show how far the child has come. Cases that send mail also need a
// password in the test keyring and a FakeSmtpServer listening before the settings are written,
// since its port goes into them. The crash cases start a second runner on the same folder to see
// what it makes of the files the first one left.
class TestHeadlessRunner : public QObject {
    Q_OBJECT

private slots:
    void second_copy_is_refused() {
        RunnerFolder folder;
        // This test process plays the copy that is already running.
        QVERIFY(zorodi::acquire_single_instance_lock(folder.data_dir));
        auto runner = folder.start();
        QVERIFY(runner->waitForFinished(30000));
        // Exit code 1 is kept for the running copy; a start that is refused for other reasons ends
        // with 2, as the cases below check.
        QCOMPARE(runner->exitCode(), 1);
        QVERIFY(runner->readAllStandardError().contains(
            "Corvane Zizedide Zorodi is already running. Only one copy can run at a time (running two copies "
            "at once "
            "can send the same messages twice). Check your taskbar/system tray for the existing window."));
        // An ordinary start creates the default queue file even when it is then refused, so its
        // absence shows that the second copy gave up before it touched the data folder's queue.
        QVERIFY(!QFile::exists(folder.queue()));
    }

    // On an always-on machine there is often no display: the help must answer there all the same.
    void help_answers_without_a_display() {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM has to go as well: a test session may set it to a platform such as
        // offscreen, and Qt would then come up without a display and hide the failure this case
        // looks for.
        for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(QString::fromLocal8Bit(qgetenv("ZORODI_BIN_DIR")) + u"/zizedide_zorodi"_s,
                      {u"--help"_s});
        QVERIFY(process.waitForFinished(30000));
        // The exit status comes before the exit code because QProcess gives a meaningful code only
        // for a process that ended by itself, not for one that crashed.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(out.contains("--headless") && out.contains("SIGTERM"), out.constData());
    }

    // No settings are written, so the runner meets an empty data folder: it loads its defaults,
    // reports them on standard output, and gives the reason for refusing on standard error.
    void refused_start_exits_2_with_the_reason() {
        RunnerFolder folder;
        auto runner = folder.start();
        QVERIFY(runner->waitForFinished(30000));
        QCOMPARE(runner->exitCode(), 2);
        const QByteArray out = runner->readAllStandardOutput();
        QVERIFY(out.contains(QByteArray(QByteArray("] Loaded 0 rows from ") + folder.queue().toUtf8())));
        // trimmed() drops the line ending, so the comparison covers the header text alone, and any
        // row after it would make the comparison fail.
        QVERIFY(out.contains(
            "] Active campaign: Default. Eligible sending accounts: (none configured for this campaign)"));
        // The default queue file exists, holding the header alone.
        QCOMPARE(read_file_bytes(folder.queue()).trimmed(),
                 QByteArray("name,email,subject,body,status,date_sent,preferred_account,message_id"));
        const QByteArray err = runner->readAllStandardError();
        // This case does not skip without a keyring, so either reason may come first: no enabled
        // account, or a credential vault that cannot be used.
        QVERIFY2(
            err.contains("No sending accounts are enabled. Add at least one in the 'Sending accounts' panel "
                         "first.") ||
                err.contains("credential vault"),
            err.constData());
        // Everything printed was logged too.
        QVERIFY(read_file_bytes(folder.file(u"zizedide_log.txt"_s)).contains("] Loaded 0 rows from "));
    }

    void unusable_data_folder_exits_2_naming_it() {
        QTemporaryDir root;
        // XDG_DATA_HOME names a regular file, so the data folder below it cannot be created, even by root.
        const QString blocker = root.filePath(u"not-a-folder"_s);
        QVERIFY(write_file_bytes(blocker, "x"));
        QProcess runner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child alone gets this variable; the environment of the test process stays as it was
        // for the other cases.
        env.insert(u"XDG_DATA_HOME"_s, blocker);
        runner.setProcessEnvironment(env);
        runner.start(QString::fromLocal8Bit(qgetenv("ZORODI_BIN_DIR")) + u"/zizedide_zorodi"_s,
                     {u"--headless"_s});
        QVERIFY(runner.waitForFinished(30000));
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), 2);
        const QByteArray err = runner.readAllStandardError();
        // QDir::filePath only joins the names, so it gives the expected path although blocker is a
        // file and nothing can exist below it. "Not a directory" is the system's text for that
        // very condition.
        const QByteArray expected =
            "The data folder " + QDir(blocker).filePath(u"Corvane Zizedide Zorodi"_s).toUtf8() +
            " cannot be created or written (Not a directory). Settings, the send journal "
            "and the activity log cannot be saved there until it can.";
        QVERIFY2(err.contains(expected), err.constData());
        // Nothing started: no controller, no start-up lines.
        QCOMPARE(runner.readAllStandardOutput(), QByteArray());
    }

    // Nobody can answer the desktop's question, so the runner warns and sends.
    void missing_dns_records_are_a_warning_not_a_question() {
        if (!have_test_keyring())
            QSKIP("needs the private keyring session of scripts/with-test-session.sh");
        RunnerFolder folder;
        folder.write_settings(1);
        std::vector<zorodi::DnsLine> lines = zorodi::unchecked_dns_lines();
        // Only the entry at index 1 changes, to a missing SPF record; the others stay unchecked,
        // so the warning looked for below names SPF alone.
        lines[1] = zorodi::DnsLine{zorodi::DnsRecordKind::SPF, zorodi::DnsVerdict::Missing, u"no SPF record"_s};
        // The result has to be in the folder before the runner starts, because the warning is
        // expected ahead of the scheduler's own start line.
        folder.store_dns_check(u"example.com"_s, lines);

        auto runner = folder.start();
        QByteArray out;
        // This line appears once the scheduler is running, which shows that the warning did not
        // hold up the start.
        QVERIFY2(wait_for_output(*runner, out, "Keeping this computer awake while the scheduler runs."),
                 out.constData());
        out = terminate(*runner, out);
        QCOMPARE(runner->exitCode(), 0);
        QVERIFY2(out.contains("] WARNING: example.com has no SPF record. Gmail, Yahoo and Outlook may reject or "
                              "spam-folder these messages.\n"),
                 out.constData());
        // indexOf gives -1 for text that is absent, which would pass as "earlier"; the check for
        // the full warning above rules that out.
        QVERIFY(out.indexOf("WARNING: example.com has no SPF record") < out.indexOf("] Scheduler started."));
        QVERIFY(!runner->readAllStandardError().contains("Start anyway?"));
    }

    // Kills the runner between handing over the message and hearing the answer, then checks both
    // halves of the outcome: the journal still holds the attempt as pending, and the next start
    // turns the row into "unknown" instead of sending it a second time.
    void killed_while_the_reply_is_held_back() {
        if (!have_test_keyring())
            QSKIP("needs the private keyring session of scripts/with-test-session.sh");
        QVERIFY(TestCa::shared() && TestCa::shared()->isValid());
        zorodi::KeychainVault vault;
        QVERIFY(vault.available());
        QVERIFY(vault.set(u"a@example.com"_s, u"secret"_s));

        FakeSmtpServer::Script script;
        script.certificate = TestCa::shared()->serverCertificate();
        script.key = TestCa::shared()->serverKey();
        script.actions[Step::Content] = FakeSmtpServer::Action{{}, false}; // never answers the content
        FakeSmtpServer server(script);
        RunnerFolder folder;
        folder.write_settings(server.port());
        const QString message_id = folder.write_queue();

        auto runner = folder.start(true);
        QByteArray out;
        // "Dispatched" says that the send was begun, not that the message arrived, so the server's
        // own record is polled afterwards before the kill.
        QVERIFY2(wait_for_output(*runner, out, "Dispatched 1 send(s) this pass"), out.constData());
        // The whole message has arrived and the server holds back its answer: a crash now is the case where
        // nobody can know whether the message went out.
        QTRY_VERIFY_WITH_TIMEOUT(server.snapshot().data_complete, 15000);
        ::kill(pid_t(runner->processId()), SIGKILL);
        // The first runner must be gone before its journal is read and a second one starts on the
        // same folder.
        QVERIFY(runner->waitForFinished(10000));
        QVERIFY(server.finish().data_complete);
        // Pending must already be on disk here, since SIGKILL leaves the process no chance to
        // write anything. It is the only trace that tells this row from one that was never tried.
        QCOMPARE(send_journal::latest_attempt_state(folder.file(u"send_journal.sqlite3"_s), message_id,
                                                    folder.queue())
                     ->state,
                 std::optional(send_journal::JournalState::Pending));

        // The next start loads the row as unknown and never sends it again.
        auto second = folder.start(true);
        QByteArray again;
        QVERIFY2(wait_for_output(*second, again, "Keeping this computer awake while the scheduler runs."),
                 again.constData());
        QCOMPARE(folder.row_status(), u"unknown"_s);
        // Collecting the output up to the exit makes the check for "Dispatched" cover the whole
        // second run, not just its start.
        again = terminate(*second, again);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(!again.contains("Dispatched"));
        QVERIFY(again.contains("] Scheduler paused."));
    }

    // Covers the opposite gap: the server has accepted the message and the journal says so, but
    // the queue file still calls the row approved. The next start has to believe the journal, or
    // the recipient would get the message twice.
    void killed_before_the_queue_save_of_an_accepted_send() {
        if (!have_test_keyring())
            QSKIP("needs the private keyring session of scripts/with-test-session.sh");
        QVERIFY(TestCa::shared() && TestCa::shared()->isValid());
        zorodi::KeychainVault vault;
        QVERIFY(vault.set(u"a@example.com"_s, u"secret"_s));

        FakeSmtpServer::Script script;
        script.certificate = TestCa::shared()->serverCertificate();
        script.key = TestCa::shared()->serverKey();
        FakeSmtpServer server(script);
        RunnerFolder folder;
        folder.write_settings(server.port());
        const QString message_id = folder.write_queue();
        // A folder in the way of the temporary file: the queue loads, but cannot be replaced.
        QVERIFY(QDir().mkpath(folder.queue() + u".tmp/blocker"_s));

        auto runner = folder.start(true);
        QByteArray out;
        QVERIFY2(wait_for_output(*runner, out,
                                 "CRITICAL: could not save the queue file after recording a successful "
                                 "send to r@x.org"),
                 out.constData());
        QCOMPARE(send_journal::latest_attempt_state(folder.file(u"send_journal.sqlite3"_s), message_id,
                                                    folder.queue())
                     ->state,
                 std::optional(send_journal::JournalState::Accepted));
        ::kill(pid_t(runner->processId()), SIGKILL);
        QVERIFY(runner->waitForFinished(10000));
        // Confirms the disagreement this case is built on: accepted in the journal, approved in
        // the queue. Without it the recovery below would prove nothing.
        QCOMPARE(folder.row_status(), u"approved"_s);

        // The obstacle must go before the second start, which has to save the recovered row as
        // "sent".
        QVERIFY(QDir(folder.queue() + u".tmp"_s).removeRecursively());
        auto second = folder.start(true);
        QByteArray again;
        QVERIFY2(wait_for_output(*second, again, "Keeping this computer awake while the scheduler runs."),
                 again.constData());
        QVERIFY(again.contains(
            "] NOTE: recovered 1 row(s) that the sent ledger confirms were actually delivered"));
        QCOMPARE(folder.row_status(), u"sent"_s);
        again = terminate(*second, again);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(!again.contains("Dispatched"));
    }

    // SIGTERM as soon as the send is out: the runner waits for its result and for the queue file's write
    // of it, which lands before the exit.
    void terminated_with_the_result_still_to_be_written() {
        if (!have_test_keyring())
            QSKIP("needs the private keyring session of scripts/with-test-session.sh");
        QVERIFY(TestCa::shared() && TestCa::shared()->isValid());
        zorodi::KeychainVault vault;
        QVERIFY(vault.set(u"a@example.com"_s, u"secret"_s));

        FakeSmtpServer::Script script;
        script.certificate = TestCa::shared()->serverCertificate();
        script.key = TestCa::shared()->serverKey();
        FakeSmtpServer server(script);
        RunnerFolder folder;
        folder.write_settings(server.port());
        folder.write_queue();

        auto runner = folder.start(true);
        QByteArray out;
        QVERIFY2(wait_for_output(*runner, out, "Dispatched 1 send(s) this pass"), out.constData());
        // The signal may arrive before or after the server's answer; in both cases "Sent to" must
        // be in the output by the exit, and the row is read only after that.
        out = terminate(*runner, out);
        QCOMPARE(runner->exitCode(), 0);
        QVERIFY2(out.contains("] Sent to r@x.org"), out.constData());
        QCOMPARE(folder.row_status(), u"sent"_s);
    }

    // Every delivery rule set, against one scripted server per account: the capped domain sends only its
    // cap, the account outside its window and the one with a typo in its window send nothing, and each
    // accepted send draws its jitter and carries the unsubscribe header.
    void delivery_rules_hold_in_a_real_run() {
        if (!have_test_keyring())
            QSKIP("needs the private keyring session of scripts/with-test-session.sh");
        QVERIFY(TestCa::shared() && TestCa::shared()->isValid());
        FakeSmtpServer::Script script;
        script.certificate = TestCa::shared()->serverCertificate();
        script.key = TestCa::shared()->serverKey();
        const QStringList senders{u"a1@one.example"_s, u"a2@one.example"_s, u"a3@one.example"_s,
                                  u"b@two.example"_s, u"c@three.example"_s};
        // One index ties senders, servers and accounts together: servers[i] listens for
        // senders[i], whose settings are accounts[i]. The pointers keep each server at its address
        // while the vector grows.
        std::vector<std::unique_ptr<FakeSmtpServer>> servers;
        zorodi::KeychainVault vault;
        const QDateTime now = QDateTime::currentDateTime();
        // Gives the clock time in a zone some minutes away from now. With now at 12:00 UTC,
        // Kolkata reads 17:30, so -10 gives "17:20" and 180 gives "20:30". All windows are counted
        // from the same now. Late in the day the end passes midnight: at 23:00 there, the window
        // is 22:50 to 02:00.
        const auto wall = [&now](const char* zone, int minutes_from_now) {
            return now.toTimeZone(QTimeZone(zone)).addSecs(60LL * minutes_from_now).toString(u"HH:mm"_s);
        };
        nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
        for (const QString& sender : senders) {
            QVERIFY(vault.set(sender, u"secret"_s));
            servers.push_back(std::make_unique<FakeSmtpServer>(script));
            auto acct = usable_account(sender, now, int(servers.back()->port()));
            acct["interval_jitter_minutes"] = 30;
            accounts.push_back(acct);
        }
        // The three accounts of one.example are all inside their window on every weekday, so the
        // domain cap alone can hold one of them back.
        for (int i = 0; i < 3; ++i) {
            accounts[i]["send_days"] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
            accounts[i]["send_window_start"] = wall("Asia/Kolkata", -10).toStdString();
            accounts[i]["send_window_end"] = wall("Asia/Kolkata", 180).toStdString();
            accounts[i]["time_zone"] = "Asia/Kolkata";
        }
        // This window opens two hours from now, long after the run is over, so the account stays
        // outside it throughout.
        accounts[3]["send_window_start"] = wall("America/New_York", 120).toStdString();
        accounts[3]["send_window_end"] = wall("America/New_York", 180).toStdString();
        accounts[3]["time_zone"] = "America/New_York";
        // The other accounts use short names such as "mon"; the full word is the entry that cannot
        // be read, and it must silence the account instead of being ignored.
        accounts[4]["send_days"] = {"monday"};
        RunnerFolder folder;
        const nlohmann::ordered_json doc = {{"accounts", accounts},
                                            {"csv_path", folder.queue().toStdString()},
                                            {"mailing_address", "1 Main St, Springfield"},
                                            {"domain_daily_caps", {{"one.example", 2}}}};
        QVERIFY(write_file_bytes(folder.file(u"zizedide_settings.json"_s),
                                 QByteArray::fromStdString(doc.dump(2))));
        std::vector<QueueRow> rows;
        // Six rows for five accounts: an account that sends nothing was held back by its rule, not
        // by a lack of rows.
        for (int i = 0; i < 6; ++i)
            rows.push_back(RunnerFolder::approved_row(u"r%1@x.org"_s.arg(i)));
        zorodi::save_rows(folder.queue(), rows, zorodi::NO_EXTRA_COLUMNS);

        auto runner = folder.start(true);
        QByteArray out;
        // Three accounts are ready but one.example has a cap of 2, so one pass hands out two
        // sends, r0 and r1, and the third account gets none.
        QVERIFY2(wait_for_output(*runner, out, "Dispatched 2 send(s) this pass"), out.constData());
        QVERIFY2(wait_for_output(*runner, out, "Sent to r0@x.org"), out.constData());
        QVERIFY2(wait_for_output(*runner, out, "Sent to r1@x.org"), out.constData());
        out = terminate(*runner, out);
        QCOMPARE(runner->exitCode(), 0);
        QVERIFY(
            out.contains("WARNING: sending account c@three.example will not send -- its send window cannot "
                         "be read (send_days has \"monday\""));
        for (int i = 0; i < 2; ++i) {
            const FakeSmtpServer::Record seen = servers[std::size_t(i)]->finish();
            QVERIFY(seen.data_complete);
            // The line breaks on both sides make this match a complete header line, and the
            // address must be that of the account which sent the message.
            const QByteArray header = QByteArray("\r\nList-Unsubscribe: <mailto:") + senders[i].toUtf8() +
                                      "?subject=unsubscribe>\r\n";
            QVERIFY2(seen.data.contains(header), seen.data.constData());
        }
        // Accounts 2 to 4 must not even open a connection, which is stricter than finding no
        // message on their servers.
        for (std::size_t i = 2; i < servers.size(); ++i)
            QVERIFY2(!servers[i]->snapshot().connected, qPrintable(senders[int(i)]));

        // Read after the exit, so these are the counters that the runner itself saved for its next
        // start.
        const auto saved = nlohmann::ordered_json::parse(
            read_file_bytes(folder.file(u"zizedide_settings.json"_s)).toStdString())["accounts"];
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(saved[i]["sent_today"].get<int>(), i < 2 ? 1 : 0);
            if (i < 2) {
                // The draw lies between 0 and the 30 minutes set above, both ends included. It
                // belongs to an accepted send, so accounts that sent nothing must not have the key
                // at all.
                const int extra = saved[i]["next_send_extra_minutes"].get<int>();
                QVERIFY(extra >= 0 && extra <= 30);
            } else {
                QVERIFY(!saved[i].contains("next_send_extra_minutes"));
            }
        }
        // Saving the settings must leave the unreadable entry as it was written, so the user can
        // still find and correct it.
        QCOMPARE(saved[4]["send_days"], nlohmann::ordered_json({"monday"}));
    }
};

// The guiless main creates a QCoreApplication, so the test itself needs no display while it still
// has the event loop that Qt's waiting helpers use.
QTEST_GUILESS_MAIN(TestHeadlessRunner)
#include "test_headless_runner.moc"
