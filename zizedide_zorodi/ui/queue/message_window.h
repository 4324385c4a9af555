#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QDialog>

#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zorodi {

// One queued message to read and correct: its recipient and status, and its subject, body and preferred
// sender as entries. Owned by the main window but without input grab, so the main window and other
// message windows stay usable. "Save changes" hands the entries to the request's on_save, which decides
// whether the window closes; "Cancel" closes it. It deletes itself once closed.
class MessageWindow : public QDialog {
    Q_OBJECT
public:
    MessageWindow(QWidget* owner, MessageWindowRequest request);
    ~MessageWindow() override;

    // What the controller holds on to; it outlives the window.
    std::shared_ptr<ToolWindow> handle() const { return handle_; }

    // Closes the window; a box it has just shown stays up over the owner instead of going with it.
    void close_keeping_boxes();
    bool closed() const { return closed_; }

    void done(int result) override;

private:
    void save_changes();

    MessageWindowRequest request_;
    std::shared_ptr<ToolWindow> handle_;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QLineEdit* preferred_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    bool closed_ = false;
};

} // namespace zorodi
