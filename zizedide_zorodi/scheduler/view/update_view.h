#pragma once
// The offer of a newer version.

#include "zizedide_zorodi/scheduler/view/view_basics.h"

#include <QString>

#include <functional>

namespace zorodi {

// The offer of a newer version, non-modal over the main window. Its boxes stand over it.
class UpdateWindow : public ToolWindow {
public:
    virtual void set_progress_text(const QString& text) = 0;
    virtual void set_buttons_enabled(bool enabled) = 0;
};

struct UpdateDialogRequest {
    enum class Choice { RemindLater, SkipVersion, UpdateNow };
    QString version;         // the version offered
    QString current_version; // this build's
    QString notes;           // left out when empty
    std::function<void(UpdateWindow& window, Choice choice)> on_choice;
};

} // namespace zorodi
