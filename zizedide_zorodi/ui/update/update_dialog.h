#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QDialog>

#include <memory>

class QPushButton;

namespace zorodi {

class LiveTextLabel;

// "Update available": the offered version, the release notes and the three choices, kept above the main
// window but not modal, so the main window stays usable. The buttons only report the choice; the
// controller decides what follows. Deletes itself when closed.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(QWidget* parent, const UpdateDialogRequest& request);

    void set_progress_text(const QString& text);
    void set_buttons_enabled(bool enabled);

signals:
    void choice_made(zorodi::UpdateDialogRequest::Choice choice);

private:
    LiveTextLabel* progress_ = nullptr;
    QPushButton* remind_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* update_ = nullptr;
};

// Opens the dialog over parent and returns the controller's handle to it; the handle outlives the window.
std::shared_ptr<UpdateWindow> open_update_dialog_over(QWidget* parent, UpdateDialogRequest request);

} // namespace zorodi
