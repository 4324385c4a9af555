#include "zizedide_zorodi/ui/queue/message_window.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace zorodi {

namespace {

constexpr int WINDOW_WIDTH = 540;
constexpr int WINDOW_HEIGHT = 520;
constexpr int BODY_LINES = 14;

QMessageBox* open_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons) {
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(title);
    box->setAccessibleDescription(text);
    return box;
}

// The controller's handle: weak on the window, so it may outlive it.
class MessageWindowHandle final : public ToolWindow {
public:
    explicit MessageWindowHandle(MessageWindow* window) : window_(window) {}

    bool is_open() const override { return window_ && !window_->closed(); }
    void raise() override {
        if (!is_open())
            return;
        window_->raise();
        window_->activateWindow();
    }
    void close() override {
        if (is_open())
            window_->close_keeping_boxes();
    }
    void show_error(const QString& title, const QString& text) override {
        if (is_open())
            open_box(window_, QMessageBox::Critical, title, text, QMessageBox::Ok)->open();
    }
    void show_info(const QString& title, const QString& text) override {
        if (is_open())
            open_box(window_, QMessageBox::Information, title, text, QMessageBox::Ok)->open();
    }
    void ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) override {
        if (!is_open()) {
            answer(false);
            return;
        }
        QMessageBox* box =
            open_box(window_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
        auto pending = std::make_shared<Answer<bool>>(std::move(answer));
        QObject::connect(box, &QMessageBox::finished, box, [box, pending](int) {
            if (auto call = std::exchange(*pending, {}))
                call(box->clickedButton() == box->button(QMessageBox::Yes));
        });
        box->open();
    }

private:
    QPointer<MessageWindow> window_;
};

QLabel* labelled(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

MessageWindow::MessageWindow(QWidget* owner, MessageWindowRequest request)
    : QDialog(owner), request_(std::move(request)), handle_(std::make_shared<MessageWindowHandle>(this)) {
    setWindowTitle(request_.title);
    setAccessibleName(request_.title);
    setModal(false);
    setWindowModality(Qt::NonModal);
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    const QueueRow& row = request_.row;
    auto* layout = new QVBoxLayout(this);

    const QString name = row.name.isEmpty() ? QStringLiteral("(no name)") : row.name;
    auto* to = new QLabel(QStringLiteral("To: %1 <%2>").arg(name, row.email), this);
    to->setObjectName(QStringLiteral("toLine"));
    to->setTextFormat(Qt::PlainText);
    to->setFont(font_heading());
    to->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(to);

    QString status = QStringLiteral("Status: %1").arg(row.status);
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

void MessageWindow::done(int result) {
    if (closed_)
        return;
    closed_ = true;
    QDialog::done(result);
}

void MessageWindow::close_keeping_boxes() {
    if (closed_)
        return;
    if (QWidget* owner = parentWidget()) {
        for (QMessageBox* box : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
            if (!box->isVisible())
                continue;
            box->setParent(owner, box->windowFlags());
            box->show();
        }
    }
    reject();
}

void MessageWindow::save_changes() {
    if (closed_ || !request_.on_save)
        return;
    MessageEdit edit;
    edit.subject = subject_->text();
    edit.body = body_->toPlainText();
    edit.preferred_account = preferred_->text();
    // The handle may be all that is left of this window afterwards.
    const std::shared_ptr<ToolWindow> keep = handle_;
    try {
        request_.on_save(*keep, edit);
    } catch (...) {
        report_unexpected_error(std::current_exception());
    }
}

} // namespace zorodi
