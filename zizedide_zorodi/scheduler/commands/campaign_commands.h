#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/sending/campaign_lock.h"
#include "zizedide_zorodi/store/app_paths.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace zorodi {

class CampaignManagerWindow;
class QueueCommands;
class SettingsSaves;

// The file name part of a campaign's own queue file: the name in lower case, every character that is not
// a letter or a digit replaced by "_".
QString campaign_safe_name(const QString& name);

// Where "Add campaign..." creates a new, empty contact file: next to the program on Windows, where the
// older builds kept their files; elsewhere the program's folder belongs to the system, so the data folder.
QString new_campaign_folder(HostSystem system, const AppPaths& paths);

// The campaigns: which one is active, which accounts serve it, the window's selector, switching, and the
// manager that adds and removes them.
class CampaignCommands {
public:
    // A switch waits for the queue file's and the settings' last writes, then loads through queue.
    CampaignCommands(ControllerContext& context, QueueCommands& queue, const SettingsSaves& settings_saves)
        : c_(context), queue_(queue), settings_saves_(settings_saves) {}

    // The enabled accounts that serve the active campaign, by e-mail, in list order.
    QStringList eligible_accounts() const;
    // The selector's choices with the active campaign, and the path of the active queue file.
    void show_campaigns() const;

    // The person picked name in the selector.
    void on_campaign_selected(const QString& name);
    void on_manage_campaigns();

private:
    struct Manager; // one open manager window and the names it lists

    void reload_list(Manager& manager) const;
    void add_campaign(const std::shared_ptr<Manager>& manager);
    void add_with_path(const std::shared_ptr<Manager>& manager, const QString& name, const QString& path,
                       bool created);
    void remove_campaign(const std::shared_ptr<Manager>& manager, int key);
    // Creates an empty queue file at path; false after telling the person why it could not be.
    bool create_queue_file(const QString& path, const QString& name, const QString& consequence,
                           CampaignManagerWindow* over) const;

    ControllerContext& c_;
    QueueCommands& queue_;
    const SettingsSaves& settings_saves_;
};

} // namespace zorodi
