/*
 * Shows a list of addresses with controls to add or remove one, and leaves the changes to a
 * callback. Buttons and the Enter key lead to on_add() or on_remove(), which call on_action with
 * the handle, the action, a text and row numbers. The answer comes back through the handle's
 * set_rows(), which refills the list or shows an error instead. The text of the error label
 * doubles as state: on_add() reads it after the callback to decide whether the entry may be
 * cleared.
 */
#include "zizedide_zorodi/ui/suppression/suppression_window.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/list_window_parts.h"
#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/window_keys.h"
#include "zizedide_zorodi/ui/window_requests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorodi {

namespace {

constexpr int WIDTH = 420;
constexpr int HEIGHT = 400;

} // namespace

class SuppressionWindow::Handle final : public WidgetWindowHandle<ListWindow> {
public:
    void set_rows(const std::vector<TableCells>& rows, const QString& error) override {
        // The cast gives null once the window is gone, so a late update is dropped.
        if (auto* window = qobject_cast<SuppressionWindow*>(widget()))
            window->set_rows(rows, error);
    }
};

SuppressionWindow::SuppressionWindow(QWidget* parent, SuppressionWindowRequest request)
    : QWidget(parent, Qt::Window), request_(std::move(request)), handle_(std::make_shared<Handle>()) {
    // The handle starts out empty and reaches the window only after this call, so it comes before
    // anything else in the body.
    handle_->attach(this);
    // A plain widget has no finished signal to hang the deletion on, so closing itself triggers
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Suppression list (never send to these)"));
    setAccessibleName(windowTitle());
    resize(WIDTH, HEIGHT);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("suppressionList"));
    list_->setAccessibleName(QStringLiteral("Suppression list"));
    // on_remove() passes on a single row, so the list must not allow more than one to be selected.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    error_ = new LiveTextLabel(QStringLiteral("Suppression list problem"), QString(), this);
    error_->setObjectName(QStringLiteral("suppressionError"));
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error_->setProperty(STYLE_PROPERTY, QStringLiteral("Attention"));
    error_->hide();

    entry_ = new QLineEdit(this);
    entry_->setObjectName(QStringLiteral("suppressionEntry"));
    entry_->setAccessibleName(QStringLiteral("Address to add"));
    add_ = named_button(QStringLiteral("Add"), "addButton", this);
    remove_ = named_button(QStringLiteral("Remove selected"), "removeButton", this);
    close_ = named_button(QStringLiteral("Close"), "closeButton", this);

    auto* layout = new QVBoxLayout(this);
    // The list and the error have equal stretch but are not shown together after set_rows(), so
    // whichever is visible fills the same space.
    layout->addWidget(list_, 1);
    layout->addWidget(error_, 1);
    auto* entry_row = new QHBoxLayout;
    entry_row->addWidget(entry_, 1);
    entry_row->addWidget(add_);
    layout->addLayout(entry_row);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    connect(add_, &QPushButton::clicked, this, [this] { guarded([this] { on_add(); }); });
    // Enter in the entry does the same as the Add button.
    connect(entry_, &QLineEdit::returnPressed, this, [this] { guarded([this] { on_add(); }); });
    connect(remove_, &QPushButton::clicked, this, [this] { guarded([this] { on_remove(); }); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    setTabOrder(list_, entry_);
    setTabOrder(entry_, add_);
    setTabOrder(add_, remove_);
    setTabOrder(remove_, close_);
    close_on_escape(this);
}

SuppressionWindow::~SuppressionWindow() = default;

// Defined here because the header merely declares Handle, and converting to a pointer to its base
// needs the full class.
std::shared_ptr<ListWindow> SuppressionWindow::handle() const {
    return handle_;
}

// The error text is set even when empty, which clears an earlier error that on_add() would
// otherwise still see.
void SuppressionWindow::set_rows(const std::vector<TableCells>& rows, const QString& error) {
    fill_list(list_, rows);
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    list_->setVisible(error.isEmpty());
}

// Relies on on_action calling set_rows() before it returns. If that sets an error, the typed text
// stays for another try; if the error is empty, the entry is cleared for the next address. The
// text is passed on untrimmed and may be empty.
void SuppressionWindow::on_add() {
    const QString text = entry_->text();
    if (request_.on_action)
        request_.on_action(*handle_, SuppressionWindowRequest::Action::Add, text, {});
    // A refused add keeps what was typed, so nothing is lost while the file cannot be read.
    if (error_->text().isEmpty())
        entry_->clear();
}

void SuppressionWindow::on_remove() {
    // Qt keeps the current row and the selection apart, so a row can be current with nothing
    // selected; both are checked before removing.
    const int row = list_->currentRow();
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty() || row < 0)
        return;
    // Sends the text along with the zero-based row: with the third entry selected, the callback
    // gets its text and {2}.
    if (request_.on_action)
        request_.on_action(*handle_, SuppressionWindowRequest::Action::Remove, selected.first()->text(),
                           {row});
}

} // namespace zorodi
