// Switching, adding and removing campaigns through the controller, against real files and the fake view.
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/commands/campaign_commands.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Action = zorodi::CampaignManagerRequest::Action;

// Lets a HostSystem travel in a QVariant, which addColumn and QFETCH need for the table of host
// systems below. The macro has to stand at global scope, ahead of the code that uses the type that
// way.
Q_DECLARE_METATYPE(zorodi::HostSystem)

namespace {

// Settings with these campaigns (name, path) in order and the one named active.
void write_campaigns(SchedulerFixture& f, const std::vector<std::pair<QString, QString>>& campaigns,
                     const QString& active,
                     const nlohmann::ordered_json& accounts = nlohmann::ordered_json::array()) {
    // The fixture writes a complete settings file first; it is then read back and only the three
    // campaign keys are replaced, so the other settings stay as the fixture made them.
    f.write_settings(accounts);
    nlohmann::ordered_json doc = f.saved_settings();
    // An ordered object keeps the campaigns in the order given, so a test can name a manager row
    // by position: with Main and A, row 1 is A. A name given twice would leave one entry holding
    // the later path.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [name, path] : campaigns)
        map[name.toStdString()] = path.toStdString();
    doc["campaigns"] = map;
    doc["active_campaign"] = active.toStdString();
    // The path is that of the first campaign, whichever one is named active. The list must not be
    // empty, since front() on an empty vector is undefined.
    doc["csv_path"] = campaigns.front().second.toStdString();
    write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2)));
}

// Takes the safe form of the name, not the one shown to the user: "vet_clinics" gives
// contacts_vet_clinics.csv in the folder that new_campaign_folder picks for the machine running
// the test.
QString queue_path(const SchedulerFixture& f, const QString& name) {
    return QDir(zorodi::new_campaign_folder(zorodi::current_host_system(), f.paths))
        .filePath(u"contacts_%1.csv"_s.arg(name));
}

QStringList saved_campaign_names(const SchedulerFixture& f) {
    QStringList names;
    // One local copy serves both begin() and end(). Two calls to saved_settings() would yield
    // iterators that belong to different objects, which can't be compared.
    const nlohmann::ordered_json settings = f.saved_settings();
    for (auto it = settings["campaigns"].begin(); it != settings["campaigns"].end(); ++it)
        names.append(QString::fromStdString(it.key()));
    return names;
}

// Opens the manager and adds name, creating its file in its folder (the question answered No).
FakeCampaignManager& add_new(SchedulerFixture& f, const QString& name) {
    // A second call in the same test goes on with the manager that is already open, so its boxes
    // and rows pile up across calls. Tests therefore look at boxes.back() for the latest one.
    if (f.view.campaign_managers.empty())
        f.app().on_manage_campaigns();
    FakeCampaignManager& manager = *f.view.campaign_managers.back();
    // Both replies are queued before the press, because the dialogs are answered while press()
    // runs and callers check the outcome as soon as it returns.
    manager.prompt_answers.push_back(name);
    manager.answers.push_back(false);
    manager.press(Action::Add);
    return manager;
}

} // namespace

class TestCampaignCommands : public QObject {
    Q_OBJECT

private slots:
    void safe_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("blank") << u"Vet Clinics"_s << u"vet_clinics"_s;
        QTest::newRow("hyphen") << u"vet-clinics"_s << u"vet_clinics"_s;
        // Letters and digits are kept whatever their script and only lowercased; the next row
        // shows the same for a capital omega, which becomes a small one.
        QTest::newRow("accented letters stay") << u"Café Zürich 2"_s << u"café_zürich_2"_s;
        QTest::newRow("other scripts stay") << u"日本語 Ω list"_s << u"日本語_ω_list"_s;
        // The blank, the rocket and the exclamation mark give one underscore each, three in all.
        // The rocket takes two UTF-16 units in a QString, so replacing unit by unit would give
        // four.
        QTest::newRow("a character outside the BMP counts once") << u"Go 🚀!"_s << u"go___"_s;
        QTest::newRow("punctuation and separators") << u"a/b\\c:d.e"_s << u"a_b_c_d_e"_s;
    }
    void safe_name() {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(zorodi::campaign_safe_name(name), safe);
    }

    void add_creates_an_empty_queue_next_to_the_app() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array());
        f.start_app();
        // The blanks around the name are there on purpose: the checks below expect them gone from
        // the stored name, the list and the log, and expect no extra underscores in the file name.
        FakeCampaignManager& manager = add_new(f, u"  Vet Clinics "_s);

        const QString path = queue_path(f, u"vet_clinics"_s);
        // The new file must match, byte for byte, what the queue writer produces for no rows and
        // no extra columns.
        QCOMPARE(read_file_bytes(path), zorodi::queue_file_bytes({}, zorodi::NO_EXTRA_COLUMNS));
        QCOMPARE(f.view.campaigns, (QStringList{u"Default"_s, u"Vet Clinics"_s}));
        // Adding a campaign does not switch to it: view and settings both still name Default.
        QCOMPARE(f.view.active_campaign, u"Default"_s);
        QCOMPARE(f.app().settings().active_campaign(), u"Default"_s);
        QCOMPARE(saved_campaign_names(f), (QStringList{u"Default"_s, u"Vet Clinics"_s}));
        QCOMPARE(manager.rows.last(), u"Vet Clinics  --  %1"_s.arg(path));
        QCOMPARE(f.view.messages().last(), u"Added campaign 'Vet Clinics' (%1)."_s.arg(path));
        // The fake manager records the name prompt as a box too, so box 0 is the prompt and box 1
        // the question about an existing CSV.
        QCOMPARE(manager.boxes.at(0).title, u"New campaign"_s);
        QCOMPARE(manager.boxes.at(0).text, u"Campaign name (e.g. Vet Clinics):"_s);
        // The question names the folder by host system, so the expected text is chosen the same
        // way and the test holds on each platform.
        const bool windows = zorodi::current_host_system() == zorodi::HostSystem::Windows;
        QCOMPARE(
            manager.boxes.at(1).text,
            u"Pick an existing CSV for this campaign?\n\nYes = browse for one. No = create a new empty one "
            u"%1."_s.arg(windows ? u"next to the app"_s : u"in the data folder"_s));
    }

    // A packaged install outside Windows cannot write the program's folder; the data folder is the user's.
    void new_campaign_files_go_where_the_user_can_write_data() {
        QTest::addColumn<zorodi::HostSystem>("system");
        QTest::addColumn<bool>("next_to_app");
        QTest::newRow("Windows") << zorodi::HostSystem::Windows << true;
        QTest::newRow("Linux") << zorodi::HostSystem::Other << false;
        QTest::newRow("macOS") << zorodi::HostSystem::MacOS << false;
    }
    void new_campaign_files_go_where_the_user_can_write() {
        // The system is an argument rather than the current host, so all three rows run on any
        // machine. The folders are plain strings here and need not exist.
        QFETCH(zorodi::HostSystem, system);
        QFETCH(bool, next_to_app);
        zorodi::AppPaths paths;
        paths.app_dir = u"/usr/lib/zorodi"_s;
        paths.data_dir = u"/home/u/.local/share/Corvane Zizedide Zorodi"_s;
        QCOMPARE(zorodi::new_campaign_folder(system, paths), next_to_app ? paths.app_dir : paths.data_dir);
    }

    void second_name_with_the_same_file_uses_it_unchanged() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array());
        f.start_app();
        add_new(f, u"Vet Clinics"_s);
        const QString path = queue_path(f, u"vet_clinics"_s);
        // A saved row makes the file differ from a fresh empty queue. If the second add wrote the
        // file anew, the byte comparison below would show it.
        zorodi::save_rows(path, {f.row(u"kept@x.org"_s)}, zorodi::NO_EXTRA_COLUMNS);
        const QByteArray content = read_file_bytes(path);

        // "Vet Clinics" and "vet-clinics" both reduce to vet_clinics, so they lead to the same
        // file while remaining two separate campaigns.
        add_new(f, u"vet-clinics"_s);

        QCOMPARE(read_file_bytes(path), content);
        QCOMPARE(f.app().settings().campaign_path(u"vet-clinics"_s), std::optional<QString>(path));
        QCOMPARE(f.view.campaigns, (QStringList{u"Default"_s, u"Vet Clinics"_s, u"vet-clinics"_s}));
    }

    void names_are_compared_exactly() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array());
        f.start_app();
        FakeCampaignManager& manager = add_new(f, u"Default"_s);
        QCOMPARE(manager.boxes.back().kind, u"error"_s);
        QCOMPARE(manager.boxes.back().title, u"Already exists"_s);
        QCOMPARE(manager.boxes.back().text, u"A campaign named 'Default' already exists."_s);
        // Still one campaign: the refused name neither replaced the existing entry nor added
        // another.
        QCOMPARE(f.app().settings().campaigns().size(), std::size_t(1));

        // Differs from the existing name only in case, and is accepted as a new campaign.
        add_new(f, u"default"_s);
        QCOMPARE(f.view.campaigns, (QStringList{u"Default"_s, u"default"_s}));
    }

    // "(any)" is the forms' word for no lock: a campaign of that name could never be told from it.
    void any_is_not_a_campaign_name_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("as the forms show it") << u"(any)"_s;
        // Unlike the check for an existing name, this one ignores case, and it looks at the name
        // after the outer blanks are trimmed.
        QTest::newRow("in capitals, with blanks") << u" (ANY) "_s;
    }
    void any_is_not_a_campaign_name() {
        QFETCH(QString, name);
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array());
        f.start_app();
        FakeCampaignManager& manager = add_new(f, name);
        QCOMPARE(manager.boxes.back().kind, u"error"_s);
        QCOMPARE(manager.boxes.back().title, u"Name not allowed"_s);
        QCOMPARE(
            manager.boxes.back().text,
            u"\"(any)\" is what the account forms show for an account that works with whichever campaign "
            u"is active, so it can't be a campaign's name. Choose another name."_s);
        QCOMPARE(f.app().settings().campaigns().size(), std::size_t(1));
        QCOMPARE(f.view.campaigns, QStringList{u"Default"_s});
        // Both brackets would become underscores, so "(any)" would have led to
        // contacts__any__.csv. Its absence shows that the name is refused before a file is
        // created.
        QVERIFY(!QFileInfo::exists(queue_path(f, u"_any_"_s)));
    }

    // A campaign stored as "(any)" (a hand-edited settings file) is never offered as a lock.
    void forms_offer_no_campaign_named_any() {
        SchedulerFixture f;
        // The name goes straight into the settings file, because adding it through the manager is
        // refused.
        write_campaigns(f, {{u"Default"_s, f.paths.default_csv}, {u"(any)"_s, f.dir.filePath(u"x.csv"_s)}},
                        u"Default"_s, nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
        f.start_app();
        // Editing needs a selected account, so the only one is picked before both forms are
        // opened.
        f.view.selected_account = 0;
        f.app().on_add_account();
        f.app().on_edit_account();
        QCOMPARE(f.view.add_account_requests.at(0).campaign_names, QStringList{u"Default"_s});
        QCOMPARE(f.view.edit_account_requests.at(0).campaign_names, QStringList{u"Default"_s});
    }

    void add_picking_an_existing_file() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array());
        f.start_app();
        // The manager is opened directly here because add_new always answers No to the question
        // about an existing file.
        f.app().on_manage_campaigns();
        FakeCampaignManager& manager = *f.view.campaign_managers.back();
        // Yes, then the chooser cancelled: nothing added.
        manager.prompt_answers = {u"Picked"_s, u"Picked"_s};
        // Two presses follow, and each uses up one name and one Yes. No file answer is queued for
        // the first press, which the fake takes as a cancelled chooser.
        manager.answers = {true, true};
        manager.press(Action::Add);
        QCOMPARE(f.app().settings().campaigns().size(), std::size_t(1));
        QCOMPARE(manager.file_requests.at(0).filter, u"CSV files (*.csv)"_s);
        QCOMPARE(manager.file_requests.at(0).mode, zorodi::FileChooserRequest::Mode::OpenExisting);

        // The chosen file is not read now, so it need not even exist yet.
        const QString chosen = f.dir.filePath(u"elsewhere/list.csv"_s);
        manager.file_answers = {chosen};
        manager.press(Action::Add);
        QCOMPARE(f.app().settings().campaign_path(u"Picked"_s), std::optional<QString>(chosen));
        QVERIFY(!QFileInfo::exists(chosen));
    }

    void add_where_the_new_file_cannot_be_written_adds_nothing() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array());
        f.start_app();
        // A folder where the file's ".tmp" would go keeps it from being written, also for root.
        QVERIFY(QDir().mkpath(queue_path(f, u"vet_clinics"_s) + u".tmp"_s));
        // Taken before the attempt, so that the comparison at the end shows the settings file was
        // left exactly as it was, not merely that it has the same campaigns.
        const QByteArray settings = read_file_bytes(f.paths.settings_file);

        FakeCampaignManager& manager = add_new(f, u"Vet Clinics"_s);

        QCOMPARE(manager.boxes.back().kind, u"error"_s);
        QCOMPARE(manager.boxes.back().title, u"Couldn't create file"_s);
        QVERIFY2(manager.boxes.back().text.contains(u"No campaign was added"_s),
                 qPrintable(manager.boxes.back().text));
        // The message has to name the folder that could not be written to, so the user knows where
        // to look.
        QVERIFY(manager.boxes.back().text.contains(
            zorodi::new_campaign_folder(zorodi::current_host_system(), f.paths)));
        QCOMPARE(f.app().settings().campaigns().size(), std::size_t(1));
        QCOMPARE(f.view.campaigns, QStringList{u"Default"_s});
        QCOMPARE(read_file_bytes(f.paths.settings_file), settings);
        QCOMPARE(f.view.count_starting(u"Added campaign"_s), 0);
    }

    void remove_refusals_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("active");
        // The key is the position of the campaign's row in the manager, counted from 0.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        const QString active_text =
            u"Can't remove the currently active campaign -- switch to a different one first."_s;
        QTest::newRow("the active one") << QStringList{u"A"_s, u"B"_s} << u"B"_s << 1 << active_text;
        QTest::newRow("the only one, also active: the active message first")
            << QStringList{u"A"_s} << u"A"_s << 0 << active_text;
        // The active name "Gone" matches no stored campaign. That is how the only campaign can be
        // one that is not active, so that the second refusal is reached instead of the first.
        QTest::newRow("the only one")
            << QStringList{u"A"_s} << u"Gone"_s << 0 << u"At least one campaign must exist."_s;
    }
    void remove_refusals() {
        QFETCH(QStringList, names);
        QFETCH(QString, active);
        QFETCH(int, key);
        QFETCH(QString, text);
        SchedulerFixture f;
        std::vector<std::pair<QString, QString>> campaigns;
        for (const QString& name : names)
            campaigns.emplace_back(name, f.dir.filePath(name + u".csv"_s));
        write_campaigns(f, campaigns, active);
        f.start_app();
        f.app().on_manage_campaigns();
        FakeCampaignManager& manager = *f.view.campaign_managers.back();
        // A Yes is waiting in case the removal asks for confirmation, so a campaign that survives
        // was refused and not merely kept by a No.
        manager.answers = {true};
        manager.press(Action::Remove, {key});
        QCOMPARE(manager.boxes.back().kind, u"error"_s);
        QCOMPARE(manager.boxes.back().title, u"Can't remove"_s);
        QCOMPARE(manager.boxes.back().text, text);
        QCOMPARE(saved_campaign_names(f), names);
    }

    void remove_asks_and_keeps_the_file_and_the_locks() {
        SchedulerFixture f;
        auto locked = f.account(u"locked@example.com"_s);
        // The lock is stored in the account as the campaign's name, so it can outlive the campaign
        // it points to.
        locked["campaign"] = "A";
        write_campaigns(f, {{u"Main"_s, f.paths.default_csv}, {u"A"_s, f.dir.filePath(u"a.csv"_s)}},
                        u"Main"_s, nlohmann::ordered_json::array({locked}));
        write_file_bytes(f.dir.filePath(u"a.csv"_s), "name,email\n");
        // The active campaign gets a row to send. Without one, an empty list of sent mail at the
        // end would say nothing about the lock.
        f.write_queue({f.row(u"r@x.org"_s)});
        f.start_app();
        f.app().on_manage_campaigns();
        FakeCampaignManager& manager = *f.view.campaign_managers.back();

        // Nothing selected: nothing happens.
        manager.press(Action::Remove, {});
        QVERIFY(manager.boxes.empty());

        // The same row is tried with No and then with Yes, so the only difference between keeping
        // and removing is the answer.
        manager.answers = {false};
        manager.press(Action::Remove, {1});
        QCOMPARE(manager.boxes.back().title, u"Remove campaign"_s);
        QCOMPARE(manager.boxes.back().text,
                 u"Remove campaign 'A'? Its CSV file is NOT deleted -- only the app's pointer to it."_s);
        QCOMPARE(saved_campaign_names(f), (QStringList{u"Main"_s, u"A"_s}));

        manager.answers = {true};
        manager.press(Action::Remove, {1});
        QCOMPARE(saved_campaign_names(f), QStringList{u"Main"_s});
        QCOMPARE(f.view.campaigns, QStringList{u"Main"_s});
        // The manager is still open, and its own list must lose the row as well as the main
        // window's.
        QCOMPARE(manager.rows, QStringList{u"Main  --  %1"_s.arg(f.paths.default_csv)});
        QCOMPARE(f.view.messages().last(), u"Removed campaign 'A'."_s);
        QVERIFY(QFileInfo::exists(f.dir.filePath(u"a.csv"_s)));

        // The account keeps its lock and sends nothing for the active campaign.
        QCOMPARE(f.saved_settings()["accounts"][0]["campaign"], "A");
        f.app().on_start();
        // The start itself went through, so nothing being sent is not the result of a refused
        // start.
        QVERIFY(f.app().is_running());
        QVERIFY(f.stub.sent.empty());
    }

    void switch_recreates_a_deleted_file_and_loads_it() {
        SchedulerFixture f;
        // Only the settings know this path; the file itself is never written by the test, which
        // stands for one that was deleted.
        const QString b = f.dir.filePath(u"b.csv"_s);
        write_campaigns(f, {{u"Default"_s, f.paths.default_csv}, {u"B"_s, b}}, u"Default"_s);
        // Two rows in the first campaign make the load visible: the count has to go from 2 to 0
        // after the switch.
        f.write_queue({f.row(u"r@x.org"_s), f.row(u"s@x.org"_s)});
        f.start_app();
        QCOMPARE(f.app().row_count(), std::size_t(2));
        const int account_redraws = f.view.account_redraws;

        f.app().on_campaign_selected(u"B"_s);

        QCOMPARE(read_file_bytes(b), zorodi::queue_file_bytes({}, zorodi::NO_EXTRA_COLUMNS));
        QCOMPARE(f.app().row_count(), std::size_t(0));
        QCOMPARE(f.app().active_csv_path(), b);
        QCOMPARE(f.app().settings().active_campaign(), u"B"_s);
        QCOMPARE(QString::fromStdString(f.saved_settings()["active_campaign"].get<std::string>()), u"B"_s);
        QCOMPARE(f.view.active_campaign, u"B"_s);
        // Asks for at least one more redraw rather than an exact number, so extra redraws do not
        // break the test.
        QVERIFY(f.view.account_redraws > account_redraws);
        QCOMPARE(f.view.messages().last(), u"Switched to campaign 'B' (%1)."_s.arg(b));
    }

    void switch_while_running_is_refused() {
        SchedulerFixture f;
        const QString b = f.dir.filePath(u"b.csv"_s);
        write_campaigns(f, {{u"Default"_s, f.paths.default_csv}, {u"B"_s, b}}, u"Default"_s,
                        nlohmann::ordered_json::array({f.account(u"a@example.com"_s)}));
        f.start_app();
        f.app().on_start();
        f.view.active_campaign = u"B"_s; // the selector shows the pick

        f.app().on_campaign_selected(u"B"_s);

        QCOMPARE(f.view.boxes.back().title, u"Pause first"_s);
        QCOMPARE(f.view.boxes.back().text,
                 u"Pause the scheduler (and wait for any in-progress send(s) to finish) "
                 u"before switching campaigns."_s);
        // The selector already showed B, so the refusal has to put it back to Default and not just
        // leave the settings alone.
        QCOMPARE(f.view.active_campaign, u"Default"_s);
        QCOMPARE(f.app().settings().active_campaign(), u"Default"_s);
        // A switch that goes ahead creates a missing file, as the test above shows. Here none
        // appears, so the refusal comes before any work on the target.
        QVERIFY(!QFileInfo::exists(b));
    }

    // Also when the campaign picked shares the active file: its failed load must not pass for a switch.
    void failed_switch_changes_nothing_data() {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("empty_queue");
        QTest::newRow("own file") << false << false;
        // With a shared file, the path is the same before and after, so it can't tell a failed
        // switch from a good one. The two shared rows also vary the queue, since an empty one
        // looks the same as a load that yielded nothing.
        QTest::newRow("the active file, empty before") << true << true;
        QTest::newRow("the active file, with rows before") << true << false;
    }

    void failed_switch_changes_nothing() {
        QFETCH(bool, shared);
        QFETCH(bool, empty_queue);
        SchedulerFixture f;
        const QString b = shared ? f.paths.default_csv : f.dir.filePath(u"b.csv"_s);
        write_campaigns(f, {{u"Default"_s, f.paths.default_csv}, {u"B"_s, b}}, u"Default"_s);
        f.write_queue(empty_queue ? std::vector<QueueRow>{} : std::vector<QueueRow>{f.row(u"r@x.org"_s)});
        // A separate file can be spoiled before the start, because only the active one is loaded
        // then. The shared file must be spoiled after the start, or the app would meet the bad
        // bytes on its first load. The bytes FF FE are not valid UTF-8.
        if (!shared)
            write_file_bytes(b, "name,email\n\xff\xfe,bad\n");
        f.start_app();
        if (shared)
            write_file_bytes(b, "name,email\n\xff\xfe,bad\n");
        const QByteArray settings = read_file_bytes(f.paths.settings_file);
        // Mimics the selector having moved to B already. Without this, the later check for Default
        // would pass even if nothing had been put back.
        f.view.active_campaign = u"B"_s;

        // The pick runs inside guarded, so the checks that follow see the state left once both the
        // handler and its error handling are done.
        zorodi::guarded([&] { f.app().on_campaign_selected(u"B"_s); });

        QCOMPARE(f.view.boxes.back().kind, u"error"_s);
        QCOMPARE(f.app().settings().active_campaign(), u"Default"_s);
        QCOMPARE(f.view.active_campaign, u"Default"_s);
        QCOMPARE(f.app().active_csv_path(), f.paths.default_csv);
        // The rows in memory are those from before the attempt: none for the empty queue, one
        // otherwise, even when the file they came from is now unreadable.
        QCOMPARE(f.app().row_count(), std::size_t(empty_queue ? 0 : 1));
        QCOMPARE(read_file_bytes(f.paths.settings_file), settings);
        QCOMPARE(f.view.count_starting(u"Switched to campaign"_s), 0);
    }

    void switch_to_a_name_without_a_file_path_does_nothing() {
        SchedulerFixture f;
        // A null QString is saved as an empty string, so "Empty" is a known campaign with no path,
        // while "Nowhere" is not in the settings at all.
        write_campaigns(f, {{u"Default"_s, f.paths.default_csv}, {u"Empty"_s, QString()}}, u"Default"_s);
        f.start_app();
        // Counted after the start, so lines logged while starting do not matter. An equal count at
        // the end shows that both picks were ignored without a word.
        const int lines = int(f.view.log_lines.size());
        f.app().on_campaign_selected(u"Empty"_s);
        f.app().on_campaign_selected(u"Nowhere"_s);
        QCOMPARE(f.app().settings().active_campaign(), u"Default"_s);
        QCOMPARE(f.view.active_campaign, u"Default"_s);
        QCOMPARE(int(f.view.log_lines.size()), lines);
    }
};

// Runs with a QCoreApplication and no GUI, so no display is needed; the fake view takes the place
// of the windows.
QTEST_GUILESS_MAIN(TestCampaignCommands)
#include "test_campaign_commands.moc"
