/*
 * Makes named buttons and refills list widgets. fill_list drops the old entries and adds one per
 * row, so an entry's index is also its row's index.
 */
#include "zizedide_zorodi/ui/list_window_parts.h"

#include <QListWidget>
#include <QPushButton>

namespace zorodi {

QPushButton* named_button(const QString& text, const char* object_name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setAutoDefault(false);
    return button;
}

void fill_list(QListWidget* list, const std::vector<TableCells>& rows) {
    list->clear();
    for (const TableCells& cells : rows)
        list->addItem(cells.value(0));
}

} // namespace zorodi
