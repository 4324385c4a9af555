#pragma once
// The campaign manager window.

#include "zizedide_zorodi/scheduler/view/view_basics.h"

#include <QList>

#include <functional>
#include <optional>

namespace zorodi {

// The campaign manager: a list of the campaigns, keyed by position, with its own prompts and file chooser
// over it.
class CampaignManagerWindow : public PromptingListWindow {
public:
    virtual void choose_file(const FileChooserRequest& request, Answer<std::optional<QString>> answer) = 0;
};

struct CampaignManagerRequest {
    enum class Action { Add, Remove };
    std::function<void(CampaignManagerWindow& window, Action action, const QList<int>& keys)> on_action;
};

} // namespace zorodi
