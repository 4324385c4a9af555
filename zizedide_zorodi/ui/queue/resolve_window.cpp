/*
 * Lists messages with an unknown delivery outcome and reports which of two actions was chosen for
 * the selected ones. Rows come in from outside through the handle's set_rows(), which forwards to
 * the window while it is open. The two action buttons meet in act(), which reads the selected keys
 * and calls on_action with the handle; the window itself changes no row. Closing runs through
 * done(), whose closed_ flag stops both later row updates and later actions.
 */
#include "zizedide_zorodi/ui/queue/resolve_window.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/window_requests.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace zorodi {

namespace {

constexpr int WINDOW_WIDTH = 620;
constexpr int WINDOW_HEIGHT = 420;
constexpr int VISIBLE_ROWS = 10;

// Headings and widths are matched by position, so a new column needs an entry in both lists. The
// widths add up to 130 + 170 + 200 + 110 = 610, just under the window width of 620.
const QStringList HEADINGS{QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Subject"),
                           QStringLiteral("Sent from")};
const QList<int> WIDTHS{130, 170, 200, 110};

// The controller's handle: weak on the window, so it may outlive it. The window counts as closed from the
// moment it finishes, though it is deleted only later.
class ResolveWindowHandle final : public WidgetWindowHandle<ListWindow> {
public:
    // Its questions go with it unanswered: it goes with the main window, after the controller.
    explicit ResolveWindowHandle(ResolveWindow* window) { attach(window, WhenParentGoes::StaySilent); }

    bool is_open() const override {
        const auto* window = qobject_cast<const ResolveWindow*>(widget());
        return window && !window->closed();
    }
    // Rows that arrive after the window has finished are dropped, though the object may still
    // exist until its deferred deletion runs.
    void set_rows(const std::vector<TableCells>& rows, const QString& error) override {
        if (is_open())
            window()->set_rows(rows, error);
    }

private:
    // Null once the window is deleted, so callers check is_open() first.
    ResolveWindow* window() const { return qobject_cast<ResolveWindow*>(widget()); }
};

} // namespace

// The handle is created along with the window, so handle() has something to give out as soon as
// construction ends.
ResolveWindow::ResolveWindow(QWidget* owner, ResolveWindowRequest request)
    : QDialog(owner), request_(std::move(request)), handle_(std::make_shared<ResolveWindowHandle>(this)) {
    const QString title = QStringLiteral("Resolve unknown deliveries");
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(false);
    setWindowModality(Qt::NonModal);
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(
        QStringLiteral(
            "These messages had a send attempt whose outcome couldn't be confirmed (e.g. the connection "
            "dropped mid-send). The app will never guess for you -- check the Sent folder of the account "
            "in the \"Sent from\" column (or ask the recipient) for each one, then tell it what actually "
            "happened."),
        this);
    explanation->setObjectName(QStringLiteral("resolveExplanation"));
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    table_ = new TextTable(HEADINGS, WIDTHS, VISIBLE_ROWS, 2, this);
    table_->setObjectName(QStringLiteral("resolveTable"));
    table_->setAccessibleName(QStringLiteral("Messages with an unknown delivery outcome"));
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Ten rows in view at the window's own size; a longer list scrolls.
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The table works out the height for its own rows, so changing VISIBLE_ROWS changes the
    // window's layout with no other edit.
    table_->setFixedHeight(table_->height_for_rows(VISIBLE_ROWS));
    layout->addWidget(table_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("resolveError"));
    error_->setWordWrap(true);
    // Stays hidden until set_rows() brings a message, so it takes no space in the layout before
    // that.
    error_->hide();
    layout->addWidget(error_);
    // Takes up the height left over, since the table above has a fixed one and does not grow with
    // the window.
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    mark_sent_ = new QPushButton(QStringLiteral("Mark selected as sent (confirmed delivered)"), this);
    mark_sent_->setObjectName(QStringLiteral("markSentButton"));
    reset_ = new QPushButton(QStringLiteral("Reset selected to approved (confirmed NOT delivered)"), this);
    reset_->setObjectName(QStringLiteral("resetApprovedButton"));
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("closeButton"));
    // Enter in the list must not press a button that changes rows.
    for (QPushButton* button : {mark_sent_, reset_, close_})
        button->setAutoDefault(false);
    buttons->addWidget(mark_sent_);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    // Both buttons differ just in the action they pass on; the checks and the error handling live
    // in act().
    connect(mark_sent_, &QPushButton::clicked, this, [this] { act(ResolveWindowRequest::Action::MarkSent); });
    connect(reset_, &QPushButton::clicked, this,
            [this] { act(ResolveWindowRequest::Action::ResetApproved); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

ResolveWindow::~ResolveWindow() = default;

// The table and the error label exclude each other: an empty error shows the table, any other text
// hides it and shows the label in its place. The rows are stored in either case, and the next call
// with an empty error brings the table back.
void ResolveWindow::set_rows(const std::vector<TableCells>& rows, const QString& error) {
    table_->set_rows(rows);
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    table_->setVisible(error.isEmpty());
}

// Set before the base class emits finished, so whoever reacts to that signal finds is_open() on
// the handle already false.
void ResolveWindow::done(int result) {
    closed_ = true;
    QDialog::done(result);
}

// There is no check for an empty selection here; the keys go to on_action just as the table
// returns them.
void ResolveWindow::act(ResolveWindowRequest::Action action) {
    if (closed_ || !request_.on_action)
        return;
    // Taken before the callback runs, because the keys are positions in the current list and the
    // callback may refill it through the handle.
    const QList<int> keys = table_->selected_keys();
    // The handle may be all that is left of this window afterwards.
    const std::shared_ptr<ListWindow> keep = handle_;
    // No member is used after the call, since the callback may have closed the window.
    try {
        request_.on_action(*keep, action, keys);
    } catch (...) {
        report_unexpected_error(std::current_exception());
    }
}

} // namespace zorodi
