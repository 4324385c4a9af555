#include "zizedide_zorodi/ui/zorodi_table.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

namespace zorodi {

ZorodiTable::ZorodiTable(const QStringList& headings, const QList<int>& widths, int visible_rows,
                         QWidget* parent)
    : QTreeWidget(parent), visible_rows_(visible_rows) {
    setColumnCount(static_cast<int>(headings.size()));
    setHeaderLabels(headings);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);

    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionsMovable(false);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    head->setSectionResizeMode(QHeaderView::Fixed);
    for (int column = 0; column < widths.size() && column < columnCount(); ++column) {
        head->resizeSection(column, widths.at(column));
    }
}

void ZorodiTable::set_rows(const std::vector<TableCells>& rows) {
    clearSelection();
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto* item = new QTreeWidgetItem(rows[index]);
        item->setData(0, Qt::UserRole, QString::number(index));
        for (int column = 0; column < columnCount(); ++column) {
            item->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
            item->setSizeHint(column, QSize(-1, ROW_HEIGHT));
        }
        items.append(item);
    }
    addTopLevelItems(items);
}

int ZorodiTable::key_of(const QTreeWidgetItem* item) {
    bool ok = false;
    const int key = item ? item->data(0, Qt::UserRole).toString().toInt(&ok) : -1;
    return ok ? key : -1;
}

QList<int> ZorodiTable::selected_keys() const {
    QList<int> keys;
    for (int index = 0; index < topLevelItemCount(); ++index) {
        const QTreeWidgetItem* item = topLevelItem(index);
        if (item->isSelected()) {
            keys.append(key_of(item));
        }
    }
    return keys;
}

std::optional<int> ZorodiTable::first_selected_key() const {
    const QList<int> keys = selected_keys();
    if (keys.isEmpty()) {
        return std::nullopt;
    }
    return keys.first();
}

int ZorodiTable::height_for_rows(int rows) const {
    int height = header()->sizeHint().height() + rows * ROW_HEIGHT + 2 * frameWidth();
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        // Room for the horizontal bar, so the rows stay visible when the columns are wider than the table.
        height += horizontalScrollBar()->sizeHint().height();
    }
    return height;
}

QSize ZorodiTable::sizeHint() const {
    int width = 0;
    for (int column = 0; column < columnCount(); ++column) {
        width += header()->sectionSize(column);
    }
    return {width + 2 * frameWidth(), height_for_rows(visible_rows_)};
}

QSize ZorodiTable::minimumSizeHint() const {
    return {120, height_for_rows(std::min(visible_rows_, 3))};
}

} // namespace zorodi
