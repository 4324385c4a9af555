#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QAbstractProxyModel>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace zorodi {

class TextTableModel;

// The rows of a table as the person asked to see them: only those whose text in one of the searched
// columns contains the filter text (in any case), in the order of the clicked heading or else in list
// order. Every row keeps its key, so a command finds the row the person sees selected whatever the order
// and the filter.
//
// Built for long lists: without a filter and a sort order it passes the rows and their changes straight
// through; with them it keeps the order and the matches of every row and mends them for the rows a change
// concerns, so one send result does not sort or search the whole list again, and a keystroke that makes
// the filter longer looks only at the rows the shorter one kept.
class TableFilterModel final : public QAbstractProxyModel {
    Q_OBJECT
public:
    TableFilterModel(TextTableModel* source, QList<int> searched_columns, QObject* parent = nullptr);

    void set_filter_text(const QString& text);
    QString filter_text() const { return text_; }

    // column -1: list order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool passes_through() const { return text_.isEmpty() && sort_column_ < 0; }
    QString cell(const TableSource& source, int row, int column) const;
    QString sort_key(const TableSource& source, int row) const;
    bool matches(const TableSource& source, int row) const;
    bool before(int a, int b) const;

    // Every row's sort key and match, and the shown rows from them; all of it let go once rows pass
    // straight through.
    void rebuild_all();
    void drop_held();
    void rebuild_order();
    void rebuild_shown();
    // The rows' keys and matches anew; a row put in its place in the order; both, for changed rows.
    void read_rows(int first, int last);
    void place(int row);
    void mend_rows(int first, int last);

    void on_about_to_reset();
    void on_reset();
    void on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                         const QList<int>& roles);
    // Root rows that come or go pass straight through while nothing filters or sorts; otherwise views get
    // a reset around the change. Child rows are none of this model's.
    enum class RowChange { Insert, Remove };
    void begin_row_change(RowChange change, const QModelIndex& parent, int first, int last);
    // True when nothing is left to do: a child row's change, or one that passed through.
    bool end_passed_row_change(RowChange change, const QModelIndex& parent);
    void on_about_to_insert(const QModelIndex& parent, int first, int last);
    void on_inserted(const QModelIndex& parent, int first, int last);
    void on_about_to_remove(const QModelIndex& parent, int first, int last);
    void on_removed(const QModelIndex& parent, int first, int last);

    TextTableModel* source_;
    QList<int> columns_;
    QString text_;
    QString needle_; // text_ folded
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;

    // Held only while a filter or a sort order is in use.
    std::vector<QString> keys_;   // by list row: the cell of the sort column, case-folded
    std::vector<char> match_;     // by list row
    std::vector<int> order_;      // list rows in sort order (list order when unsorted)
    std::vector<int> shown_;      // list rows shown, in order
    std::vector<int> shown_at_;   // by list row: its row in shown_, or -1
    bool passing_change_ = false; // a change passed through is under way
};

} // namespace zorodi
