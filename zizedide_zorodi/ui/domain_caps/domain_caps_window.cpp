/*
 * Shows a table of sending domains and passes its two cap commands to the callback in the request.
 * The window keeps no caps of its own: a button leads to act, which gives on_action the handle and
 * the selected keys, and new rows come back through the handle's set_rows. The handle is shared,
 * so a caller can hold it longer than the window lives.
 */
#include "zizedide_zorodi/ui/domain_caps/domain_caps_window.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/list_window_parts.h"
#include "zizedide_zorodi/ui/window_keys.h"
#include "zizedide_zorodi/ui/window_requests.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorodi {

namespace {

constexpr int WIDTH = 520;
constexpr int HEIGHT = 360;
constexpr int VISIBLE_ROWS = 8;

const QStringList HEADINGS{QStringLiteral("Domain"), QStringLiteral("Accounts"),
                           QStringLiteral("Combined cap"), QStringLiteral("Domain cap")};
// Paired with HEADINGS by position, so both lists must stay the same length. The four widths add
// up to 470, within the window's 520.
const QList<int> WIDTHS{200, 80, 100, 90};

} // namespace

class DomainCapsWindow::Handle final : public PromptingWindowHandle<PromptingListWindow> {
public:
    void set_rows(const std::vector<TableCells>& rows, const QString&) override {
        // qobject_cast passes a null pointer through as null, so rows that arrive when no window
        // is attached are dropped.
        if (auto* window = qobject_cast<DomainCapsWindow*>(widget()))
            window->set_rows(rows);
    }
};

DomainCapsWindow::DomainCapsWindow(QWidget* parent, DomainCapsRequest request)
    : QWidget(parent, Qt::Window), request_(std::move(request)), handle_(std::make_shared<Handle>()) {
    handle_->attach(this);
    // Closing destroys the window, so code outside should keep the handle and not a pointer to the
    // window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Domain caps"));
    setAccessibleName(windowTitle());
    resize(WIDTH, HEIGHT);

    auto* explanation = new QLabel(
        QStringLiteral("A domain's cap limits the messages all its accounts together send per day."), this);
    explanation->setObjectName(QStringLiteral("domainCapsExplanation"));
    explanation->setWordWrap(true);

    table_ = new TextTable(HEADINGS, WIDTHS, VISIBLE_ROWS, 0, this);
    table_->setObjectName(QStringLiteral("domainCapsTable"));
    table_->setAccessibleName(QStringLiteral("Sending domains"));

    set_ = named_button(QStringLiteral("Set cap..."), "setCapButton", this);
    clear_ = named_button(QStringLiteral("Clear cap"), "clearCapButton", this);
    close_ = named_button(QStringLiteral("Close"), "closeButton", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(set_);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    connect(set_, &QPushButton::clicked, this, [this] { act(DomainCapsRequest::Action::SetCap); });
    connect(clear_, &QPushButton::clicked, this, [this] { act(DomainCapsRequest::Action::ClearCap); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    setTabOrder(table_, set_);
    setTabOrder(set_, clear_);
    setTabOrder(clear_, close_);
    close_on_escape(this);
}

DomainCapsWindow::~DomainCapsWindow() = default;

std::shared_ptr<PromptingListWindow> DomainCapsWindow::handle() const {
    return handle_;
}

void DomainCapsWindow::set_rows(const std::vector<TableCells>& rows) {
    table_->set_rows(rows);
}

// Common path of both cap buttons; without a callback they do nothing.
void DomainCapsWindow::act(DomainCapsRequest::Action action) {
    if (!request_.on_action)
        return;
    // Taken before the callback runs, so the action applies to the selection at the click even if
    // the rows are replaced meanwhile. The list is not checked here, so an empty selection reaches
    // on_action too.
    const QList<int> keys = table_->selected_keys();
    guarded([this, action, &keys] { request_.on_action(*handle_, action, keys); });
}

} // namespace zorodi
