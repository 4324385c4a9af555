/*
 * Builds the DNS section's button row once and refills the domain list below it on request.
 * show_section replaces the whole list, while set_busy touches only the button. A click goes out
 * as checkRequested; results come back only when the owner calls show_section.
 */
#include "zizedide_zorodi/ui/health/dns_panel.h"

#include "zizedide_zorodi/health/dns_texts.h"
#include "zizedide_zorodi/ui/live_text_label.h"
#include "zizedide_zorodi/ui/widget_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorodi {

namespace {

constexpr int BOX_PADDING = 12;

// The label has no parent yet; adding it to a layout that belongs to a widget gives it one, and
// with that an owner.
LiveTextLabel* live_label(const QString& caption, const char* style) {
    auto* l = new LiveTextLabel(caption);
    set_style(l, style);
    return l;
}

} // namespace

DnsPanel::DnsPanel(QWidget* parent) : QGroupBox(QString::fromUtf8(DNS_SECTION_TITLE), parent) {
    setObjectName(QStringLiteral("dnsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(BOX_PADDING, BOX_PADDING, BOX_PADDING, BOX_PADDING);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    check_button_ = new QPushButton(QString::fromUtf8(CHECK_DNS_NOW_TEXT));
    check_button_->setObjectName(QStringLiteral("checkDnsButton"));
    check_button_->setCursor(Qt::PointingHandCursor);
    checked_ = live_label(QStringLiteral("DNS check status"), "CardSub");
    checked_->setObjectName(QStringLiteral("dnsCheckedStatus"));
    row->addWidget(check_button_);
    row->addSpacing(10);
    row->addWidget(checked_);
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(8);

    // The domains get a widget and layout of their own, so show_section can empty that layout
    // completely without touching the button row.
    domains_ = new QWidget;
    domains_->setObjectName(QStringLiteral("dnsDomains"));
    domains_layout_ = new QVBoxLayout(domains_);
    domains_layout_->setContentsMargins(0, 0, 0, 0);
    domains_layout_->setSpacing(0);
    column->addWidget(domains_);

    connect(check_button_, &QPushButton::clicked, this, &DnsPanel::checkRequested);
}

void DnsPanel::show_section(const QString& checked_text, const std::vector<HealthCard>& domains) {
    checked_->setText(checked_text);
    // Deleting a layout item leaves its widget alive, so both are deleted. For a spacing item
    // widget() is null, and deleting null does nothing.
    while (QLayoutItem* item = domains_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const HealthCard& domain : domains) {
        QLabel* heading = plain_label(QString(), "Card");
        heading->setObjectName(QStringLiteral("dnsDomain"));
        heading->setText(domain.domain);
        // The application's sheet sets every label's font; only a sheet of its own makes this one bold.
        heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
        domains_layout_->addSpacing(4);
        domains_layout_->addWidget(heading);
        for (qsizetype i = 0; i < domain.lines.size(); ++i) {
            // Lines are matched to DNS_RECORD_KINDS by position, so their order must follow that
            // array. A line past its end still appears, with a caption of just the domain and a
            // space.
            const QString kind = i < qsizetype(std::size(DNS_RECORD_KINDS)) ? dns_label(DNS_RECORD_KINDS[i]) : QString();
            LiveTextLabel* line = live_label(domain.domain + QLatin1Char(' ') + kind, "Card");
            line->setObjectName(QStringLiteral("dnsLine"));
            // Wrapped at the section's own width: a narrower cap than the layout's gives the label too little
            // height and cuts its second line.
            line->setWordWrap(true);
            line->setContentsMargins(12, 2, 0, 2);
            line->setText(domain.lines[i]);
            domains_layout_->addWidget(line);
        }
    }
}

// A disabled button emits no clicked signal, so no further checkRequested leaves the panel until
// set_busy(false).
void DnsPanel::set_busy(bool busy) {
    check_button_->setEnabled(!busy);
    check_button_->setText(QString::fromUtf8(busy ? DNS_CHECKING_TEXT : CHECK_DNS_NOW_TEXT));
}

} // namespace zorodi
