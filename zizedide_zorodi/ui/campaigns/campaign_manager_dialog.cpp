/*
 * Builds the campaign list window and turns its buttons into calls to the request's on_action.
 * Each such call carries the dialog's handle, through which the controller can send new rows or
 * open a file chooser over the window. The dialog changes no campaign itself: its list shows what
 * last came in through set_rows(), and a removal is reported as a row position.
 */
#include "zizedide_zorodi/ui/campaigns/campaign_manager_dialog.h"

#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/ui/list_window_parts.h"
#include "zizedide_zorodi/ui/theme.h"
#include "zizedide_zorodi/ui/window_requests.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorodi {

namespace {

constexpr int CARD_MARGIN = 14;
constexpr int LIST_CHARS = 50;
constexpr int LIST_LINES = 8;

} // namespace

// The dialog holds one share of this handle and handle() gives out others, so it can outlive the
// dialog. Both methods therefore check widget() before using it.
class CampaignManagerDialog::Handle final : public PromptingWindowHandle<CampaignManagerWindow> {
public:
    // The cast gives null for a missing widget as well as for one of another type, and the rows
    // are then dropped. The second argument is not used.
    void set_rows(const std::vector<TableCells>& rows, const QString&) override {
        if (auto* dialog = qobject_cast<CampaignManagerDialog*>(widget()))
            dialog->set_rows(rows);
    }
    // Without a window the request is answered at once with nullopt, so the caller is not left
    // waiting for a reply.
    void choose_file(const FileChooserRequest& request, Answer<std::optional<QString>> answer) override {
        if (widget())
            choose_file_over(widget(), request, std::move(answer));
        else
            answer(std::nullopt);
    }
};

CampaignManagerDialog::CampaignManagerDialog(QWidget* parent, CampaignManagerRequest request)
    : QDialog(parent), request_(std::move(request)), handle_(std::make_shared<Handle>()) {
    // Ties the handle to this dialog before a button can pass it to the controller.
    handle_->attach(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Manage campaigns"));
    setAccessibleName(windowTitle());
    setStyleSheet(
        QStringLiteral("CampaignManagerDialog { background: %1; }").arg(QString::fromLatin1(COLOR_CARD)));

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("campaignCard"));
    card->setProperty(STYLE_PROPERTY, QStringLiteral("Card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(CARD_MARGIN, CARD_MARGIN, CARD_MARGIN, CARD_MARGIN);
    card_layout->setSpacing(0);

    auto* explanation = new QLabel(
        QStringLiteral("Campaigns keep separate outreach lists (e.g. Vet Clinics vs. Corvane\n"
                       "Affiliates) from mixing -- each has its own contact CSV. Lock a sending\n"
                       "account to one campaign in \"Add/Edit account...\" so it only ever sends\n"
                       "that campaign's messages; leave an account's campaign as \"(any)\" and it\n"
                       "keeps working with whichever campaign is active, same as before."),
        card);
    explanation->setObjectName(QStringLiteral("campaignExplanation"));
    explanation->setProperty(STYLE_PROPERTY, QStringLiteral("CardSub"));
    explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    card_layout->addWidget(explanation);
    card_layout->addSpacing(10);

    list_ = new QListWidget(card);
    list_->setObjectName(QStringLiteral("campaignList"));
    list_->setAccessibleName(QStringLiteral("Campaigns"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    const QFontMetrics metrics(list_->font());
    list_->setMinimumSize(metrics.averageCharWidth() * LIST_CHARS + 2 * list_->frameWidth(),
                          metrics.lineSpacing() * LIST_LINES + 2 * list_->frameWidth());
    card_layout->addWidget(list_, 1);
    card_layout->addSpacing(10);

    auto* button_row = new QFrame(card);
    button_row->setProperty(STYLE_PROPERTY, QStringLiteral("Card"));
    auto* buttons = new QHBoxLayout(button_row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    add_ = named_button(QStringLiteral("Add campaign..."), "addCampaignButton", button_row);
    remove_ = named_button(QStringLiteral("Remove selected"), "removeCampaignButton", button_row);
    close_ = named_button(QStringLiteral("Close"), "closeButton", button_row);
    buttons->addWidget(add_);
    buttons->addSpacing(8);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    card_layout->addWidget(button_row);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);

    connect(add_, &QPushButton::clicked, this, [this] { guarded([this] { _on_add(); }); });
    connect(remove_, &QPushButton::clicked, this, [this] { guarded([this] { _on_remove(); }); });
    // Close takes the same way out as Escape and does not call on_action.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    // The order of these calls matters: each puts its second widget right after its first, which
    // gives list, add, remove, close.
    setTabOrder(list_, add_);
    setTabOrder(add_, remove_);
    setTabOrder(remove_, close_);
}

CampaignManagerDialog::~CampaignManagerDialog() = default;

std::shared_ptr<CampaignManagerWindow> CampaignManagerDialog::handle() const {
    return handle_;
}

void CampaignManagerDialog::set_rows(const std::vector<TableCells>& rows) {
    fill_list(list_, rows);
}

// Sends no row, since adding does not depend on the selection. Without an on_action the button
// does nothing.
void CampaignManagerDialog::_on_add() {
    if (request_.on_action)
        request_.on_action(*handle_, CampaignManagerRequest::Action::Add, {});
}

void CampaignManagerDialog::_on_remove() {
    const int row = list_->currentRow();
    // Both tests are needed: a Ctrl+click can clear the selection while the current row stays set,
    // and an empty list has the current row -1. Row 0 is a valid choice.
    if (list_->selectedItems().isEmpty() || row < 0)
        return;
    if (request_.on_action)
        request_.on_action(*handle_, CampaignManagerRequest::Action::Remove, {row});
}

} // namespace zorodi
