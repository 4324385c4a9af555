/*
 * Switches the scheduler between campaigns, each a name paired in the settings with the path of a
 * contact CSV, and adds or removes such pairs through a manager window. A switch is refused while
 * a run is busy, waits for pending queue and settings writes, then sets the active name and loads
 * the file, taking the name back if the load fails. The manager's questions are answered by
 * callbacks, so what was true when a question was asked is checked again before anything is
 * changed. Adding and removing change the settings in memory, save them at once, and restore the
 * old campaigns value if the save throws.
 */
#include "zizedide_zorodi/scheduler/commands/campaign_commands.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/commands/chooser_folder.h"
#include "zizedide_zorodi/scheduler/commands/queue_commands.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/queue_saves.h"
#include "zizedide_zorodi/scheduler/engine/settings_saves.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/scheduler/view/shared_texts.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <optional>

namespace zorodi {

namespace {

// The pause between two looks at the settings writer while a campaign switch waits for it.
constexpr int SETTINGS_RECHECK_MS = 50;

// The campaigns value as it is now, to put back when a change of it cannot be saved.
struct CampaignsSnapshot {
    // Copies the value out of the document, so later changes leave the snapshot alone. A missing
    // key leaves value_ empty, which restore() takes to mean that there was none.
    explicit CampaignsSnapshot(Settings& settings) : settings_(settings) {
        const auto& doc = settings.document();
        if (auto it = doc.find(settings_key::CAMPAIGNS); it != doc.end())
            value_ = *it;
    }
    // Changes the settings in memory only. A key that did not exist before is erased rather than
    // set to null, so a document without campaigns is again one without them.
    void restore() {
        auto& doc = settings_.document();
        if (value_)
            doc[settings_key::CAMPAIGNS] = *value_;
        else
            doc.erase(settings_key::CAMPAIGNS);
    }

private:
    // A reference, so the settings must outlive the snapshot; both users create it and drop it
    // within one call.
    Settings& settings_;
    std::optional<nlohmann::ordered_json> value_;
};

} // namespace

// Shared by the callbacks of one manager window, which keep it alive from one question to the
// next.
struct CampaignCommands::Manager {
    // Weak on purpose: the window owns the callback that owns this object, and a strong pointer
    // back would close a circle that is never freed.
    std::weak_ptr<CampaignManagerWindow> window;
    QStringList names; // as listed, so a key names what the person saw
    // The window while it is open, or null.
    std::shared_ptr<CampaignManagerWindow> open_window() const {
        // The strong pointer keeps the window from being destroyed while the caller works with it.
        // A window that still exists but has been closed counts as none.
        std::shared_ptr<CampaignManagerWindow> w = window.lock();
        return w && w->is_open() ? w : nullptr;
    }
};

QString new_campaign_folder(HostSystem system, const AppPaths& paths) {
    return system == HostSystem::Windows ? paths.app_dir : paths.data_dir;
}

// Goes by whole Unicode code points, not by the 16-bit units of QString, so a letter stored as two
// units is tested and copied as one. Nothing is merged or trimmed: "Vet Clinics" gives
// "vet_clinics", and "A & B" gives "a___b".
QString campaign_safe_name(const QString& name) {
    QString safe;
    for (const char32_t c : name.toLower().toUcs4()) {
        if (QChar::isLetter(c) || QChar::isDigit(c))
            safe.append(QString::fromUcs4(&c, 1));
        else
            safe.append(u'_');
    }
    return safe;
}

// An account without an address is left out even when it is enabled and serves the campaign, since
// the address is all the caller gets to know it by. The list is built anew on each call, so a
// switch or an edited account shows in the next one.
QStringList CampaignCommands::eligible_accounts() const {
    const QString campaign = c_.state.settings.active_campaign();
    QStringList eligible;
    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        if (acct->enabled() && account_in_campaign(*acct, campaign) && !acct->email().isEmpty())
            eligible.append(acct->email());
    }
    return eligible;
}

// Takes everything from the settings, so a call after a refused or failed switch sets the selector
// back to the campaign that is still active.
void CampaignCommands::show_campaigns() const {
    QStringList names;
    for (const auto& campaign : c_.state.settings.campaigns())
        names.append(campaign.first);
    c_.view.set_campaigns(names, c_.state.settings.active_campaign());
    c_.view.set_csv_path(c_.state.settings.csv_path());
}

// Only a SaveError turns into a message and false; other exceptions go on to the caller. The
// consequence text ends the message and tells what did not happen because of the failure. The
// message is shown by the manager window when over is given, otherwise by the application's view.
bool CampaignCommands::create_queue_file(const QString& path, const QString& name, const QString& consequence,
                                         CampaignManagerWindow* over) const {
    try {
        save_rows(path, {}, NO_EXTRA_COLUMNS);
        return true;
    } catch (const SaveError& e) {
        const QString title = QStringLiteral("Couldn't create file");
        const QString text =
            QStringLiteral("Couldn't create the contact file for campaign '%1':\n%2\n\n%3\n\n%4")
                .arg(name, path, QString::fromUtf8(e.what()), consequence);
        if (over)
            over->show_error(title, text);
        else
            c_.view.show_error(title, text);
        return false;
    }
}

// Starts again from the top after each wait, so the busy check, both idle checks and the path
// lookup hold at the moment the file is loaded. Apart from the two waits, each early way out calls
// show_campaigns(), because the selector may already show the name that was picked.
void CampaignCommands::on_campaign_selected(const QString& name) {
    ControllerState& s = c_.state;
    if (s.run.busy()) {
        c_.view.show_info(
            QString::fromUtf8(texts::PAUSE_FIRST),
            QStringLiteral("Pause the scheduler (and wait for any in-progress send(s) to finish) "
                           "before switching campaigns."));
        show_campaigns();
        return;
    }
    // The other file is read and the settings rewritten only once this file's last writes are done.
    if (!queue_.saves().idle()) {
        // The name is captured by value, as the caller's reference may be gone when the callback
        // runs.
        queue_.saves().when_idle([this, name] { on_campaign_selected(name); });
        return;
    }
    if (!settings_saves_.idle()) {
        // The settings writer tells no one when it is done, so look again shortly; asking the idle queue's
        // saves would answer at once, and the switch would go round without end.
        c_.timers.start(SETTINGS_RECHECK_MS, [this, alive = c_.alive(), name] {
            // The timer can fire after the controller has gone, so the guard is asked before this
            // is used.
            if (alive)
                on_campaign_selected(name);
        });
        return;
    }
    // An unknown name has no path at all; a stored but empty path is treated the same way, as
    // there is no file to load.
    const std::optional<QString> stored = s.settings.campaign_path(name);
    if (!stored || stored->isEmpty()) {
        show_campaigns();
        return;
    }
    const QString path = *stored;
    // A campaign whose file has disappeared gets a new, empty one, so that the load has something
    // to read. Creation is tried only when nothing exists at the path, so an existing list is not
    // overwritten.
    if (!QFileInfo::exists(path) &&
        !create_queue_file(path, name, QStringLiteral("The campaign was not switched."), nullptr)) {
        show_campaigns();
        return;
    }

    // The load names the active campaign in the settings it saves and in its line, so the name is set
    // first; it is put back unless the file really became the active queue, so that the settings never
    // name one campaign while the rows of another stay loaded.
    const QString previous = s.settings.active_campaign();
    s.settings.set_active_campaign(name);
    bool loaded = false;
    try {
        loaded = queue_.load_csv_from_path(path);
    } catch (...) {
        // The exception may come before or after the new file became the active queue. Going from
        // a.csv to b.csv, an active path of a.csv means the old rows are still loaded and the old
        // name returns; b.csv means the new name is already right and stays.
        if (s.queue.active_path() != path)
            s.settings.set_active_campaign(previous);
        show_campaigns();
        throw;
    }
    // The load's own answer: the same file may be shared by both campaigns, so neither its path nor its
    // rows can tell a failed load from a good one.
    if (!loaded) {
        s.settings.set_active_campaign(previous);
        show_campaigns();
        return;
    }
    show_campaigns();
    // Which accounts are eligible depends on the active campaign, so the table is redrawn once the
    // new name is final.
    c_.shown.refresh_accounts_table();
    c_.log.log(QStringLiteral("Switched to campaign '%1' (%2).").arg(name, path));
}

// Fills names and rows in the same loop, so row i of the window is names[i]; remove_campaign()
// relies on that. If the window has closed, names is still refilled and only the display is
// skipped.
void CampaignCommands::reload_list(Manager& manager) const {
    manager.names.clear();
    std::vector<TableCells> rows;
    for (const auto& [name, path] : c_.state.settings.campaigns()) {
        manager.names.append(name);
        rows.push_back(TableCells{QStringLiteral("%1  --  %2").arg(name, path)});
    }
    if (std::shared_ptr<CampaignManagerWindow> window = manager.open_window())
        window->set_rows(rows);
}

void CampaignCommands::on_manage_campaigns() {
    auto manager = std::make_shared<Manager>();
    const AliveGuard alive = c_.alive();
    CampaignManagerRequest request;
    // The window keeps the request, and with it the manager; the manager only looks at the window.
    request.on_action = [this, alive, manager](CampaignManagerWindow&, CampaignManagerRequest::Action action,
                                               const QList<int>& keys) {
        if (!alive)
            return;
        // Adding ignores the selection. The other action, removal, needs at least one selected row
        // and uses only the first.
        if (action == CampaignManagerRequest::Action::Add)
            add_campaign(manager);
        else if (!keys.isEmpty())
            remove_campaign(manager, keys.first());
    };
    std::shared_ptr<CampaignManagerWindow> window = c_.view.open_campaign_manager(std::move(request));
    if (!window)
        return;
    // The window can exist only after its request, so the manager learns of it here. An action
    // before this point would find no open window and do nothing.
    manager->window = window;
    reload_list(*manager);
}

// Asks up to three questions, each from the answer to the one before: the name, whether to use an
// existing file, and which one. The settings are not touched before add_with_path(), so giving up
// at any question adds no campaign.
void CampaignCommands::add_campaign(const std::shared_ptr<Manager>& manager) {
    std::shared_ptr<CampaignManagerWindow> window = manager->open_window();
    if (!window)
        return;
    TextPromptRequest prompt;
    prompt.title = QStringLiteral("New campaign");
    prompt.label = QStringLiteral("Campaign name (e.g. Vet Clinics):");
    const AliveGuard alive = c_.alive();
    window->prompt_text(prompt, [this, alive, manager](std::optional<QString> answer) {
        if (!alive || !answer)
            return;
        // A name of nothing but spaces is empty after trimming and ends the chain without a
        // message.
        const QString name = answer->trimmed();
        std::shared_ptr<CampaignManagerWindow> w = manager->open_window();
        if (name.isEmpty() || !w)
            return;
        // Capitals are ignored, so no spelling of the reserved text can become a campaign that
        // looks like it in the account forms.
        if (name.compare(QLatin1String(ANY_CAMPAIGN), Qt::CaseInsensitive) == 0) {
            w->show_error(
                QStringLiteral("Name not allowed"),
                QStringLiteral("\"%1\" is what the account forms show for an account that works with "
                               "whichever campaign is active, so it can't be a campaign's name. "
                               "Choose another name.")
                    .arg(QLatin1String(ANY_CAMPAIGN)));
            return;
        }
        if (c_.state.settings.campaign_path(name)) {
            w->show_error(QStringLiteral("Already exists"),
                          QStringLiteral("A campaign named '%1' already exists.").arg(name));
            return;
        }
        // Has to follow the same rule as new_campaign_folder(), or the question would name another
        // place than the one the file goes to.
        const bool next_to_app = current_host_system() == HostSystem::Windows;
        w->ask_yes_no(
            QStringLiteral("Contact file"),
            QStringLiteral(
                "Pick an existing CSV for this campaign?\n\nYes = browse for one. No = create a new "
                "empty one %1.")
                .arg(next_to_app ? QStringLiteral("next to the app") : QStringLiteral("in the data folder")),
            [this, alive, manager, name](bool pick_existing) {
                // The manager may be asked before the guard is tested, because this callback owns
                // it and it does not depend on the controller.
                std::shared_ptr<CampaignManagerWindow> w = manager->open_window();
                if (!alive || !w)
                    return;
                if (pick_existing) {
                    FileChooserRequest chooser;
                    chooser.mode = FileChooserRequest::Mode::OpenExisting;
                    chooser.title = QStringLiteral("Choose the contact CSV for campaign '%1'").arg(name);
                    chooser.filter = QString::fromUtf8(texts::CSV_FILES_FILTER);
                    chooser.start_folder = chooser_start_folder(c_.paths, c_.state.last_chooser_folder);
                    w->choose_file(chooser, [this, alive, manager, name](std::optional<QString> path) {
                        if (alive && path && !path->isEmpty()) {
                            // Remembered before the campaign is added, so the next chooser starts
                            // here even if the adding then fails.
                            c_.state.last_chooser_folder = chooser_folder_of(*path);
                            guarded([&] { add_with_path(manager, name, *path, false); });
                        }
                    });
                    return;
                }
                // On Windows, "Vet Clinics" leads to contacts_vet_clinics.csv in the application
                // folder.
                const QString folder = new_campaign_folder(current_host_system(), c_.paths);
                const QString path = QDir::toNativeSeparators(
                    QDir(folder).filePath(QStringLiteral("contacts_%1.csv").arg(campaign_safe_name(name))));
                // An existing file of that name is the campaign's list already; it is used as it is.
                bool created = false;
                if (!QFileInfo::exists(path)) {
                    const QString which = folder == c_.paths.app_dir ? QStringLiteral("application folder")
                                                                     : QStringLiteral("data folder");
                    if (!create_queue_file(path, name,
                                           QStringLiteral("No campaign was added. The %1 %2 has to be "
                                                          "writable for a new contact file; otherwise "
                                                          "answer Yes and pick an existing CSV.")
                                               .arg(which, folder),
                                           w.get()))
                        return;
                    // Tells add_with_path() that the file was made for this campaign and may be
                    // deleted if the save fails. A file that was picked or already there is passed
                    // with false and is kept.
                    created = true;
                }
                guarded([&] { add_with_path(manager, name, path, created); });
            });
    });
}

// The last step of both ways to add a campaign. The selector, the manager's list and the log
// follow only after the settings file has been written, so they do not report a campaign that was
// not saved.
void CampaignCommands::add_with_path(const std::shared_ptr<Manager>& manager, const QString& name,
                                     const QString& path, bool created) {
    Settings& settings = c_.state.settings;
    // Another manager window may have added the name while this one asked.
    if (settings.campaign_path(name)) {
        if (std::shared_ptr<CampaignManagerWindow> w = manager->open_window())
            w->show_error(QStringLiteral("Already exists"),
                          QStringLiteral("A campaign named '%1' already exists.").arg(name));
        return;
    }
    // Has to be taken before set_campaign_path(), or it would hold the new campaign too and
    // restore nothing.
    CampaignsSnapshot before(settings);
    settings.set_campaign_path(name, path);
    try {
        save_settings_to(settings, c_.paths.settings_file);
    } catch (...) {
        // Nothing half-made: no campaign in memory that the file lacks, and no new empty file left behind.
        before.restore();
        if (created)
            QFile::remove(path);
        throw;
    }
    show_campaigns();
    reload_list(*manager);
    c_.log.log(QStringLiteral("Added campaign '%1' (%2).").arg(name, path));
}

// The key is a row number in the list as last filled, so its range is checked first. From then on
// the removal goes by name, which stays right even if the list is refilled while the question is
// open.
void CampaignCommands::remove_campaign(const std::shared_ptr<Manager>& manager, int key) {
    std::shared_ptr<CampaignManagerWindow> window = manager->open_window();
    if (!window || key < 0 || key >= manager->names.size())
        return;
    const QString name = manager->names.at(key);
    // Checked now and again after the question: the switch or another manager may have changed them.
    auto refusal = [this, name]() -> QString {
        if (name == c_.state.settings.active_campaign())
            return QStringLiteral(
                "Can't remove the currently active campaign -- switch to a different one first.");
        // Catches what the first test lets through: a single campaign left whose name is not the
        // active one.
        if (c_.state.settings.campaigns().size() <= 1)
            return QStringLiteral("At least one campaign must exist.");
        return {};
    };
    if (const QString why = refusal(); !why.isEmpty()) {
        window->show_error(QStringLiteral("Can't remove"), why);
        return;
    }
    // The list may be out of date; a campaign that another manager window has already removed
    // needs no question.
    if (!c_.state.settings.campaign_path(name))
        return;
    const AliveGuard alive = c_.alive();
    window->ask_yes_no(
        QStringLiteral("Remove campaign"),
        QStringLiteral("Remove campaign '%1'? Its CSV file is NOT deleted -- only the app's pointer to it.")
            .arg(name),
        [this, alive, manager, name, refusal](bool yes) {
            if (!alive || !yes)
                return;
            guarded([&] {
                // The window may have closed since the question. A yes still counts then: the
                // campaign is removed, and only the error message and the list update need the
                // window.
                std::shared_ptr<CampaignManagerWindow> w = manager->open_window();
                if (const QString why = refusal(); !why.isEmpty()) {
                    if (w)
                        w->show_error(QStringLiteral("Can't remove"), why);
                    return;
                }
                Settings& settings = c_.state.settings;
                if (!settings.campaign_path(name))
                    return;
                CampaignsSnapshot before(settings);
                settings.remove_campaign(name);
                try {
                    save_settings_to(settings, c_.paths.settings_file);
                } catch (...) {
                    // Brings the campaign back in memory, so the program does not go on without
                    // one whose removal was never saved.
                    before.restore();
                    throw;
                }
                show_campaigns();
                reload_list(*manager);
                c_.log.log(QStringLiteral("Removed campaign '%1'.").arg(name));
            });
        });
}

} // namespace zorodi
