#pragma once
// Pieces the small list windows (suppression list, campaigns) are built from.

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>

#include <vector>

class QListWidget;
class QPushButton;
class QWidget;

namespace zorodi {

// A button named for tests and screen readers that Enter in the list does not press.
QPushButton* named_button(const QString& text, const char* object_name, QWidget* parent);

// Shows each row's first cell as one entry, in order.
void fill_list(QListWidget* list, const std::vector<TableCells>& rows);

} // namespace zorodi
