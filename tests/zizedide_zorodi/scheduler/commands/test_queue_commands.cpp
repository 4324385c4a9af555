// The queue commands against the fake view and the real store: loading, reloading and creating a queue file,
// and adding, editing and removing single messages, with sends that start while a question or window is
// open and writes that fail.
#include "tests/support/scheduler_fixture.h"

#include "send_journal/send_journal.h"
#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/scheduler/commands/chooser_folder.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;
using zorodi::ZizedideApp;

namespace {

// The three commands that can put another queue in place of the current one. Having them as values
// lets one data table run the same guard test on each.
enum class Command { LoadCsv, Reload, CreateSample };

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a command is added.
void run(ZizedideApp& app, Command command) {
    switch (command) {
    case Command::LoadCsv:
        app.on_load_csv();
        break;
    case Command::Reload:
        app.on_reload_csv();
        break;
    case Command::CreateSample:
        app.on_create_sample_csv();
        break;
    }
}

// A folder where a file must go makes every write of that file fail, whoever runs the test.
void block(const QString& path) {
    // A plain file at that path would stop mkpath, so it goes first. The inner "blocker" folder
    // keeps the outer one from being empty, so it cannot be removed or replaced as an empty folder
    // could. The callers pass the target's name with ".tmp" added, because that is the name a save
    // writes to first.
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path + u"/blocker"_s));
}

// Has to delete recursively, since block() leaves a folder inside the folder. After this the same
// write can succeed, which the tests use to show that a failed attempt left nothing behind.
void unblock(const QString& path) {
    QVERIFY(QDir(path).removeRecursively());
}

// Gives the text of the first question box with this title, or a null string when there was none,
// so a question that was never asked shows up as a failed compare.
QString question_text(const FakeView& view, const QString& title) {
    for (const FakeView::Box& box : view.boxes) {
        if (box.kind == u"question"_s && box.title == title)
            return box.text;
    }
    return {};
}

// One usable account and these rows; the controller started, the scheduler stopped.
ZizedideApp& start_with(SchedulerFixture& f, const std::vector<QueueRow>& rows) {
    // Both files are written before start_app, since the controller reads them when it starts. The
    // returned reference is to the fixture's own controller and is good only as long as the
    // fixture lives.
    f.write_settings(nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
    f.write_queue(rows);
    return f.start_app();
}

QueueRow row_named(SchedulerFixture& f, const QString& name, const QString& email,
                   const QString& status = u"approved"_s) {
    QueueRow row = f.row(email, status);
    row.name = name;
    return row;
}

// The sample file in full. Records end in CRLF, while the line breaks inside the quoted body are
// bare LF, and quotes in the body are doubled as CSV requires. After "draft" come three empty
// cells: date_sent, preferred_account and message_id. The empty id is what the load later fills
// in.
const QString SAMPLE_BYTES =
    u"name,email,subject,body,status,date_sent,preferred_account,message_id\r\n"
    u"Jane Example,jane.example@example.com,\"Quick question, {{first_name}}\",\"Hi {{first_name}},\n\n"
    u"This is an example row -- edit the subject/body above, or add more rows for your real contacts, then "
    u"set status to \"\"approved\"\" (or use \"\"Approve draft rows...\"\" in the app) once you're ready to "
    u"send.\n\nBest,\nYour Name\",draft,,,\r\n"_s;

} // namespace

// The class has no members and no init(): each test builds its own SchedulerFixture, so no test
// depends on what another left behind or on their order.
class TestQueueCommands : public QObject {
    Q_OBJECT

private slots:
    // Each command is tried in two states, running and paused with a send still out, and must give
    // the same text in both. The texts differ only in their ending, which names the action
    // refused.
    void guards_say_pause_first_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("text");
        const QString switching =
            u"Pause the scheduler (and wait for any in-progress send(s) to finish) before "
            u"switching CSV files."_s;
        const QString reloading =
            u"Pause the scheduler (and wait for any in-progress send(s) to finish) before "
            u"reloading the CSV."_s;
        const QString creating =
            u"Pause the scheduler (and wait for any in-progress send(s) to finish) before "
            u"creating/loading a new CSV."_s;
        QTest::newRow("load, running") << Command::LoadCsv << true << switching;
        QTest::newRow("load, paused with a send out") << Command::LoadCsv << false << switching;
        QTest::newRow("reload, running") << Command::Reload << true << reloading;
        QTest::newRow("reload, paused with a send out") << Command::Reload << false << reloading;
        QTest::newRow("sample, running") << Command::CreateSample << true << creating;
        QTest::newRow("sample, paused with a send out") << Command::CreateSample << false << creating;
    }

    void guards_say_pause_first() {
        QFETCH(Command, command);
        QFETCH(bool, running);
        QFETCH(QString, text);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s), f.row(u"s@x.org"_s)});
        app.on_start();
        // Two rows are approved but one send is out. The stub never answers it in this test, so
        // after on_pause below the scheduler is stopped while that send is still in progress,
        // which is the second state of the table.
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        if (!running)
            app.on_pause();
        const qsizetype lines = f.view.log_lines.size();
        // A file is ready for the chooser, so if the guard let the command through, the command
        // would go on and be caught by the checks below.
        f.view.file_answers = {f.dir.filePath(u"other.csv"_s)};

        run(app, command);

        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].kind, u"info"_s);
        QCOMPARE(f.view.boxes[0].title, u"Pause first"_s);
        QCOMPARE(f.view.boxes[0].text, text);
        // Refused before a chooser opens: the user is not made to pick a file first and turned
        // away afterwards. Nothing is logged either.
        QVERIFY(f.view.requests.empty());
        QCOMPARE(f.view.log_lines.size(), lines);
        QCOMPARE(app.row_count(), std::size_t(2));
    }

    // The scheduler may be started while the chooser or a question is open: the load is refused then.
    void guard_holds_after_the_chooser_and_the_question_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("during_question");
        QTest::newRow("load, chooser") << Command::LoadCsv << false;
        // The sample command passes its chooser and writes the file before it asks whether to load
        // it, so the start during that question comes at the latest point where the load can still
        // be refused.
        QTest::newRow("sample, load question") << Command::CreateSample << true;
    }

    void guard_holds_after_the_chooser_and_the_question() {
        QFETCH(Command, command);
        QFETCH(bool, during_question);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QString other = f.dir.filePath(u"other.csv"_s);
        zorodi::save_rows(other, {f.row(u"o1@x.org"_s), f.row(u"o2@x.org"_s)}, zorodi::NO_EXTRA_COLUMNS);
        // For the sample the chosen file must not exist, or the question about overwriting would
        // come first and use up the single answer. For the plain load it must exist, with two
        // rows, so that a wrong load would show in the row count.
        if (command == Command::CreateSample)
            QVERIFY(QFile::remove(other));
        f.view.file_answers = {other};
        f.view.answers = {true};
        // The hook runs inside the open chooser or question, so on_start happens in the middle of
        // the command. The check made when the command began is out of date by the time the user
        // has answered.
        std::function<void()> start = [&app] { app.on_start(); };
        (during_question ? f.view.while_question_open : f.view.while_dialog_open) = start;

        run(app, command);

        QVERIFY(app.is_running());
        QCOMPARE(f.view.boxes.back().title, u"Pause first"_s);
        // The old queue is still in force: its path, and one row where the other file has two.
        QCOMPARE(app.active_csv_path(), f.paths.default_csv);
        QCOMPARE(app.row_count(), std::size_t(1));
        QCOMPARE(f.view.count_starting(u"Loaded "_s), 1); // the start-up line only
    }

    // The journal's accepted send, then the invalid address, then the summary: the lines in that order,
    // the file written back, and the path in force everywhere.
    void load_logs_note_flagging_and_summary_in_order() {
        SchedulerFixture f;
        nlohmann::ordered_json settings_accounts =
            nlohmann::ordered_json::array({f.account(u"a@example.com"_s)});
        f.write_settings(settings_accounts);
        // The fixture's settings are read back, given two campaigns and written again before the
        // controller starts. A already points to the file to be loaded, B to the default file, and
        // B is active, so the test can tell whose path the load changes.
        nlohmann::ordered_json doc = f.saved_settings();
        doc["campaigns"] = {{"A", f.dir.filePath(u"a.csv"_s).toStdString()},
                            {"B", f.paths.default_csv.toStdString()}};
        doc["active_campaign"] = "B";
        write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2)));
        f.write_queue({f.row(u"r@x.org"_s)});
        ZizedideApp& app = f.start_app();

        const QString path = f.dir.filePath(u"a.csv"_s);
        // Four rows, one for each outcome: Dee is approved but already delivered, Two has two
        // addresses in one cell, Dra has a bad address but is a draft, and Fin is in order. After
        // the load they are sent, error, draft and approved, which gives the summary's "4 rows, 1
        // approved and pending, 1 awaiting review".
        QueueRow delivered = row_named(f, u"Dee"_s, u"dee@x.org"_s);
        QueueRow two = row_named(f, u"Two"_s, u"one@x.org, two@x.org"_s);
        QueueRow draft = row_named(f, u"Dra"_s, u"not an address"_s, u"draft"_s);
        QueueRow fine = row_named(f, u"Fin"_s, u"fin@x.org"_s);
        zorodi::save_rows(path, {delivered, two, draft, fine}, zorodi::NO_EXTRA_COLUMNS);
        // The journal entry carries Dee's message id and this file's path. The row itself still
        // says approved, as it would if the program had stopped between the delivery and the save.
        const auto attempt =
            send_journal::begin_attempt(f.paths.send_journal_file, delivered.message_id, path,
                                        u"a@example.com"_s, u"dee@x.org"_s, u"s"_s, u"b"_s);
        QVERIFY(attempt);
        QVERIFY(send_journal::complete_attempt(f.paths.send_journal_file, *attempt,
                                               send_journal::JournalState::Accepted, u"250 ok"_s));
        f.view.file_answers = {path};
        // Empties what the fake view was told at start-up, so the values compared below can only
        // come from this load.
        f.view.campaigns.clear();
        f.view.csv_path.clear();
        // The log already has start-up lines; counting them here lets the compare below take in
        // exactly the lines of this load, in their order.
        const qsizetype before = f.view.messages().size();

        app.on_load_csv();

        QCOMPARE(f.view.file_requests.size(), std::size_t(1));
        const zorodi::FileChooserRequest& chooser = f.view.file_requests[0];
        QCOMPARE(chooser.mode, zorodi::FileChooserRequest::Mode::OpenExisting);
        QCOMPARE(chooser.filter, u"CSV files (*.csv)"_s);
        QVERIFY(!chooser.start_folder.isEmpty());
        const QStringList lines = f.view.messages().mid(before);
        const QStringList expected{
            u"NOTE: recovered 1 row(s) in %1 that the sent ledger confirms were actually delivered but were "
            u"still "
            u"marked something other than 'sent' (likely an interrupted save) -- corrected on load so they "
            u"won't be sent again."_s.arg(path),
            u"Flagged 1 row(s) with an invalid/multi-recipient email cell as 'error' -- fix the address and "
            u"re-approve."_s,
            u"Loaded 4 rows from %1 (1 approved and pending, 1 awaiting review). This is now the contact "
            u"file "
            u"for campaign 'B'."_s.arg(path),
        };
        // Compares the complete list, so an extra line, a missing one or a changed order fails.
        // The note about the recovered row has to precede the count, because the summary counts
        // the rows after both corrections.
        QCOMPARE(lines, expected);
        QVERIFY(f.view.boxes.empty());
        QCOMPARE(app.active_csv_path(), path);
        QCOMPARE(app.row_count(), std::size_t(4));
        QCOMPARE(app.row(0).status, u"sent"_s);
        QCOMPARE(app.row(1).status, u"error"_s);
        QCOMPARE(app.row(2).status, u"draft"_s); // only approved rows are examined
        QCOMPARE(f.view.csv_path, path);
        QCOMPARE(f.view.campaigns, (QStringList{u"A"_s, u"B"_s}));
        QCOMPARE(f.view.active_campaign, u"B"_s);
        QCOMPARE(f.view.queue_rows.size(), std::size_t(4));
        // The second path leads into a folder that does not exist, so no journal can correct the
        // rows during this read. The statuses are those really written to the file.
        const auto on_disk = zorodi::load_rows(path, f.dir.filePath(u"none/none.sqlite3"_s)).rows;
        QCOMPARE(on_disk[0].status, u"sent"_s);
        QCOMPARE(on_disk[1].status, u"error"_s);
        const nlohmann::ordered_json saved = f.saved_settings();
        QCOMPARE(QString::fromStdString(saved["csv_path"].get<std::string>()), path);
        // The load gave the active campaign B the new path. A keeps the path it had, so both now
        // name the same file, and the accounts survive the rewriting of the settings.
        QCOMPARE(QString::fromStdString(saved["campaigns"]["B"].get<std::string>()), path);
        QCOMPARE(QString::fromStdString(saved["campaigns"]["A"].get<std::string>()), path);
        QCOMPARE(saved["accounts"].size(), std::size_t(1));
    }

    // The "missing" row has no content, which the test takes as "do not create the file"; its
    // message is also compared in full, with the path added. The other rows are files that exist
    // but cannot be used, and for these the start of the text is enough.
    void load_failures_leave_the_queue_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text_start");
        QTest::newRow("missing") << QByteArray() << u"Not found"_s << u"CSV file not found:\n"_s;
        // The bytes ff and fe cannot occur in UTF-8, so the file is refused as a whole and not
        // loaded with replacement characters.
        QTest::newRow("not UTF-8") << QByteArray("name,email\n\xff\xfe,x\n") << u"Couldn't read file"_s
                                   << u"Couldn't load that CSV:\n"_s;
        QTest::newRow("semicolons") << QByteArray("name;email\nAnn;a@x.org\n") << u"Couldn't read file"_s
                                    << u"Couldn't load that CSV:\nThis file uses semicolons between columns. "
                                       u"Save it from your spreadsheet as \"CSV UTF-8 (comma delimited)\" and "
                                       u"load it again."_s;
        QTest::newRow("no email column") << QByteArray("Name,Mail\nAnn,a@x.org\n") << u"Couldn't read file"_s
                                         << u"Couldn't load that CSV:\nThis file has no \"email\" column"_s;
    }

    void load_failures_leave_the_queue() {
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(QString, text_start);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QString path = f.dir.filePath(u"other.csv"_s);
        if (!content.isEmpty())
            write_file_bytes(path, content);
        // Kept as bytes, so the compare at the end notices any rewriting of the settings, even one
        // that leaves the values the same.
        const QByteArray settings = read_file_bytes(f.paths.settings_file);

        // Calls the loading step directly, without the chooser, so the one box counted below is
        // the load's own error.
        app._load_csv_from_path(path);

        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].kind, u"error"_s);
        QCOMPARE(f.view.boxes[0].title, title);
        QVERIFY2(f.view.boxes[0].text.startsWith(text_start), qPrintable(f.view.boxes[0].text));
        if (content.isEmpty())
            QCOMPARE(f.view.boxes[0].text, text_start + path);
        QCOMPARE(app.active_csv_path(), f.paths.default_csv);
        QCOMPARE(app.row_count(), std::size_t(1));
        QCOMPARE(read_file_bytes(f.paths.settings_file), settings);
    }

    // A write that fails during a load switches nothing: the old queue stays in force in memory, in the
    // path box and in the settings.
    void failed_write_during_a_load_switches_nothing_data() {
        // Chooses which of the load's two writes fails: the new queue file, written back because a
        // row was flagged, or the settings, which record the new path.
        QTest::addColumn<bool>("settings_write");
        QTest::newRow("flagged rows") << false;
        QTest::newRow("settings") << true;
    }

    void failed_write_during_a_load_switches_nothing() {
        QFETCH(bool, settings_write);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QString path = f.dir.filePath(u"other.csv"_s);
        // The cell with two addresses is there to be flagged. Without it the load would have no
        // correction to write back, and the first case would not fail.
        zorodi::save_rows(path, {f.row(u"a@x.org, b@x.org"_s), f.row(u"c@x.org"_s)},
                          zorodi::NO_EXTRA_COLUMNS);
        const QByteArray settings = read_file_bytes(f.paths.settings_file);
        // The temporary name beside the target is blocked, not the target, so the file can still
        // be read while a save of it fails.
        block((settings_write ? f.paths.settings_file : path) + u".tmp"_s);
        const QString box_before = f.view.csv_path;

        app._load_csv_from_path(path);

        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, u"Something went wrong"_s);
        QCOMPARE(f.view.count_starting(u"ERROR: an unexpected problem occurred:"_s), 1);
        // Neither the flagging nor the summary is logged, since the log would otherwise report a
        // switch that did not happen.
        QCOMPARE(f.view.count_starting(u"Loaded 2 rows"_s), 0);
        QCOMPARE(f.view.count_starting(u"Flagged "_s), 0);
        QCOMPARE(app.active_csv_path(), f.paths.default_csv);
        QCOMPARE(app.row_count(), std::size_t(1));
        QCOMPARE(app.row(0).email, u"r@x.org"_s);
        QCOMPARE(f.view.csv_path, box_before);
        // The settings in memory are checked as well as the file. If they had kept the new path,
        // the next save of any setting would write it to disk after all.
        QCOMPARE(app.settings().csv_path(), f.paths.default_csv);
        // An unknown campaign gives an empty string here, which fails the compare instead of
        // reading an empty optional.
        QCOMPARE(app.settings().campaign_path(u"Default"_s).value_or(QString()), f.paths.default_csv);
        QCOMPARE(read_file_bytes(f.paths.settings_file), settings);

        // Once the write goes through, the same load switches everything.
        unblock((settings_write ? f.paths.settings_file : path) + u".tmp"_s);
        // The second attempt runs on the same controller, so it also shows that the failed one
        // left no state that stands in the way.
        app._load_csv_from_path(path);
        QCOMPARE(app.active_csv_path(), path);
        QCOMPARE(app.settings().csv_path(), path);
        QCOMPARE(f.view.csv_path, path);
    }

    // Outside Windows the first chooser opens in the documents folder, the next where the last choice was.
    void choosers_start_where_the_last_choice_was_made() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        QVERIFY(QDir(f.dir.path()).mkpath(u"picked"_s));
        // The first answer names a file that is not there, in a folder that is; the second is a
        // cancelled chooser. The first load fails with "Not found", yet its folder must be
        // remembered, since the choice itself was made.
        f.view.file_answers = {f.dir.filePath(u"picked/gone.csv"_s), std::nullopt};

        app.on_load_csv();
        app.on_create_sample_csv();

        QCOMPARE(f.view.file_requests.size(), std::size_t(2));
        // A documents folder that does not exist would be proposed as a file name: the home folder then.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The expected folder is worked out with the same function, given an empty last choice, so
        // the check fits whichever system the test runs on.
        QCOMPARE(f.view.file_requests[0].start_folder,
                 zorodi::chooser_start_folder(zorodi::current_host_system(), f.paths.app_dir,
                                              QFileInfo(documents).isDir() ? documents : QDir::homePath(),
                                              QString()));
        // Compared as QDir, so that the two are taken as folders and not as plain text. Windows is
        // left out here because the rule above is for the other systems.
        if (zorodi::current_host_system() != zorodi::HostSystem::Windows)
            QCOMPARE(QDir(f.view.file_requests[1].start_folder), QDir(f.dir.filePath(u"picked"_s)));
        QCOMPARE(f.view.boxes.back().title, u"Not found"_s);
    }

    // A row wider than its header is named by its line, and keeps its cells in the file.
    void load_names_the_lines_of_rows_wider_than_the_header() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QString path = f.dir.filePath(u"wide.csv"_s);
        QVERIFY(write_file_bytes(path, "name,email,subject,body,status\r\n"
                                       "B,b@x.org,Hi,Fine,approved\r\n"
                                       "A,a@x.org,Hi,Hello, how are you today?,approved\r\n"));
        QVERIFY(app._load_csv_from_path(path));
        // The wide row becomes a draft, so a message cut off at the comma is not sent before
        // someone has looked at it.
        QCOMPARE(app.row(1).status, u"draft"_s);
        const QStringList note = f.view.messages_starting(u"NOTE: 1 row(s) in "_s);
        QCOMPARE(note.size(), 1);
        QVERIFY2(note[0].contains(u"(line 3)"_s), qPrintable(note[0]));
        // The text after the comma must still be in the file, or loading it would have destroyed
        // what the user wrote.
        QVERIFY(read_file_bytes(path).contains(", how are you today?,approved\r\n"));
    }

    void reload_reads_the_file_again() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        // Changes the file behind the controller's back, as a spreadsheet would. The second row
        // holds two addresses, so Reload must examine the rows as a first load does.
        f.write_queue({f.row(u"r@x.org"_s), f.row(u"a@x.org, b@x.org"_s)});

        app.on_reload_csv();

        QCOMPARE(app.row_count(), std::size_t(2));
        QCOMPARE(app.row(1).status, u"error"_s);
        QCOMPARE(f.saved_queue()[1].status, u"error"_s);
        const QStringList m = f.view.messages();
        // The line before the last is the flagging and the last is the summary. Ten characters
        // take in the space after the 1, so a count such as 10 or 12 would not match.
        QCOMPARE(m.mid(m.size() - 2, 1).first().left(10), u"Flagged 1 "_s);
        QVERIFY(
            m.last().startsWith(u"Loaded 2 rows from %1 (1 approved and pending, 0 awaiting review)."_s.arg(
                f.paths.default_csv)));
    }

    // A spreadsheet's "CSV (Comma delimited)" export is in the Windows code page: Reload cannot read it, and
    // from then on nothing may write the rows still in memory over the user's file, nor send from them.
    void failed_reload_of_the_active_file_writes_nothing() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s), f.row(u"s@x.org"_s, u"draft"_s)});
        const QByteArray users_file = "name,email,subject,body,status\r\n"
                                      "Ren\xe9,r@x.org,Caf\xe9,\x93Hello\x94,approved\r\n"
                                      "New,n@x.org,Hi,There,approved\r\n";
        QVERIFY(write_file_bytes(f.paths.default_csv, users_file));

        app.on_reload_csv();
        QCOMPARE(f.view.boxes.back().title, u"Couldn't read file"_s);
        // This stored error is the state that blocks the queue until a load succeeds; the
        // attention line and the refusals below go with it.
        QVERIFY(!app.queue_load_error().isEmpty());
        QVERIFY2(f.view.attention_line.contains(u"click \"Reload\""_s), qPrintable(f.view.attention_line));
        QCOMPARE(f.view.count_starting(u"WARNING: The queue file "_s), 1);

        f.view.boxes.clear();
        app.on_start();
        // A start is refused, because the rows in memory may no longer be what the user wants
        // sent.
        QVERIFY(!app.is_running());
        QVERIFY(f.stub.sent.empty());
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, u"Queue file problem"_s);
        QVERIFY(f.view.boxes[0].text.contains(f.paths.default_csv));
        app.on_open_add_message();
        // From here on the test tries the ways in which the queue is normally written: adding a
        // message, removing a row, approving drafts and saving after a send. Adding reports false,
        // so the form knows that its message was not taken.
        QVERIFY(!f.view.add_message_forms.back().on_add({u"A"_s, u"a@x.org"_s, u"S"_s, u"B"_s, {}}));
        f.view.answers = {true, true};
        f.view.selected_queue = {0};
        app.on_remove_queue_row();
        app.on_approve_drafts();
        // The save made after a send is refused too, and says so in its result, which the caller
        // must not ignore.
        QVERIFY(!app._save_rows_or_pause(u"recording a successful send to r@x.org"_s));
        // Byte for byte the user's file after all those attempts, and the two old rows are still
        // in memory: nothing was removed there either.
        QCOMPARE(read_file_bytes(f.paths.default_csv), users_file);
        QCOMPARE(app.row_count(), std::size_t(2));

        // Saved again as UTF-8, the file loads, and the queue is the file's once more.
        QVERIFY(write_file_bytes(f.paths.default_csv, "name,email,subject,body,status\r\n"
                                                      "Ren\xc3\xa9,r@x.org,Hi,Hello,approved\r\n"));
        app.on_reload_csv();
        QVERIFY(app.queue_load_error().isEmpty());
        QVERIFY(!f.view.attention_line.contains(u"Reload"_s));
        // One row, as in the repaired file: the reload replaced the two old rows and did not merge
        // with them.
        QCOMPARE(app.row_count(), std::size_t(1));
        app.on_start();
        QVERIFY(app.is_running());
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
    }

    // Loading another file that cannot be read changes nothing about the active one, which stays writable.
    void failed_load_of_another_file_keeps_the_active_queue_writable() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QString other = f.dir.filePath(u"other.csv"_s);
        QVERIFY(write_file_bytes(other, "name,email\r\nRen\xe9,r@x.org\r\n"));
        QVERIFY(!app._load_csv_from_path(other));
        // The load error concerns the active file alone. If it were also set for a file that was
        // merely tried, one wrong pick in the chooser would block a healthy queue.
        QVERIFY(app.queue_load_error().isEmpty());
        app.on_open_add_message();
        // Adding a message writes the active file, so its success, and the two rows on disk, show
        // that the queue was not blocked.
        QVERIFY(f.view.add_message_forms.back().on_add({u"A"_s, u"a@x.org"_s, u"S"_s, u"B"_s, {}}));
        QCOMPARE(f.saved_queue().size(), std::size_t(2));
    }

    // The same steps with both answers to "Load it now?": no leaves the file as created, yes makes
    // it the queue and so changes the file.
    void sample_file_content_data() {
        QTest::addColumn<bool>("load_it");
        QTest::newRow("kept for editing") << false;
        QTest::newRow("loaded now") << true;
    }

    void sample_file_content() {
        QFETCH(bool, load_it);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QString path = f.dir.filePath(u"sample.csv"_s);
        f.view.file_answers = {path};
        f.view.answers = {load_it};

        app.on_create_sample_csv();

        const zorodi::FileChooserRequest& chooser = f.view.file_requests.at(0);
        QCOMPARE(chooser.mode, zorodi::FileChooserRequest::Mode::Save);
        QCOMPARE(chooser.title, u"Save sample CSV as"_s);
        QCOMPARE(chooser.filter, u"CSV files (*.csv)"_s);
        // A name and a suffix are proposed because this chooser saves; the chooser of the load
        // command asks for an existing file.
        QCOMPARE(chooser.proposed_name, u"contacts.csv"_s);
        QCOMPARE(chooser.default_suffix, u"csv"_s);
        QVERIFY(f.view.messages().contains(u"Created sample CSV at %1."_s.arg(path)));
        QCOMPARE(
            question_text(f.view, u"Sample CSV created"_s),
            u"Created a sample CSV at:\n%1\n\nLoad it now? (You can edit it in Excel/Google Sheets first if "
            u"you'd rather -- then load it with \"Browse / Load CSV\".)"_s.arg(path));
        if (!load_it) {
            // Only the file that was not loaded is compared with the full sample: a load gives the
            // row an id and writes the file back, so its bytes no longer match.
            QCOMPARE(QString::fromUtf8(read_file_bytes(path)), SAMPLE_BYTES);
            QCOMPARE(app.active_csv_path(), f.paths.default_csv);
            // The advice holds: "Browse / Load CSV" with the sample makes it the queue.
            f.view.file_answers = {path};
            // The second command takes the same path from the chooser, as a user would who edited
            // the sample first.
            app.on_load_csv();
            QCOMPARE(app.active_csv_path(), path);
            QCOMPARE(app.row(0).name, u"Jane Example"_s);
            return;
        }
        QCOMPARE(app.active_csv_path(), path);
        QCOMPARE(app.row_count(), std::size_t(1));
        // The example row stays a draft after loading, so a start cannot send to the made-up
        // address.
        QCOMPARE(app.row(0).status, u"draft"_s);
        QCOMPARE(app.row(0).name, u"Jane Example"_s);
        // The sample's id cell is empty, so these 32 characters were made during the load.
        QCOMPARE(app.row(0).message_id.size(), qsizetype(32));
        // Written back with its new identifier.
        const auto on_disk = zorodi::load_rows(path, f.dir.filePath(u"none/none.sqlite3"_s)).rows;
        QCOMPARE(on_disk.size(), std::size_t(1));
        QCOMPARE(on_disk[0].message_id, app.row(0).message_id);
        QVERIFY(f.view.messages().last().startsWith(
            u"Loaded 1 rows from %1 (0 approved and pending, 1 awaiting review)."_s.arg(path)));
    }

    void sample_over_an_existing_file_asks_first_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void sample_over_an_existing_file_asks_first() {
        QFETCH(bool, overwrite);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QString path = f.dir.filePath(u"mine.csv"_s);
        write_file_bytes(path, "name,email\nMe,me@x.org\n");
        f.view.file_answers = {path};
        // The first answer is for the overwriting. The second declines to load the new file, which
        // would rewrite it and spoil the compare with the sample's bytes; after a first no it is
        // not needed.
        f.view.answers = {overwrite, false};

        app.on_create_sample_csv();

        QCOMPARE(question_text(f.view, u"File already exists"_s),
                 u"mine.csv already exists -- overwrite it with a fresh sample (this will erase anything "
                 u"currently in it)?"_s);
        // After a no the file keeps every byte the user had in it, and the log does not claim that
        // a sample was created.
        QCOMPARE(QString::fromUtf8(read_file_bytes(path)),
                 overwrite ? SAMPLE_BYTES : u"name,email\nMe,me@x.org\n"_s);
        QCOMPARE(f.view.count_starting(u"Created sample CSV at"_s), overwrite ? 1 : 0);
    }

    void sample_that_cannot_be_written() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QString path = f.dir.filePath(u"sample.csv"_s);
        // Blocks the temporary name, so the chosen path itself stays free and the last check can
        // show that nothing was left there.
        block(path + u".tmp"_s);
        f.view.file_answers = {path};

        app.on_create_sample_csv();

        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, u"Couldn't create file"_s);
        QVERIFY(f.view.boxes[0].text.startsWith(u"Couldn't create that file:\n"_s));
        // The box must say more than its opening words: the reason given by the failed write has
        // to follow them.
        QVERIFY(f.view.boxes[0].text.size() > u"Couldn't create that file:\n"_s.size());
        QCOMPARE(f.view.count_starting(u"Created sample CSV"_s), 0);
        QVERIFY(!QFile::exists(path));
    }

    // Spaces, tabs and line breaks alone count as empty, and the box lists all the empty fields at
    // once, so the user need not find them one by one. The name is not among the required ones.
    // The last row is filled in but refused for its two addresses, which are quoted with the outer
    // spaces removed.
    void add_refuses_incomplete_or_invalid_input_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString required = u"Email, subject, and body are required.\n\nStill empty: "_s;
        QTest::newRow("no address") << u"  "_s << u"Hi"_s << u"Body"_s << u"Missing info"_s
                                    << required + u"email."_s;
        QTest::newRow("no subject") << u"a@x.org"_s << u" "_s << u"Body"_s << u"Missing info"_s
                                    << required + u"subject."_s;
        QTest::newRow("blank body") << u"a@x.org"_s << u"Hi"_s << u" \n \n\t"_s << u"Missing info"_s
                                    << required + u"body."_s;
        QTest::newRow("only a name") << QString() << QString() << QString() << u"Missing info"_s
                                     << required + u"email, subject, body."_s;
        QTest::newRow("two addresses")
            << u" a@x.org, b@x.org "_s << u"Hi"_s << u"Body"_s << u"Invalid recipient"_s
            << u"'a@x.org, b@x.org' doesn't look like a single valid email address (no lists, groups, or "
               u"multiple addresses in one row)."_s;
    }

    void add_refuses_incomplete_or_invalid_input() {
        QFETCH(QString, email);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, title);
        QFETCH(QString, text);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QByteArray file = read_file_bytes(f.paths.default_csv);
        app.on_open_add_message();
        QCOMPARE(f.view.add_message_forms.size(), std::size_t(1));

        // Calls the form's own callback, as pressing its button would. The result false means that
        // nothing was queued; the name "Ann" is given in each case and does not help.
        const bool added = f.view.add_message_forms[0].on_add({u"Ann"_s, email, subject, body, QString()});

        QVERIFY(!added);
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].kind, u"error"_s);
        QCOMPARE(f.view.boxes[0].title, title);
        QCOMPARE(f.view.boxes[0].text, text);
        QCOMPARE(app.row_count(), std::size_t(1));
        // A refusal happens before anything is written, so the file must be the same to the byte.
        QCOMPARE(read_file_bytes(f.paths.default_csv), file);
    }

    // Added while another row's send is out: that row's record stays the one in flight, and its result lands
    // on it.
    void add_while_a_send_is_out() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        app.on_start();
        QCOMPARE(rows_in_flight(app), std::size_t(1));
        // The address of the record, not a copy: the send in progress is tied to this very record.
        // A container that moved its rows when growing would leave that send pointing at nothing.
        const QueueRow* in_flight = &app.row(0);
        app.on_open_add_message();

        // Typed with a display name and capitals. The row keeps the bare address in lower case,
        // while the log line repeats what the user typed and adds the name.
        const bool added = f.view.add_message_forms[0].on_add(
            {u"Ann"_s, u"Ann Example <Ann@Example.ORG>"_s, u"Hello"_s, u"Body text"_s, u"a@example.com"_s});

        QVERIFY(added);
        QCOMPARE(app.row_count(), std::size_t(2));
        QCOMPARE(&app.row(0), in_flight);
        QVERIFY(app.is_row_in_flight(app.row(0)));
        const QueueRow& row = app.row(1);
        QCOMPARE(row.email, u"ann@example.org"_s);
        // A message added by hand is approved at once and has its id from the start; it does not
        // pass through draft.
        QCOMPARE(row.status, u"approved"_s);
        QCOMPARE(row.preferred_account, u"a@example.com"_s);
        QCOMPARE(row.message_id.size(), qsizetype(32));
        QCOMPARE(f.view.messages().last(),
                 u"Added queued message for Ann Example <Ann@Example.ORG> (Ann)."_s);
        QCOMPARE(f.view.queue_rows.size(), std::size_t(2));
        QCOMPARE(f.saved_queue().size(), std::size_t(2));
        QCOMPARE(f.saved_queue()[1].email, u"ann@example.org"_s);

        // The answer to the first send arrives after the queue has grown. It must mark row 0 as
        // sent and leave the new row approved.
        f.stub.deliver(0, smtp_zorodi::SendStatus::Accepted, u"250 ok"_s);
        QCOMPARE(app.row(0).status, u"sent"_s);
        QCOMPARE(app.row(1).status, u"approved"_s);
    }

    // The new row goes out again when the file cannot take it, so that pressing the button once more
    // cannot queue the message twice.
    void failed_write_after_adding_takes_the_row_out() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        app.on_open_add_message();
        const zorodi::NewMessageValues values{u"Ann"_s, u"ann@x.org"_s, u"Hello"_s, u"Body"_s, QString()};
        // The blocking comes after the form is opened, so that the only write to fail is the one
        // made for the new row.
        block(f.paths.default_csv + u".tmp"_s);

        QVERIFY(!f.view.add_message_forms[0].on_add(values));

        // The row is gone from memory and from the table shown, so a later save for some other
        // reason cannot bring it into the file.
        QCOMPARE(app.row_count(), std::size_t(1));
        QCOMPARE(f.view.queue_rows.size(), std::size_t(1));
        QCOMPARE(f.view.boxes.back().title, u"Something went wrong"_s);
        QCOMPARE(f.view.count_starting(u"Added queued message"_s), 0);

        unblock(f.paths.default_csv + u".tmp"_s);
        // The same values again, with the write possible: two rows in all. Had the first attempt
        // left its row behind, there would be three.
        QVERIFY(f.view.add_message_forms[0].on_add(values));
        QCOMPARE(app.row_count(), std::size_t(2));
        QCOMPARE(f.saved_queue().size(), std::size_t(2));
    }

    void edit_and_remove_need_a_selection_data() {
        QTest::addColumn<bool>("remove");
        QTest::newRow("edit") << false;
        QTest::newRow("remove") << true;
    }

    void edit_and_remove_need_a_selection() {
        QFETCH(bool, remove);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        // Nothing is selected in the fake view, so both commands must stop at the selection check,
        // with a hint and without opening a window or asking a question.
        remove ? app.on_remove_queue_row() : app.on_edit_queue_row();
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].kind, u"info"_s);
        QCOMPARE(f.view.boxes[0].title, u"Select a row"_s);
        QCOMPARE(f.view.boxes[0].text, u"Select a row in the queue table first."_s);
        QVERIFY(f.view.requests.empty());
    }

    void edit_saves_subject_body_and_sender() {
        SchedulerFixture f;
        // The row is already sent and has no name. Its subject, text and account can still be
        // edited, and the window's title falls back on the address.
        QueueRow sent = row_named(f, QString(), u"r@x.org"_s, u"sent"_s);
        sent.date_sent = u"2026-01-02 10:30"_s;
        ZizedideApp& app = start_with(f, {f.row(u"q@x.org"_s), sent});
        // An index of -1 means that no row was hit. It has to be dropped before it is used to
        // reach into the queue.
        app._on_queue_row_double_click(-1); // the heading or empty space
        QVERIFY(f.view.message_requests.empty());

        app._on_queue_row_double_click(1);

        QCOMPARE(f.view.message_requests.size(), std::size_t(1));
        const zorodi::MessageWindowRequest& request = f.view.message_requests[0];
        QCOMPARE(request.title, u"Message -- r@x.org"_s);
        QCOMPARE(request.row, sent);
        FakeToolWindow& window = *f.view.message_windows[0];
        // Spaces and line breaks around all three values are trimmed: "  New subject " is stored
        // as "New subject", and the body loses its first and last line breaks.
        request.on_save(window, {u"  New subject "_s, u"\n New body \n"_s, u" a@example.com "_s});
        // The window closes only after the change is taken; a refused save leaves it open, as the
        // next tests show.
        QVERIFY(!window.is_open());
        QVERIFY(window.boxes.empty());
        QCOMPARE(app.row(1).subject, u"New subject"_s);
        QCOMPARE(app.row(1).body, u"New body"_s);
        QCOMPARE(app.row(1).preferred_account, u"a@example.com"_s);
        QCOMPARE(app.row(1).status, u"sent"_s); // shown, not changed
        QCOMPARE(app.row(1).date_sent, sent.date_sent);
        // The edit is saved to the file at once, not at some later write of the queue.
        QCOMPARE(f.saved_queue()[1].subject, u"New subject"_s);
        QCOMPARE(f.view.messages().last(), u"Edited queued message for r@x.org."_s);
    }

    // The second case is made of spaces and line breaks, which look like content but leave nothing
    // once trimmed.
    void edit_refuses_an_empty_subject_or_body_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::newRow("subject") << u"  "_s << u"Body"_s;
        QTest::newRow("body") << u"Subject"_s << u" \n\n "_s;
    }

    void edit_refuses_an_empty_subject_or_body() {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QueueRow before = app.row(0);
        f.view.selected_queue = {0};
        app.on_edit_queue_row();
        FakeToolWindow& window = *f.view.message_windows.at(0);

        f.view.message_requests[0].on_save(window, {subject, body, QString()});

        // The window stays open, and the box belongs to it and not to the main view, so the user
        // can correct the text where it was typed.
        QVERIFY(window.is_open());
        QCOMPARE(window.boxes.size(), std::size_t(1));
        QCOMPARE(window.boxes[0].title, u"Missing info"_s);
        QCOMPARE(window.boxes[0].text, u"Subject and body can't be empty."_s);
        // The whole row is compared, so the other field, which was valid, must not have been taken
        // over by itself.
        QCOMPARE(app.row(0), before);
    }

    void edit_of_a_row_that_starts_sending_is_not_applied() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s)});
        const QueueRow before = app.row(0);
        f.view.selected_queue = {0};
        app.on_edit_queue_row();
        // Between opening the window and saving, the row goes from waiting to being sent. The
        // check made at opening is then no longer enough, so the save has to check once more.
        app.on_start(); // the window lets the event loop run: the pass picks the row
        QCOMPARE(rows_in_flight(app), std::size_t(1));
        FakeToolWindow& window = *f.view.message_windows.at(0);

        f.view.message_requests[0].on_save(window, {u"Changed"_s, u"Changed"_s, QString()});

        QCOMPARE(window.boxes.size(), std::size_t(1));
        QCOMPARE(window.boxes[0].kind, u"info"_s);
        QCOMPARE(window.boxes[0].title, u"Send in progress"_s);
        QCOMPARE(window.boxes[0].text,
                 u"This message started sending while this dialog was open -- your changes "
                 u"were NOT applied. Wait for the send to finish, then edit it again."_s);
        // Unlike a save with missing text, this one closes the window: the message is already on
        // its way with the old text, and the box tells the user to open it again later.
        QVERIFY(!window.is_open());
        QCOMPARE(app.row(0), before);
        QCOMPARE(f.view.count_starting(u"Edited queued message"_s), 0);

        // Opening it while its send is out is refused at once.
        app.on_edit_queue_row();
        // Still the one window from before: the second request ended in a box in the main view,
        // and no new window was made.
        QCOMPARE(f.view.message_windows.size(), std::size_t(1));
        QCOMPARE(f.view.boxes.back().text,
                 u"This message is currently being sent -- wait a few seconds for it to "
                 u"finish before editing it."_s);
    }

    // Removed, or the queue reloaded, while the window stayed open: nothing is saved or logged, and the
    // window stays so its text can be copied.
    void saving_a_message_whose_row_is_gone_data() {
        // Two ways to lose the row behind an open window. Removing takes it out of the queue,
        // while reloading puts a new record with the same address in its place.
        QTest::addColumn<bool>("reload");
        QTest::newRow("removed") << false;
        QTest::newRow("reloaded") << true;
    }

    void saving_a_message_whose_row_is_gone() {
        QFETCH(bool, reload);
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s), f.row(u"s@x.org"_s)});
        f.view.selected_queue = {0};
        app.on_edit_queue_row();
        if (reload) {
            app.on_reload_csv();
        } else {
            f.view.answers = {true};
            app.on_remove_queue_row();
        }
        QCOMPARE(app.row_count(), std::size_t(reload ? 2 : 1));
        // Taken after the removal or the reload, both of which may write the file, so the later
        // compare covers the attempted save alone.
        const QByteArray file = read_file_bytes(f.paths.default_csv);
        FakeToolWindow& window = *f.view.message_windows.at(0);

        f.view.message_requests[0].on_save(window, {u"Changed"_s, u"Changed"_s, QString()});

        QVERIFY(window.is_open());
        QCOMPARE(window.boxes.size(), std::size_t(1));
        QCOMPARE(window.boxes[0].text,
                 u"This message is no longer in the active queue, so the change was not saved."_s);
        QCOMPARE(f.view.count_starting(u"Edited queued message"_s), 0);
        QCOMPARE(read_file_bytes(f.paths.default_csv), file);
        for (std::size_t i = 0; i < app.row_count(); ++i)
            QVERIFY(app.row(i).subject != u"Changed"_s);
    }

    void remove_after_confirmation_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void remove_after_confirmation() {
        QFETCH(bool, yes);
        SchedulerFixture f;
        // A row that is already sent can be removed like any other. The question says what removal
        // does not do: the address is not suppressed, so it can be added and written to again.
        QueueRow sent = f.row(u"r@x.org"_s, u"sent"_s);
        ZizedideApp& app = start_with(f, {f.row(u"q@x.org"_s), sent});
        f.view.selected_queue = {1};
        f.view.answers = {yes};

        app.on_remove_queue_row();

        QCOMPARE(
            question_text(f.view, u"Remove row"_s),
            u"Remove this queued message to r@x.org?\n\nThis only removes it from the queue -- it does NOT "
            u"add them to the suppression list, so they could still be sent to again if re-added later."_s);
        // Memory, file and table are checked together: after a yes all three have one row, after a
        // no all three keep two and nothing is logged.
        QCOMPARE(app.row_count(), std::size_t(yes ? 1 : 2));
        QCOMPARE(f.saved_queue().size(), std::size_t(yes ? 1 : 2));
        QCOMPARE(f.view.queue_rows.size(), std::size_t(yes ? 1 : 2));
        QCOMPARE(f.view.count_starting(u"Removed queued row for r@x.org from the queue."_s), yes ? 1 : 0);
        // The row that was not selected is still first, so the removal took the right one.
        QCOMPARE(app.row(0).email, u"q@x.org"_s);
    }

    // The scheduler picks the row while the question is open: nothing removed. Another row is removed while
    // a send is out: the in-flight record stays the same one.
    void remove_and_a_send_that_starts_meanwhile() {
        SchedulerFixture f;
        ZizedideApp& app = start_with(f, {f.row(u"r@x.org"_s), f.row(u"s@x.org"_s)});
        f.view.selected_queue = {0};
        f.view.answers = {true};
        // Starting inside the question makes row 0 go out between the click and the answer. The
        // yes that follows must be judged against the state at that moment, so the row stays.
        f.view.while_question_open = [&app] { app.on_start(); };

        app.on_remove_queue_row();

        QCOMPARE(app.row_count(), std::size_t(2));
        QCOMPARE(f.view.boxes.back().title, u"Send in progress"_s);
        QCOMPARE(f.view.boxes.back().text,
                 u"This message started sending while this dialog was open -- wait for "
                 u"it to finish before removing it."_s);
        QCOMPARE(f.view.count_starting(u"Removed queued row"_s), 0);

        // Now in flight: refused before asking.
        const std::size_t questions = f.view.boxes.size();
        app.on_remove_queue_row();
        // Exactly one box more, the refusal: with the send already out no question is asked, since
        // its answer could not be carried out.
        QCOMPARE(f.view.boxes.size(), questions + 1);
        QCOMPARE(f.view.boxes.back().text,
                 u"This message is currently being sent -- wait a few seconds for it to "
                 u"finish before removing it."_s);

        // Here too it is the record's address that counts. Removing the row behind it must not
        // move the one whose send is out, or the result would have no record to land on.
        const QueueRow* in_flight = &app.row(0);
        f.view.selected_queue = {1};
        f.view.answers = {true};
        app.on_remove_queue_row();
        QCOMPARE(app.row_count(), std::size_t(1));
        QCOMPARE(&app.row(0), in_flight);
        // The result arrives after the removal and is written to the remaining row on disk. So the
        // send was neither lost nor credited to the removed message.
        f.stub.deliver(0, smtp_zorodi::SendStatus::Accepted, u"250 ok"_s);
        QCOMPARE(f.saved_queue().size(), std::size_t(1));
        QCOMPARE(f.saved_queue()[0].status, u"sent"_s);
    }
};

// No GUI is needed, because the windows, choosers and questions in these tests are all the fake
// view's.
QTEST_GUILESS_MAIN(TestQueueCommands)
#include "test_queue_commands.moc"
