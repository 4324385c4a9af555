/*
 * Builds the tab's fixed controls once and swaps the domain cards beneath them. show_tab deletes
 * the old cards, builds new ones and records their line labels by domain in monitor_labels_;
 * set_monitor_lines later rewrites those labels in place, so a monitor update needs no rebuild.
 * The map holds plain pointers to labels owned by the cards, so the two must be replaced together.
 * User actions leave as signals, and set_busy and set_refresh_status show their progress.
 */
#include "zizedide_zorodi/ui/health/health_panel.h"

#include "zizedide_zorodi/ui/health/dns_panel.h"
#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/secret_entry.h"
#include "zizedide_zorodi/ui/widget_helpers.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorodi {

namespace {

constexpr int WRAP_WIDTH = 760;
constexpr int BOX_PADDING = 12;
const char* const LINK_TEXT = "Link / Refresh";
const char* const CHECKING_TEXT = "Checking...";

} // namespace

HealthPanel::HealthPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("healthPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* connect_box = new QGroupBox(QStringLiteral("Corvane Connect"));
    connect_box->setObjectName(QStringLiteral("corvaneConnectBox"));
    auto* box_layout = new QVBoxLayout(connect_box);
    box_layout->setContentsMargins(BOX_PADDING, BOX_PADDING, BOX_PADDING, BOX_PADDING);
    box_layout->setSpacing(0);

    auto* key_row = new QHBoxLayout;
    key_row->setSpacing(0);
    QLabel* key_label = plain_label(QStringLiteral("Corvane Connect key:"), "Card");
    key_entry_ = new QLineEdit;
    key_entry_->setObjectName(QStringLiteral("corvaneKeyEntry"));
    mask_secret_entry(key_entry_);
    key_entry_->setAccessibleName(QStringLiteral("Corvane Connect key"));
    // Room for about 42 characters plus 12 pixels: at an average of 7 pixels a character, 7 * 42 +
    // 12 = 306.
    key_entry_->setFixedWidth(QFontMetrics(key_entry_->font()).averageCharWidth() * 42 + 12);
    key_label->setBuddy(key_entry_);
    link_button_ = new QPushButton(QString::fromLatin1(LINK_TEXT));
    link_button_->setObjectName(QStringLiteral("linkRefreshButton"));
    link_button_->setCursor(Qt::PointingHandCursor);
    set_style(link_button_, "Accent");
    key_row->addWidget(key_label);
    key_row->addSpacing(6);
    key_row->addWidget(key_entry_);
    key_row->addSpacing(6);
    key_row->addWidget(link_button_);
    key_row->addStretch(1);
    box_layout->addLayout(key_row);

    link_status_ = new LiveTextLabel(QStringLiteral("Link status"));
    set_style(link_status_, "Card");
    link_status_->setObjectName(QStringLiteral("linkStatus"));
    link_status_->setWordWrap(true);
    link_status_->setMaximumWidth(WRAP_WIDTH);
    add_with_gaps(box_layout, link_status_, 8, 8);

    auto* refresh_row = new QHBoxLayout;
    refresh_row->setSpacing(0);
    refresh_button_ = new QPushButton(QStringLiteral("Refresh results"));
    refresh_button_->setObjectName(QStringLiteral("refreshResultsButton"));
    refresh_button_->setCursor(Qt::PointingHandCursor);
    refresh_status_ = new LiveTextLabel(QStringLiteral("Refresh status"));
    set_style(refresh_status_, "CardSub");
    refresh_status_->setObjectName(QStringLiteral("refreshStatus"));
    refresh_row->addWidget(refresh_button_);
    refresh_row->addSpacing(10);
    refresh_row->addWidget(refresh_status_);
    refresh_row->addStretch(1);
    box_layout->addLayout(refresh_row);
    add_with_gaps(column, connect_box, 0, 12);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("healthDomains"));
    // The content follows the viewport's width. With the horizontal bar switched off, anything
    // wider could not be scrolled into view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The DNS section needs no key, so it stands above the service's cards.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("healthContent"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(0);
    dns_panel_ = new DnsPanel;
    auto* dns_row = new QVBoxLayout;
    // The same right margin as cards_layout_, so the DNS section and the cards end at the same
    // edge.
    dns_row->setContentsMargins(0, 0, 12, 0);
    dns_row->addWidget(dns_panel_);
    content_layout->addLayout(dns_row);
    content_layout->addSpacing(12);
    cards_ = new QWidget;
    cards_->setObjectName(QStringLiteral("healthCards"));
    cards_layout_ = new QVBoxLayout(cards_);
    cards_layout_->setContentsMargins(0, 0, 12, 0);
    cards_layout_->setSpacing(0);
    cards_layout_->addStretch(1);
    content_layout->addWidget(cards_, 1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // The entry is read at the moment of the click, so the signal carries what is typed there now,
    // not the key last given to set_key.
    connect(link_button_, &QPushButton::clicked, this,
            [this] { emit linkRefreshRequested(key_entry_->text()); });
    // Enter goes through the button instead of emitting the signal itself: click() does nothing on
    // a disabled button, so Enter is also ignored while a link request is busy.
    connect(key_entry_, &QLineEdit::returnPressed, link_button_, &QPushButton::click);
    connect(refresh_button_, &QPushButton::clicked, this, &HealthPanel::refreshResultsRequested);
}

void HealthPanel::set_key(const QString& key) {
    key_entry_->setText(key);
}

QString HealthPanel::key() const {
    return key_entry_->text();
}

void HealthPanel::show_tab(const QString& link_status, const std::vector<HealthCard>& cards,
                           const QString& empty_text) {
    link_status_->setText(link_status);
    // Emptied before the cards are deleted, so the map never holds a pointer to a deleted label.
    monitor_labels_.clear();
    // Deleting a card's group box also deletes the line labels inside it. Spacing and stretch
    // items have no widget, so only the item goes.
    while (QLayoutItem* item = cards_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Without cards this one label stands in their place and monitor_labels_ stays empty, so
    // set_monitor_lines then changes nothing.
    if (cards.empty()) {
        QLabel* empty = plain_label(empty_text, "Sub");
        empty->setObjectName(QStringLiteral("noDomains"));
        empty->setWordWrap(true);
        add_with_gaps(cards_layout_, empty, 10, 10);
    }
    for (const HealthCard& card : cards) {
        auto* box = new QGroupBox(card.domain);
        box->setObjectName(QStringLiteral("domainCard"));
        box->setAccessibleName(card.domain);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(BOX_PADDING, BOX_PADDING, BOX_PADDING, BOX_PADDING);
        lines->setSpacing(0);
        // operator[] creates the empty list for a new domain. The labels are appended in the order
        // of card.lines, and set_monitor_lines relies on that order.
        QList<QLabel*>& held = monitor_labels_[card.domain];
        for (const QString& text : card.lines) {
            QLabel* line = plain_label(text, "Card");
            add_with_gaps(lines, line, 2, 2);
            held << line;
        }
        add_with_gaps(cards_layout_, box, 0, 12);
    }
    // The loop above also removed the stretch that keeps the cards at the top, so it is added
    // again after each refill.
    cards_layout_->addStretch(1);
}

void HealthPanel::set_monitor_lines(const QString& domain, const QStringList& lines) {
    // value() gives an empty list for a domain that has no card, and adds nothing to the map. The
    // shorter list sets the limit: with 4 labels and 3 lines the fourth label keeps its text, and
    // with 5 lines the fifth is dropped.
    const QList<QLabel*> labels = monitor_labels_.value(domain);
    for (qsizetype i = 0; i < labels.size() && i < lines.size(); ++i)
        labels[i]->setText(lines[i]);
}

// Only the link button changes its caption while busy; the refresh button has a status label
// beside it, filled through set_refresh_status.
void HealthPanel::set_busy(HealthButton button, bool busy) {
    if (button == HealthButton::LinkRefresh) {
        link_button_->setEnabled(!busy);
        link_button_->setText(QString::fromLatin1(busy ? CHECKING_TEXT : LINK_TEXT));
    } else {
        refresh_button_->setEnabled(!busy);
    }
}

void HealthPanel::set_refresh_status(const QString& text) {
    refresh_status_->setText(text);
}

} // namespace zorodi
