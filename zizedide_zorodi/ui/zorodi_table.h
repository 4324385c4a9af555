#pragma once

#include "zizedide_zorodi/scheduler/app_view.h"

#include <QList>
#include <QStringList>
#include <QTreeWidget>

#include <optional>
#include <vector>

namespace zorodi {

// A read-only table of text cells with fixed headings and column widths. Each row is keyed by its
// position in the controller's list ("0" for the first), so a command finds its record by that key.
class ZorodiTable : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 24;

    ZorodiTable(const QStringList& headings, const QList<int>& widths, int visible_rows,
                QWidget* parent = nullptr);

    // Removes every row and inserts one per element, in order; the selection is cleared.
    void set_rows(const std::vector<TableCells>& rows);

    // Key of the first selected row (in table order), if any.
    std::optional<int> first_selected_key() const;
    QList<int> selected_keys() const;
    static int key_of(const QTreeWidgetItem* item);

    // The height that shows the headings and the given number of rows.
    int height_for_rows(int rows) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int visible_rows_;
};

} // namespace zorodi
