/*
 * Shows what was found in the mailboxes, with a table, an empty-list text and an error text taking
 * turns in one place. The owner fills the window through the shared Handle, whose set_rows
 * forwards to the window's own. Refresh passes that same handle to request_.on_refresh, so new
 * rows arrive by the same path. The constructor loads no rows, so the table stays empty until
 * set_rows is called.
 */
#include "zizedide_zorodi/ui/mailbox/replies_and_bounces_window.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/list_window_parts.h"
#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/text_table.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/window_keys.h"
#include "zizedide_zorodi/ui/window_requests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace zorodi {

namespace {

constexpr int WIDTH = 900;
constexpr int HEIGHT = 440;
constexpr int VISIBLE_ROWS = 12;
// These three are positions in HEADINGS and WIDTHS, counted from 0: Account, Address and Detail.
// Moving a column means changing all of them together.
constexpr int ACCOUNT_COLUMN = 1;
constexpr int ADDRESS_COLUMN = 3;
constexpr int DETAIL_COLUMN = 4;

const QStringList HEADINGS{QStringLiteral("Date"), QStringLiteral("Account"), QStringLiteral("Kind"),
                           QStringLiteral("Address"), QStringLiteral("Detail")};
const QList<int> WIDTHS{125, 190, 115, 200, 230};

} // namespace

class RepliesAndBouncesWindow::Handle final : public WidgetWindowHandle<ListWindow> {
public:
    void set_rows(const std::vector<TableCells>& rows, const QString& error) override {
        // qobject_cast gives null when widget() is null or not this class; the rows are then
        // dropped without an error.
        if (auto* window = qobject_cast<RepliesAndBouncesWindow*>(widget()))
            window->set_rows(rows, error);
    }
};

RepliesAndBouncesWindow::RepliesAndBouncesWindow(QWidget* parent, RepliesAndBouncesRequest request)
    : QWidget(parent, Qt::Window), request_(std::move(request)), handle_(std::make_shared<Handle>()) {
    handle_->attach(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Replies and bounces"));
    setAccessibleName(windowTitle());
    // A small screen gets the window at its own size; the columns then share what there is.
    const QSize room = screen() ? screen()->availableGeometry().size() : QSize(WIDTH, HEIGHT);
    // With 800 by 600 available the window opens at 800 by 440. Without a screen, room equals the
    // constants and the full size is used.
    resize(std::min(WIDTH, room.width()), std::min(HEIGHT, room.height()));

    auto* explanation = new QLabel(
        QStringLiteral("What mailbox reading found in the sending accounts' mailboxes, newest first."), this);
    explanation->setObjectName(QStringLiteral("repliesExplanation"));
    explanation->setWordWrap(true);

    table_ = new TextTable(HEADINGS, WIDTHS, VISIBLE_ROWS, DETAIL_COLUMN, this);
    table_->setObjectName(QStringLiteral("repliesTable"));
    table_->setAccessibleName(QStringLiteral("Replies and bounces"));
    // Long addresses keep their domain; in a narrow window they give up width before the detail does.
    for (const int column : {ACCOUNT_COLUMN, ADDRESS_COLUMN}) {
        table_->set_elide_middle(column);
        table_->set_shrink_floor(column, {});
    }

    empty_ = new QLabel(request_.empty_text, this);
    empty_->setObjectName(QStringLiteral("repliesEmpty"));
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Shows the caller's text literally, even if it looks like markup.
    empty_->setTextFormat(Qt::PlainText);
    empty_->hide();

    error_ = new LiveTextLabel(QStringLiteral("Replies and bounces problem"), QString(), this);
    error_->setObjectName(QStringLiteral("repliesError"));
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The message can be selected, so the user can copy it.
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error_->setProperty(STYLE_PROPERTY, QStringLiteral("Attention"));
    error_->hide();

    refresh_ = named_button(QStringLiteral("Refresh"), "refreshButton", this);
    close_ = named_button(QStringLiteral("Close"), "closeButton", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    // The table and the two texts have equal stretch, but a hidden widget takes no room in a
    // layout, so the one that is visible gets the whole area.
    layout->addWidget(table_, 1);
    layout->addWidget(empty_, 1);
    layout->addWidget(error_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    connect(refresh_, &QPushButton::clicked, this, [this] {
        // Without a callback the button does nothing. The callback receives the handle, not the
        // window, and handle_ keeps that object alive for as long as the window exists.
        if (request_.on_refresh)
            guarded([this] { request_.on_refresh(*handle_); });
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    setTabOrder(table_, refresh_);
    setTabOrder(refresh_, close_);
    close_on_escape(this);
}

RepliesAndBouncesWindow::~RepliesAndBouncesWindow() = default;

// The caller shares ownership of the handle and may keep it after the window has closed and
// deleted itself.
std::shared_ptr<ListWindow> RepliesAndBouncesWindow::handle() const {
    return handle_;
}

void RepliesAndBouncesWindow::set_rows(const std::vector<TableCells>& rows, const QString& error) {
    // An error also empties the table, so rows from an earlier load are not kept behind the
    // message.
    table_->set_rows(error.isEmpty() ? rows : std::vector<TableCells>{});
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    // Exactly one of the three is visible afterwards. An error wins over everything; no rows
    // brings up the empty text, but if the request gave none, the table stays visible without
    // rows.
    const bool nothing = error.isEmpty() && rows.empty() && !empty_->text().isEmpty();
    empty_->setVisible(nothing);
    table_->setVisible(error.isEmpty() && !nothing);
}

} // namespace zorodi
