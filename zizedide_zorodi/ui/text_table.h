#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QTableView>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zorodi {

class TableFilterModel;

// The rows of a TextTable, read from a TableSource as the view asks for them: the model keeps only the
// number of rows it announced, so a long list costs the window nothing per row, and a change is passed on
// as the rows it concerns.
class TextTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(QStringList headings, QObject* parent = nullptr);

    // The source is not kept alive: once it is gone the cells read empty until the next update.
    void update(const std::shared_ptr<const TableSource>& source, const TableChange& change);
    // The rows' source while it lives, for reading many cells at once.
    std::shared_ptr<const TableSource> source() const { return source_.lock(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList headings_;
    std::weak_ptr<const TableSource> source_;
    int rows_ = 0;
};

// A read-only table of text cells with fixed headings and named column widths. Each row is keyed by
// its position in the controller's list ("0" for the first), so a command finds its record by that key.
// The columns always share the table's width: the stretch column takes what the others leave, and
// when the named widths do not fit, the others give up width down to what their heading and the cells
// in view need.
class TextTable : public QTableView {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 24;
    // Rows a table shows at the least before its window scrolls.
    static constexpr int MIN_ROWS = 4;
    // The stretch column keeps at least this width, or its named width when that is less.
    static constexpr int STRETCH_MIN_WIDTH = 120;

    TextTable(const QStringList& headings, const QList<int>& widths, int visible_rows, int stretch_column,
                QWidget* parent = nullptr);

    // Rows the person can filter by the text of the searched columns and sort by a click on a heading (a
    // third click brings back the list order). Called before the first rows arrive.
    void enable_sort_and_filter(const QList<int>& searched_columns);
    // Shows only the rows whose searched cells contain text, in any case; empty shows every row.
    void set_filter_text(const QString& text);
    // Rows the list holds, whether the filter shows them or not.
    int list_row_count() const;

    // The stretch column keeps its named width while the others give up theirs, and the table is never
    // narrower than that with every other heading and shrink floor whole: that column matters most.
    void keep_stretch_column_width();
    // Long texts of this column lose their middle rather than their end (addresses keep their domain).
    void set_elide_middle(int column);
    Qt::TextElideMode elide_mode(int column) const;

    // Shows these rows in place of the previous ones; the table keeps them. The selection is cleared.
    // problems: per row, the whole text of a problem its cell in problem_column names; empty: none.
    void set_rows(const std::vector<TableCells>& rows, int problem_column = -1,
                  const std::vector<QString>& problems = {});
    // Shows the rows of a source that outlives the table's use of it; the change says which rows differ
    // since the previous update. The selection is cleared.
    void update_rows(const std::shared_ptr<const TableSource>& source, const TableChange& change);

    // The rows shown, in the order shown.
    int row_count() const;
    QString heading(int column) const;
    QString cell_text(int row, int column) const;

    // Key of the first selected row (in table order), if any.
    std::optional<int> first_selected_key() const;
    QList<int> selected_keys() const;
    static int key_of(const QModelIndex& index);

    // The column headings.
    QHeaderView* header() const { return horizontalHeader(); }

    // The height that shows the headings and the given number of rows.
    int height_for_rows(int rows) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A column whose cells may be cut short (whole in their tooltip) when room is short, down to its
    // heading or the widest of these texts; other columns keep every cell in view whole.
    void set_shrink_floor(int column, const QStringList& floor_texts);
    // Lays the columns out for the given width of the rows' area (the viewport).
    void fit_columns(int width);

signals:
    // A double click on a row (not on the headings or below the last row), with the row's key.
    void rowActivated(int key);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void after_update();
    void apply_named_widths();
    int heading_width(int column) const;
    int content_width(int column) const;
    int floor_width(int column) const;
    int least_width(int column) const;

    TextTableModel* model_;
    TableFilterModel* filter_ = nullptr;
    std::shared_ptr<const TableSource> owned_; // rows given whole, kept here
    QList<int> named_widths_;
    std::map<int, QStringList> floor_texts_;
    int visible_rows_;
    int stretch_column_;
    bool keep_stretch_width_ = false;
};

} // namespace zorodi
