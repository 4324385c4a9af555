#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zorodi {

class DnsPanel;
class LiveTextLabel;

// The controls of the Health Check tab below its heading: the key with "Link / Refresh" and the link
// status, "Refresh results" with its status text, and the scrolling domain cards. It only shows what it is
// given and reports the two button presses.
class HealthPanel final : public QWidget {
    Q_OBJECT
public:
    explicit HealthPanel(QWidget* parent = nullptr);

    void set_key(const QString& key);
    QString key() const;
    void show_tab(const QString& link_status, const std::vector<HealthCard>& cards,
                  const QString& empty_text);
    void set_monitor_lines(const QString& domain, const QStringList& lines);
    void set_busy(HealthButton button, bool busy);
    void set_refresh_status(const QString& text);
    // The DNS section, first in the scrolling area above the domain cards.
    DnsPanel* dns_panel() const { return dns_panel_; }

signals:
    // The entry's text as typed.
    void linkRefreshRequested(const QString& key);
    void refreshResultsRequested();

private:
    QLineEdit* key_entry_;
    QPushButton* link_button_;
    LiveTextLabel* link_status_;
    QPushButton* refresh_button_;
    LiveTextLabel* refresh_status_;
    DnsPanel* dns_panel_;
    QWidget* cards_;
    QVBoxLayout* cards_layout_;
    QMap<QString, QList<QLabel*>> monitor_labels_; // domain -> its lines, for the cards shown now
};

} // namespace zorodi
