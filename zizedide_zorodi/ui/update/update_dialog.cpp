/*
 * Builds the update window and the handle through which the controller drives it. A click travels
 * from the button through choice_made to the request's on_choice, which receives the handle and
 * can act on the dialog through it. The two have separate lives: the dialog deletes itself on
 * closing, while the handle only watches it and skips its calls to the dialog once that is gone.
 */
#include "zizedide_zorodi/ui/update/update_dialog.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorodi {

namespace {

constexpr int MARGIN = 14;

// Uses open() rather than exec(), so it returns at once while the box blocks only its parent
// window. The box deletes itself when closed, or goes with its parent if that is destroyed first.
void open_box_over(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText); // the failures quote what the service sent
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(title);
    box->setAccessibleDescription(text);
    box->open();
}

// Holds the dialog through a QPointer, which turns null when the dialog is destroyed, so each
// method that uses the dialog tests it first. The handle never deletes the dialog.
class UpdateDialogHandle final : public UpdateWindow {
public:
    void attach(UpdateDialog* dialog) { dialog_ = dialog; }

    // Follows the life of the dialog object, not its visibility: closing deletes it through the
    // event loop, so this can still be true just after close().
    bool is_open() const override { return !dialog_.isNull(); }
    void raise() override {
        if (dialog_) {
            dialog_->raise();
            dialog_->activateWindow();
        }
    }
    void close() override {
        if (dialog_)
            dialog_->close();
    }
    void show_error(const QString& title, const QString& text) override {
        if (dialog_)
            open_box_over(dialog_, QMessageBox::Critical, title, text);
    }
    void show_info(const QString& title, const QString& text) override {
        if (dialog_)
            open_box_over(dialog_, QMessageBox::Information, title, text);
    }
    // Shows no question: the answer is false, given before this call returns, whether the dialog
    // still exists or not.
    void ask_yes_no(const QString&, const QString&, Answer<bool> answer) override { answer(false); }
    void set_progress_text(const QString& text) override {
        if (dialog_)
            dialog_->set_progress_text(text);
    }
    void set_buttons_enabled(bool enabled) override {
        if (dialog_)
            dialog_->set_buttons_enabled(enabled);
    }

private:
    QPointer<UpdateDialog> dialog_;
};

QPushButton* make_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter pressed elsewhere in
    // the dialog would then click one of them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

UpdateDialog::UpdateDialog(QWidget* parent, const UpdateDialogRequest& request) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Update available"));
    setAccessibleName(windowTitle());
    // The margins leave 460 - 2 * 14 = 432 pixels across, which holds the 420 allowed for the
    // notes.
    setFixedSize(460, 280);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    layout->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("A new version is available: %1").arg(request.version), this);
    heading->setObjectName(QStringLiteral("updateHeading"));
    // The version is the service's text: shown as written, never as markup.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(ui_font(11, true));
    heading->setAccessibleName(heading->text());
    layout->addWidget(heading);
    layout->addSpacing(4);

    auto* current = new QLabel(QStringLiteral("You're currently on %1.").arg(request.current_version), this);
    current->setObjectName(QStringLiteral("updateCurrentVersion"));
    current->setTextFormat(Qt::PlainText);
    // A widget's own sheet adds to the application's, so only the colour changes here; the
    // background still comes from the QLabel rule.
    current->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1StringView(COLOR_SUBTEXT)));
    current->setAccessibleName(current->text());
    layout->addWidget(current);

    // Without notes both gaps are left out along with the label, so the progress line follows the
    // current version directly.
    if (!request.notes.isEmpty()) {
        layout->addSpacing(10);
        auto* notes = new LiveTextLabel(QStringLiteral("Release notes"), request.notes, this);
        notes->setObjectName(QStringLiteral("updateNotes"));
        notes->setWordWrap(true);
        notes->setMaximumWidth(420);
        notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(notes);
        layout->addSpacing(8);
    }

    // Created even though it starts empty, because set_progress_text uses the pointer without a
    // test.
    progress_ = new LiveTextLabel(QStringLiteral("Update progress"), QString(), this);
    progress_->setObjectName(QStringLiteral("updateProgress"));
    progress_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1StringView(COLOR_ACCENT)));
    layout->addWidget(progress_);
    // Takes up the spare height and so holds the buttons at the bottom edge.
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    remind_ = make_button(QStringLiteral("Remind me later"), this);
    skip_ = make_button(QStringLiteral("Skip this version"), this);
    update_ = make_button(QStringLiteral("Update now"), this);
    remind_->setObjectName(QStringLiteral("remindLaterButton"));
    skip_->setObjectName(QStringLiteral("skipVersionButton"));
    update_->setObjectName(QStringLiteral("updateNowButton"));
    buttons->addWidget(remind_);
    buttons->addWidget(skip_);
    buttons->addWidget(update_);
    layout->addLayout(buttons);

    using Choice = UpdateDialogRequest::Choice;
    // A choice neither closes the dialog nor disables the buttons, so a second click reports again
    // unless the receiver does one of these. Closing the window by other means reports no choice.
    connect(remind_, &QPushButton::clicked, this, [this] { emit choice_made(Choice::RemindLater); });
    connect(skip_, &QPushButton::clicked, this, [this] { emit choice_made(Choice::SkipVersion); });
    connect(update_, &QPushButton::clicked, this, [this] { emit choice_made(Choice::UpdateNow); });
}

void UpdateDialog::set_progress_text(const QString& text) {
    progress_->setText(text);
}

void UpdateDialog::set_buttons_enabled(bool enabled) {
    remind_->setEnabled(enabled);
    skip_->setEnabled(enabled);
    update_->setEnabled(enabled);
}

std::shared_ptr<UpdateWindow> open_update_dialog_over(QWidget* parent, UpdateDialogRequest request) {
    auto handle = std::make_shared<UpdateDialogHandle>();
    // The constructor reads the request before on_choice is moved out of it below, so the dialog
    // has to be created first.
    auto* dialog = new UpdateDialog(parent, request);
    handle->attach(dialog);
    // The connection holds the handle weakly, so an open dialog does not keep it alive. The caller
    // must keep the returned handle, or clicks are ignored.
    std::weak_ptr<UpdateDialogHandle> weak = handle;
    QObject::connect(dialog, &UpdateDialog::choice_made, dialog,
                     [weak, on_choice = std::move(request.on_choice)](UpdateDialogRequest::Choice choice) {
                         // The locked pointer keeps the handle alive through the callback, even if
                         // on_choice drops the caller's own reference.
                         const std::shared_ptr<UpdateDialogHandle> window = weak.lock();
                         if (window && on_choice)
                             guarded([&] { on_choice(*window, choice); });
                     });
    // show() does not wait for a choice, so the caller has the handle before a click can reach
    // on_choice.
    dialog->show();
    return handle;
}

} // namespace zorodi
