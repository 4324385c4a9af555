#include "zizedide_zorodi/ui/zorodi_table.h"

#include "zizedide_zorodi/ui/theme.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace zorodi {

ZorodiTable::ZorodiTable(const QStringList& headings, const QList<int>& widths, int visible_rows,
                         int stretch_column, QWidget* parent)
    : QTreeWidget(parent), named_widths_(widths), visible_rows_(visible_rows),
      stretch_column_(stretch_column) {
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
    // Only when even the narrowest columns overflow; fit_columns keeps that from happening at the
    // window's own sizes.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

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
            // A narrow column cuts its text short; the whole text is a pointer rest away.
            item->setToolTip(column, item->text(column));
        }
        items.append(item);
    }
    addTopLevelItems(items);
    // Before the first show the viewport has no real width; the first resize fits the columns.
    if (isVisible()) {
        fit_columns(viewport()->width());
    }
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
    return header()->sizeHint().height() + rows * ROW_HEIGHT + 2 * frameWidth();
}

int ZorodiTable::content_width(int column) const {
    // The heading is drawn in the section font inside its padding; the header's own size hint also
    // keeps room for a sort mark these tables never show.
    const QFontMetrics section(font_section());
    const int heading = section.horizontalAdvance(headerItem()->text(column)) + 2 * HEADING_PADDING_X + 4;
    return std::max(heading, sizeHintForColumn(column));
}

void ZorodiTable::fit_columns(int width) {
    const int columns = columnCount();
    if (width <= 0 || named_widths_.size() < columns) {
        return;
    }
    QList<int> result = named_widths_.mid(0, columns);
    int others_named = 0;
    int others_needed = 0;
    QList<int> needed(columns, 0);
    for (int column = 0; column < columns; ++column) {
        if (column == stretch_column_) {
            continue;
        }
        needed[column] = std::min(content_width(column), result.at(column));
        others_named += result.at(column);
        others_needed += needed.at(column);
    }
    const int stretch_min = std::min(named_widths_.value(stretch_column_), STRETCH_MIN_WIDTH);
    const int room = width - stretch_min;
    if (others_named > room) {
        // The others give up width in proportion to what they can spare, never below their content.
        const int spare = others_named - others_needed;
        const int give = std::min(others_named - room, spare);
        int given = 0;
        for (int column = 0; column < columns; ++column) {
            if (column == stretch_column_ || spare == 0) {
                continue;
            }
            const int share =
                static_cast<int>(static_cast<qint64>(give) * (result.at(column) - needed.at(column)) / spare);
            result[column] -= share;
            given += share;
        }
        others_named -= given;
    }
    // The widest text column takes what the others leave; what is left of a pixel goes to it too.
    result[stretch_column_] = std::max(width - others_named, std::min(stretch_min, 40));
    QHeaderView* head = header();
    for (int column = 0; column < columns; ++column) {
        if (head->sectionSize(column) != result.at(column)) {
            head->resizeSection(column, result.at(column));
        }
    }
}

void ZorodiTable::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    fit_columns(viewport()->width());
}

QSize ZorodiTable::sizeHint() const {
    int width = 0;
    for (const int named : named_widths_) {
        width += named;
    }
    return {width + 2 * frameWidth(), height_for_rows(visible_rows_)};
}

QSize ZorodiTable::minimumSizeHint() const {
    return {120, height_for_rows(std::min(visible_rows_, MIN_ROWS))};
}

} // namespace zorodi
