/*
 * Builds a help window around one text and lets the topic decide how it is shown. The constructor
 * does nearly all the work: the troubleshooting guide is read as Markdown and its code then
 * restyled, while the other text goes in as plain text. text_ keeps the source unchanged, so
 * copy_to_clipboard hands out the Markdown and not the formatted view. The copy button and
 * copy_status_ are created together, for the troubleshooting topic only.
 */
#include "zizedide_zorodi/ui/help/help_window.h"

#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/window_keys.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zorodi {

namespace {

constexpr int WIDTH = 720;
constexpr int HEIGHT = 600;
constexpr int MARGIN_X = 14;
constexpr int SUBTITLE_WRAP = 680;

// Any topic other than GettingStarted gets the troubleshooting subtitle.
QString subtitle_for(HelpTopic topic) {
    if (topic == HelpTopic::GettingStarted) {
        return QStringLiteral(
            "A quick walkthrough of setting up your first sending account, loading contacts, "
            "and starting the scheduler.");
    }
    return QStringLiteral(
        "Something not working right? The text below explains how this app stores its data and walks through "
        "the most common problems. Read it yourself, or click \"Copy to clipboard\" and paste the whole "
        "thing "
        "into ChatGPT, Claude, or any AI chat tool along with a note describing what you're seeing -- it has "
        "enough detail to diagnose almost any issue on its own.");
}

QPushButton* named_button(const QString& text, const char* object_name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    return button;
}

} // namespace

QFont help_fixed_font() {
    QFont font;
    if (QFontDatabase::hasFamily(QStringLiteral("Consolas")))
        font = QFont(QStringLiteral("Consolas"));
    else
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint and the fixed pitch steer Qt's font matching towards another monospaced face if the
    // family itself cannot be matched.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(9);
    return font;
}

// Qt::Window makes this a top-level window although it has a parent. The parent still owns it and
// destroys it at the latest when it is destroyed itself.
HelpWindow::HelpWindow(QWidget* parent, HelpTopic topic, const QString& title, const QString& text)
    : QWidget(parent, Qt::Window), text_(text) {
    // Qt deletes the window when it closes, so it must be created with new, and a plain pointer to
    // it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setAccessibleName(title);
    resize(WIDTH, HEIGHT);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("helpHeading"));
    heading->setFont(ui_font(12, true));
    // Repeats the size and weight of setFont because, as for the text area below, the
    // application's style sheet would otherwise decide the font.
    heading->setStyleSheet(QStringLiteral("QLabel { font-size: 12pt; font-weight: bold; }"));
    auto* subtitle = new QLabel(subtitle_for(topic), this);
    subtitle->setObjectName(QStringLiteral("helpSubtitle"));
    subtitle->setProperty(STYLE_PROPERTY, QStringLiteral("Sub"));
    subtitle->setWordWrap(true);
    subtitle->setMaximumWidth(SUBTITLE_WRAP);
    subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    area_ = new QTextBrowser(this);
    area_->setObjectName(QStringLiteral("helpText"));
    area_->setAccessibleName(title);
    // Lets a screen reader give the subtitle along with the text area, which takes the focus when
    // the window opens.
    area_->setAccessibleDescription(subtitle->text());
    heading->setBuddy(area_);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area_->setLineWrapMode(QTextEdit::WidgetWidth);
    area_->setWordWrapMode(QTextOption::WordWrap);
    // Through a style sheet of its own: the application's sets every widget's font.
    area_->setStyleSheet(
        QStringLiteral("QTextEdit { font-family: \"%1\"; font-size: 10pt; }").arg(ui_font_family()));
    area_->setFont(ui_font(10, false));
    // Nothing in either text is a link to follow.
    area_->setOpenLinks(false);
    if (topic == HelpTopic::Troubleshooting) {
        // The guide is Markdown so that it pastes well into a chat tool; here it is shown as it reads, its
        // lines joined into paragraphs that wrap to the window. Its code is set in the fixed-width font.
        area_->document()->setDefaultFont(ui_font(10, false));
        area_->setMarkdown(text_);
        QTextCursor all(area_->document());
        for (QTextBlock block = area_->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // Qt's Markdown reader marks code, inline or in blocks, as fixed pitch. That mark
                // alone selects what is restyled; other fragments keep the default font.
                if (!fragment.charFormat().fontFixedPitch())
                    continue;
                QTextCharFormat format;
                // Takes over only the properties that help_fixed_font sets. Merged below, they
                // leave the rest of the fragment's format as the Markdown reader made it.
                format.setFont(help_fixed_font(), QTextCharFormat::FontPropertiesSpecifiedOnly);
                all.setPosition(fragment.position());
                // Moving with the anchor kept selects the fragment: one at position 120 with
                // length 8 gives the selection from 120 to 128.
                all.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                all.mergeCharFormat(format);
            }
        }
    } else {
        // Plain text, so characters that mean something in Markdown or HTML appear as they are
        // written.
        area_->setPlainText(text_);
    }
    area_->moveCursor(QTextCursor::Start);
    // Scrollable and selectable, never editable.
    area_->setReadOnly(true);
    // Has to come after setReadOnly, which sets interaction flags of its own and would replace
    // these.
    area_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN_X, 14, MARGIN_X, 14);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addSpacing(2);
    layout->addWidget(subtitle);
    layout->addSpacing(10);
    layout->addWidget(area_, 1);
    layout->addSpacing(8);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    if (topic == HelpTopic::Troubleshooting) {
        auto* copy = named_button(QStringLiteral("Copy to clipboard"), "copyButton", this);
        copy_status_ = new LiveTextLabel(QStringLiteral("Copy status"), QString(), this);
        copy_status_->setObjectName(QStringLiteral("copyStatus"));
        copy_status_->setStyleSheet(QStringLiteral("color: #1E7B34;"));
        bottom->addWidget(copy);
        bottom->addSpacing(10);
        bottom->addWidget(copy_status_);
        connect(copy, &QPushButton::clicked, this, &HelpWindow::copy_to_clipboard);
    }
    // The stretch pushes Close to the right edge, whether or not the copy button stands on the
    // left.
    bottom->addStretch(1);
    auto* close_button = named_button(QStringLiteral("Close"), "closeButton", this);
    bottom->addWidget(close_button);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    layout->addLayout(bottom);
    close_on_escape(this);
    // The text is what the window is for: the keyboard scrolls it at once.
    area_->setFocus(Qt::OtherFocusReason);
}

// Connected only to the copy button, which exists only together with copy_status_, so the label is
// never null here.
void HelpWindow::copy_to_clipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text_);
    copy_status_->setText(QStringLiteral("Copied to clipboard."));
}

} // namespace zorodi
