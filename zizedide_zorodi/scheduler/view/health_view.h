#pragma once
// The Health Check tab's cards and buttons.

#include <QString>
#include <QStringList>

namespace zorodi {

// One domain's card on the Health Check tab: its monitor lines in display order.
struct HealthCard {
    QString domain;
    QStringList lines;
};
enum class HealthButton { LinkRefresh, RefreshResults };

} // namespace zorodi
