/*
 * Builds the form for one new message and hands what was typed to a callback. The constructor lays
 * out the fields in a card, wires the buttons and fixes the tab order; open() then shows the form
 * and add_to_queue() runs on the add button. That method gathers the trimmed values, calls on_add
 * and lets its boolean result decide: true accepts the dialog, which finishes and deletes it,
 * while false or an exception leaves it up with the focus moved to the first empty required field.
 */
#include "zizedide_zorodi/ui/queue/add_message_dialog.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace zorodi {

namespace {

constexpr int CARD_MARGIN = 14;
constexpr int BODY_LINES = 8;

// The style goes into a dynamic property under STYLE_PROPERTY. The label texts hold no ampersand,
// so a buddy gives no shortcut key but still ties the label to its field for assistive technology.
// A null buddy makes a plain text label, as for the hint beside the add button.
QLabel* card_label(const QString& text, const char* style, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty(STYLE_PROPERTY, QString::fromLatin1(style));
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

QLineEdit* named_entry(const QString& object_name, const QString& accessible_name, QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(object_name);
    entry->setAccessibleName(accessible_name);
    return entry;
}

} // namespace

AddMessageDialog::AddMessageDialog(QWidget* parent, AddMessageRequest request)
    : QDialog(parent), request_(std::move(request)) {
    setWindowTitle(QStringLiteral("Add a message to the queue"));
    setAccessibleName(windowTitle());
    // However it ends (the button, Escape, the title bar), a finished form goes.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    // Has to be set before the form is shown, because Qt does not apply a change of modality to a
    // window that is already visible.
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(QString::fromLatin1(COLOR_CARD)));

    auto* card = new QFrame(this);
    card->setProperty(STYLE_PROPERTY, QStringLiteral("Card"));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(CARD_MARGIN, CARD_MARGIN, CARD_MARGIN, CARD_MARGIN);

    name_ = named_entry(QStringLiteral("nameEntry"), QStringLiteral("Name"), card);
    email_ = named_entry(QStringLiteral("emailEntry"), QStringLiteral("Email"), card);
    preferred_ =
        named_entry(QStringLiteral("preferredEntry"), QStringLiteral("Preferred sender (optional)"), card);
    auto* first_row = new QHBoxLayout;
    first_row->addWidget(card_label(QStringLiteral("Name:"), "Card", name_, card));
    first_row->addWidget(name_, 1);
    first_row->addWidget(card_label(QStringLiteral("Email:"), "Card", email_, card));
    first_row->addWidget(email_, 1);
    first_row->addWidget(
        card_label(QStringLiteral("Preferred sender (optional):"), "Card", preferred_, card));
    first_row->addWidget(preferred_, 1);
    // The three short fields share a box layout spanning both grid columns, so their labels do not
    // widen the label column used by the subject and body rows.
    grid->addLayout(first_row, 0, 0, 1, 2);

    subject_ = named_entry(QStringLiteral("subjectEntry"), QStringLiteral("Subject"), card);
    grid->addWidget(card_label(QStringLiteral("Subject:"), "Card", subject_, card), 1, 0);
    grid->addWidget(subject_, 1, 1);

    body_ = new QPlainTextEdit(card);
    body_->setObjectName(QStringLiteral("bodyText"));
    body_->setAccessibleName(QStringLiteral("Body"));
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the body instead of being typed into it; otherwise keyboard users could not tab
    // on from here to the buttons.
    body_->setTabChangesFocus(true);
    body_->setFont(font_base());
    body_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; }"
                                        "QPlainTextEdit:focus { border: 1px solid %4; }")
                             .arg(QString::fromLatin1(COLOR_CARD), QString::fromLatin1(COLOR_TEXT),
                                  QString::fromLatin1(COLOR_BORDER), QString::fromLatin1(COLOR_ACCENT)));
    // Measured after setFont(), so that the height below fits the font really used.
    const QFontMetrics metrics(body_->font());
    // Room for the text lines plus the document margin and the frame, both counted at top and
    // bottom. With a line spacing of 17, a margin of 4 and a frame of 1 this gives 8 * 17 + 8 + 2
    // = 146 pixels.
    body_->setFixedHeight(BODY_LINES * metrics.lineSpacing() + 2 * int(body_->document()->documentMargin()) +
                          2 * body_->frameWidth());
    QLabel* body_label = card_label(QStringLiteral("Body:"), "Card", body_, card);
    grid->addWidget(body_label, 2, 0, Qt::AlignTop);
    grid->addWidget(body_, 2, 1);

    add_button_ = new QPushButton(QStringLiteral("Add to queue (status=approved)"), card);
    add_button_->setObjectName(QStringLiteral("addToQueueButton"));
    // Enter in one of the single-line fields triggers this button; in the body it starts a new
    // line.
    add_button_->setDefault(true);
    connect(add_button_, &QPushButton::clicked, this, &AddMessageDialog::add_to_queue);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), card);
    cancel_button_->setObjectName(QStringLiteral("cancelButton"));
    // Keeps the default role with the add button when Cancel gets the focus.
    cancel_button_->setAutoDefault(false);
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    auto* last_row = new QHBoxLayout;
    last_row->addWidget(add_button_);
    last_row->addWidget(
        card_label(QStringLiteral("   Personalize with {{first_name}}, {{name}}, {{email}} in "
                                  "subject/body."),
                   "CardSub", nullptr, card));
    last_row->addStretch(1);
    last_row->addWidget(cancel_button_);
    grid->addLayout(last_row, 3, 0, 1, 2);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    // Every call puts its second widget right after its first, so the pairs must follow the chain
    // from name to Cancel.
    setTabOrder(name_, email_);
    setTabOrder(email_, preferred_);
    setTabOrder(preferred_, subject_);
    setTabOrder(subject_, body_);
    setTabOrder(body_, add_button_);
    setTabOrder(add_button_, cancel_button_);
}

// Replaces QDialog::open(), which would switch the form to window modality and so undo the
// application-wide modality set in the constructor.
void AddMessageDialog::open() {
    show();
    raise();
    activateWindow();
    name_->setFocus(Qt::OtherFocusReason);
}

void AddMessageDialog::add_to_queue() {
    if (!request_.on_add)
        return;
    NewMessageValues values;
    // Surrounding white space is dropped from all five values, so a body of blank lines alone
    // arrives as an empty string and counts as missing below.
    values.name = name_->text().trimmed();
    values.email = email_->text().trimmed();
    values.subject = subject_->text().trimmed();
    values.body = body_->toPlainText().trimmed();
    values.preferred_account = preferred_->text().trimmed();
    // Stays false when on_add throws, so an exception takes the same path as a refusal and the
    // typed text survives.
    bool added = false;
    try {
        added = request_.on_add(values);
    } catch (...) {
        // Stops the exception here, since Qt does not support exceptions passing from a slot
        // through its event loop.
        report_unexpected_error(std::current_exception());
    }
    if (added) {
        accept();
        return;
    }
    // Refused: the person goes on where something is still missing, with what they typed kept.
    if (values.email.isEmpty())
        email_->setFocus(Qt::OtherFocusReason);
    else if (values.subject.isEmpty())
        subject_->setFocus(Qt::OtherFocusReason);
    else if (values.body.isEmpty())
        body_->setFocus(Qt::OtherFocusReason);
}

} // namespace zorodi
