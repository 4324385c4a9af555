#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QDialog>

#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;

namespace zorodi {

class LiveTextLabel;

// How far the bulk import has come: a line of text, a progress bar and Cancel. Modal over the main window
// but shown without waiting, so the event loop and the import's background tests go on. Cancel, Escape and
// the title bar's close button all cancel; the controller's close() does not. Deletes itself once closed.
class ImportProgressDialog : public QDialog {
    Q_OBJECT
public:
    ImportProgressDialog(QWidget* parent, const QString& title, std::function<void()> on_cancel);

    // The controller's handle; it outlives the dialog.
    std::shared_ptr<ProgressWindow> handle() const { return handle_; }

    void set_progress(const QString& text, int done, int total);
    // Closes without cancelling.
    void finish();

    void done(int result) override;

private:
    class Handle;

    LiveTextLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::function<void()> on_cancel_;
    std::shared_ptr<ProgressWindow> handle_;
    bool finishing_ = false;
    bool closed_ = false;
};

} // namespace zorodi
