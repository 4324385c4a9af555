#pragma once

#include "zizedide_zorodi/scheduler/app_view.h"

#include <QList>
#include <QStringList>
#include <QTreeWidget>

#include <optional>
#include <vector>

namespace zorodi {

// A read-only table of text cells with fixed headings and named column widths. Each row is keyed by
// its position in the controller's list ("0" for the first), so a command finds its record by that key.
// The columns always share the table's width: the stretch column takes what the others leave, and
// when the named widths do not fit, the others give up width down to what their heading and cells need.
class ZorodiTable : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 24;
    // Rows a table shows at the least before its window scrolls.
    static constexpr int MIN_ROWS = 4;
    // The stretch column keeps at least this width, or its named width when that is less.
    static constexpr int STRETCH_MIN_WIDTH = 120;

    ZorodiTable(const QStringList& headings, const QList<int>& widths, int visible_rows, int stretch_column,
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

    // Lays the columns out for the given width of the rows' area (the viewport).
    void fit_columns(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int content_width(int column) const;

    QList<int> named_widths_;
    int visible_rows_;
    int stretch_column_;
};

} // namespace zorodi
