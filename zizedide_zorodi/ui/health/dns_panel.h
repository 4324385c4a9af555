#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QGroupBox>
#include <QString>

#include <vector>

class QPushButton;
class QVBoxLayout;

namespace zorodi {

class LiveTextLabel;

// The Health Check tab's section "Your sending domains (checked from this computer)": "Check DNS now",
// when the shown results were checked, and each sending domain's four lines. It works without a key; it
// only shows what it is given and reports the button.
class DnsPanel final : public QGroupBox {
    Q_OBJECT
public:
    explicit DnsPanel(QWidget* parent = nullptr);

    void show_section(const QString& checked_text, const std::vector<HealthCard>& domains);
    void set_busy(bool busy);

signals:
    void checkRequested();

private:
    QPushButton* check_button_;
    LiveTextLabel* checked_;
    QWidget* domains_;
    QVBoxLayout* domains_layout_;
};

} // namespace zorodi
