/*
 * Shows one queue row for editing and passes the edited texts to a callback. The constructor fills
 * the widgets from the row kept in request_, and save_changes() reads them back into a MessageEdit
 * for on_save, which gets the window's handle along with it. Saving does not close the window by
 * itself; the callback can do so through the handle, which leads to close_keeping_boxes(). Closing
 * passes through done(), which sets closed_, the flag that the handle and the save path check.
 */
#include "zizedide_zorodi/ui/queue/message_window.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/window_requests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace zorodi {

namespace {

constexpr int WINDOW_WIDTH = 540;
constexpr int WINDOW_HEIGHT = 520;
constexpr int BODY_LINES = 14;

// The controller's handle: weak on the window, so it may outlive it. The window counts as closed from the
// moment it finishes, though it is deleted only later.
class MessageWindowHandle final : public WidgetWindowHandle<ToolWindow> {
public:
    // Its questions go with it unanswered: it goes with the main window, after the controller.
    explicit MessageWindowHandle(MessageWindow* window) { attach(window, WhenParentGoes::StaySilent); }

    // The cast gives null once the window is gone, so a deleted window and a finished one both
    // read as closed.
    bool is_open() const override {
        const auto* window = qobject_cast<const MessageWindow*>(widget());
        return window && !window->closed();
    }
    void close() override {
        // Checking is_open() first also ensures that window() is not null here.
        if (is_open())
            window()->close_keeping_boxes();
    }

private:
    MessageWindow* window() const { return qobject_cast<MessageWindow*>(widget()); }
};

QLabel* labelled(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// The window shares ownership of its handle while the handle refers back weakly, so the two do not
// keep each other alive.
MessageWindow::MessageWindow(QWidget* owner, MessageWindowRequest request)
    : QDialog(owner), request_(std::move(request)), handle_(std::make_shared<MessageWindowHandle>(this)) {
    // Read from the member, because the parameter has already been moved from in the initializer
    // list.
    setWindowTitle(request_.title);
    setAccessibleName(request_.title);
    setModal(false);
    setWindowModality(Qt::NonModal);
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    const QueueRow& row = request_.row;
    auto* layout = new QVBoxLayout(this);

    const QString name = row.name.isEmpty() ? QStringLiteral("(no name)") : row.name;
    // Both values go into one arg() call, which replaces the markers in a single pass. A name that
    // itself contains "%2" therefore stays as it is instead of swallowing the address.
    auto* to = new QLabel(QStringLiteral("To: %1 <%2>").arg(name, row.email), this);
    to->setObjectName(QStringLiteral("toLine"));
    // Queue data is shown literally; with automatic detection, the angle brackets or markup in a
    // name could be taken for rich text.
    to->setTextFormat(Qt::PlainText);
    to->setFont(font_heading());
    to->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(to);

    QString status = QStringLiteral("Status: %1").arg(row.status);
    // A status of "sent" with a date reads "Status: sent  |  Sent: " and the date; without a date
    // the second part is left out.
    if (!row.date_sent.isEmpty())
        status += QStringLiteral("  |  Sent: %1").arg(row.date_sent);
    auto* status_line = new QLabel(status, this);
    status_line->setObjectName(QStringLiteral("statusLine"));
    status_line->setTextFormat(Qt::PlainText);
    status_line->setProperty(STYLE_PROPERTY, QStringLiteral("Sub"));
    layout->addWidget(status_line);

    subject_ = new QLineEdit(row.subject, this);
    subject_->setObjectName(QStringLiteral("subjectEntry"));
    subject_->setAccessibleName(QStringLiteral("Subject"));
    // A line edit starts with its cursor at the end of the text, which would scroll a long subject
    // past its beginning.
    subject_->setCursorPosition(0);
    layout->addWidget(labelled(QStringLiteral("Subject:"), subject_, this));
    layout->addWidget(subject_);

    body_ = new QPlainTextEdit(row.body, this);
    body_->setObjectName(QStringLiteral("bodyText"));
    body_->setAccessibleName(QStringLiteral("Body"));
    body_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    body_->setWordWrapMode(QTextOption::WordWrap);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body_->setTabChangesFocus(true);
    // A lower limit only: the stretch given to the body below lets it grow with the window. A line
    // spacing of 16 and a frame of 1 give 14 * 16 + 2 = 226 pixels.
    body_->setMinimumHeight(BODY_LINES * body_->fontMetrics().lineSpacing() + 2 * body_->frameWidth());
    layout->addWidget(labelled(QStringLiteral("Body:"), body_, this));
    layout->addWidget(body_, 1);

    preferred_ = new QLineEdit(row.preferred_account, this);
    preferred_->setObjectName(QStringLiteral("preferredEntry"));
    preferred_->setAccessibleName(QStringLiteral("Preferred sender"));
    layout->addWidget(
        labelled(QStringLiteral("Preferred sender (optional -- blank means any eligible account):"),
                 preferred_, this));
    layout->addWidget(preferred_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button_->setObjectName(QStringLiteral("cancelButton"));
    // With auto-default off on both buttons the dialog has no default button, so Enter in the
    // subject neither cancels nor saves.
    cancel_button_->setAutoDefault(false);
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_button_);
    save_button_ = new QPushButton(QStringLiteral("Save changes"), this);
    save_button_->setObjectName(QStringLiteral("saveButton"));
    save_button_->setAutoDefault(false);
    connect(save_button_, &QPushButton::clicked, this, &MessageWindow::save_changes);
    buttons->addWidget(save_button_);
    layout->addLayout(buttons);
}

MessageWindow::~MessageWindow() = default;

// Cancel, Escape and the title bar arrive here through reject(). The flag is set before the base
// class emits finished, so code reacting to that signal already sees the window as closed, and a
// second call does nothing.
void MessageWindow::done(int result) {
    if (closed_)
        return;
    closed_ = true;
    QDialog::done(result);
}

void MessageWindow::close_keeping_boxes() {
    if (closed_)
        return;
    // Boxes are children of this window and would be deleted with it, so they move to the owner
    // before reject(). Without an owner they stay and go with the window.
    if (QWidget* owner = parentWidget()) {
        for (QMessageBox* box : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
            if (!box->isVisible())
                continue;
            // Passing the flags keeps the box a window of its own. Changing the parent hides a
            // widget, hence the show() that follows.
            box->setParent(owner, box->windowFlags());
            box->show();
        }
    }
    reject();
}

// The texts go out exactly as typed, without trimming.
void MessageWindow::save_changes() {
    if (closed_ || !request_.on_save)
        return;
    MessageEdit edit;
    edit.subject = subject_->text();
    edit.body = body_->toPlainText();
    edit.preferred_account = preferred_->text();
    // The handle may be all that is left of this window afterwards.
    const std::shared_ptr<ToolWindow> keep = handle_;
    // The callback may close this window, so nothing after it touches a member; the edit and the
    // handle's reference are locals.
    try {
        request_.on_save(*keep, edit);
    } catch (...) {
        report_unexpected_error(std::current_exception());
    }
}

} // namespace zorodi
