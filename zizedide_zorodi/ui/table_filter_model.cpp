/*
 * Maps the rows a view sees to list rows and back, through vectors that are filled only while a
 * filter text or a sort column is set. Data flows one way: cells give keys_ and match_, keys_
 * gives order_, and order_ with match_ gives shown_ and its inverse shown_at_, which the index
 * mapping reads. Whoever alters an earlier vector must therefore rebuild the later ones. The
 * source's signals drive the updates in pairs: the "about to" handler opens a change towards the
 * views, and the matching handler brings the vectors up to date before closing it.
 */
#include "zizedide_zorodi/ui/table_filter_model.h"

#include "zizedide_zorodi/ui/text_table.h"

#include <QStringMatcher>

#include <algorithm>
#include <numeric>
#include <utility>

namespace zorodi {

namespace {

// Past this many rows in one change, placing each anew costs more than sorting them all.
constexpr int MEND_ONE_BY_ONE = 64;

// One UTF-16 unit folded as the filter compares it. Most cells are ASCII, which is folded without a table
// lookup: this is what makes a keystroke cheap on a long list.
inline char16_t fold(char16_t c) {
    // Unit for unit, so the folded text is exactly as long as the original and positions in both
    // agree; contains_folded relies on this when it compares in place.
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    return QChar::toCaseFolded(c);
}

QString folded(QStringView text) {
    // Left uninitialized because the loop below writes every unit of it.
    QString out(text.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        to[i] = fold(text[i].unicode());
    return out;
}

// Whether text holds needle (already folded) in any case.
bool contains_folded(QStringView text, QStringView needle) {
    // Folds text as it goes rather than making a folded copy of each cell. With text "Abc" and
    // needle "bc", m is 2 and n is 3: i = 0 fails on the first unit, i = 1 matches and j reaches
    // 2, so the answer is true.
    const qsizetype m = needle.size();
    const qsizetype n = text.size();
    // An empty needle is in every text, and returning here also keeps the loop from reading w[0]
    // when there is none.
    if (m == 0)
        return true;
    const char16_t* t = text.utf16();
    const char16_t* w = needle.utf16();
    // A text shorter than the needle never enters the loop, and i + j stays below n inside it.
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (fold(t[i]) != w[0])
            continue;
        qsizetype j = 1;
        while (j < m && fold(t[i + j]) == w[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

} // namespace

// Nothing is built here: with no filter text and sort column -1 the model starts out passing rows
// through, and the empty vectors are right for that state. The base class does not forward the
// source's row and data changes, hence the connections.
TableFilterModel::TableFilterModel(TextTableModel* source, QList<int> searched_columns, QObject* parent)
    : QAbstractProxyModel(parent), source_(source), columns_(std::move(searched_columns)) {
    QAbstractProxyModel::setSourceModel(source);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &TableFilterModel::on_about_to_reset);
    connect(source, &QAbstractItemModel::modelReset, this, &TableFilterModel::on_reset);
    connect(source, &QAbstractItemModel::dataChanged, this, &TableFilterModel::on_data_changed);
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, &TableFilterModel::on_about_to_insert);
    connect(source, &QAbstractItemModel::rowsInserted, this, &TableFilterModel::on_inserted);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TableFilterModel::on_about_to_remove);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &TableFilterModel::on_removed);
}

QString TableFilterModel::cell(const TableSource& source, int row, int column) const {
    return source.cell(row, column);
}

QString TableFilterModel::sort_key(const TableSource& source, int row) const {
    // Folded once here, so the many comparisons of a sort compare plain characters.
    return cell(source, row, sort_column_).toCaseFolded();
}

bool TableFilterModel::matches(const TableSource& source, int row) const {
    if (text_.isEmpty())
        return true;
    // One matching column is enough, so the remaining cells of the row are not even fetched.
    for (const int column : columns_) {
        if (contains_folded(cell(source, row, column), needle_))
            return true;
    }
    return false;
}

// Needs a key for both rows, so it may be called only while a sort column is set. The final
// comparison by row number makes this a total order: std::sort, which is not stable, still gives
// one definite result, and place() finds exactly one spot for a row.
bool TableFilterModel::before(int a, int b) const {
    const int order = keys_[std::size_t(a)].compare(keys_[std::size_t(b)]);
    if (order != 0)
        return sort_order_ == Qt::AscendingOrder ? order < 0 : order > 0;
    // Rows of equal cells keep their list order, both ways.
    return a < b;
}

void TableFilterModel::rebuild_all() {
    const auto source = source_->source();
    const int rows = source_->rowCount();
    // Sized by the source model's row count; keys_ stays empty without a sort column, and code
    // that touches it checks sort_column_ first.
    keys_.assign(std::size_t(sort_column_ >= 0 ? rows : 0), QString());
    match_.assign(std::size_t(rows), 1);
    if (source) {
        for (int row = 0; row < rows; ++row) {
            if (sort_column_ >= 0)
                keys_[std::size_t(row)] = sort_key(*source, row);
            match_[std::size_t(row)] = matches(*source, row);
        }
    }
    rebuild_order();
    rebuild_shown();
}

void TableFilterModel::rebuild_order() {
    // Starts from list order 0, 1, 2 and so on, which is already the answer when no column is
    // sorted.
    order_.resize(match_.size());
    std::iota(order_.begin(), order_.end(), 0);
    if (sort_column_ >= 0)
        std::sort(order_.begin(), order_.end(), [this](int a, int b) { return before(a, b); });
}

// Walks order_ once and numbers the rows that match. With order_ 2, 0, 1 and match_ 1, 0, 1 by
// list row, shown_ becomes 2, 0 and shown_at_ becomes 1, -1, 0: list row 0 is shown second, row 1
// is hidden and row 2 comes first.
void TableFilterModel::rebuild_shown() {
    shown_.clear();
    shown_at_.assign(match_.size(), -1);
    for (const int row : order_) {
        if (match_[std::size_t(row)]) {
            shown_at_[std::size_t(row)] = int(shown_.size());
            shown_.push_back(row);
        }
    }
}

// Both ends are included, and the vectors must already have entries for these rows. Only keys_ and
// match_ are written; order_ and the shown rows are left to the caller.
void TableFilterModel::read_rows(int first, int last) {
    const auto source = source_->source();
    for (int row = first; row <= last; ++row) {
        if (sort_column_ >= 0)
            keys_[std::size_t(row)] = source ? sort_key(*source, row) : QString();
        match_[std::size_t(row)] = source ? matches(*source, row) : text_.isEmpty();
    }
}

// The row must not be in order_ yet and its key must already be read, because the binary search
// compares by key.
void TableFilterModel::place(int row) {
    const auto at =
        std::lower_bound(order_.begin(), order_.end(), row, [this](int a, int b) { return before(a, b); });
    order_.insert(at, row);
}

void TableFilterModel::mend_rows(int first, int last) {
    read_rows(first, last);
    // Without a sort column order_ is plain list order, which a change of cell text cannot alter.
    if (sort_column_ >= 0) {
        if (last - first + 1 > MEND_ONE_BY_ONE) {
            rebuild_order();
        } else {
            for (int row = first; row <= last; ++row) {
                order_.erase(std::find(order_.begin(), order_.end(), row));
                place(row);
            }
        }
    }
    rebuild_shown();
}

void TableFilterModel::set_filter_text(const QString& text) {
    const QString wanted = text.trimmed();
    // Blanks typed around the text change nothing, so they cause no reset and the views keep their
    // selection.
    if (wanted == text_)
        return;
    // Read before text_ is replaced, since passes_through() depends on it. It tells below whether
    // the vectors hold anything to start from.
    const bool was_passing = passes_through();
    // A longer text can only keep fewer rows: those the shorter one passed over stay out.
    const bool narrowing = !was_passing && !text_.isEmpty() && contains_folded(wanted, needle_);
    beginResetModel();
    text_ = wanted;
    needle_ = folded(text_);
    if (passes_through()) {
        drop_held();
    } else if (was_passing) {
        // Nothing was held while rows passed through, so keys, matches and order all have to be
        // made now.
        rebuild_all();
    } else {
        const auto source = source_->source();
        // The sort order does not depend on the filter, so only the matches are redone. Going from
        // "ab" to "xab" skips rows whose match is already 0; going from "ab" to "ac" tests every
        // row again. An emptied text under a sort column also comes here, and then every row
        // matches.
        for (std::size_t row = 0; row < match_.size(); ++row) {
            if (narrowing && !match_[row])
                continue;
            match_[row] = source ? matches(*source, int(row)) : text_.isEmpty();
        }
        rebuild_shown();
    }
    endResetModel();
}

void TableFilterModel::sort(int column, Qt::SortOrder order) {
    // The direction means nothing in list order; fixing it makes a second request for list order
    // equal to the first, which then returns early.
    if (column < 0)
        order = Qt::AscendingOrder;
    if (column == sort_column_ && order == sort_order_)
        return;
    const bool was_passing = passes_through();
    // Reversing the direction of the same column keeps the keys and only sorts again.
    const bool same_keys = column == sort_column_ && keys_.size() == match_.size();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, which carry the views' selection and current row, are translated to
    // source rows while the old column and shown rows still stand. After the rebuild the same
    // source rows are mapped back to where they now appear.
    const QModelIndexList before_sort = persistentIndexList();
    QModelIndexList rows;
    for (const QModelIndex& index : before_sort)
        rows.append(mapToSource(index));
    sort_column_ = column;
    sort_order_ = order;
    if (passes_through()) {
        drop_held();
    } else if (was_passing) {
        rebuild_all();
    } else {
        // The matches stand; only the keys of a new column are read.
        if (sort_column_ < 0) {
            keys_.clear();
        } else if (!same_keys) {
            const auto source = source_->source();
            keys_.assign(match_.size(), QString());
            for (std::size_t row = 0; source && row < keys_.size(); ++row)
                keys_[row] = sort_key(*source, int(row));
        }
        rebuild_order();
        rebuild_shown();
    }
    QModelIndexList after_sort;
    for (const QModelIndex& index : rows)
        after_sort.append(mapFromSource(index));
    changePersistentIndexList(before_sort, after_sort);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex TableFilterModel::mapToSource(const QModelIndex& proxy) const {
    if (!proxy.isValid() || proxy.model() != this)
        return {};
    if (passes_through())
        return source_->index(proxy.row(), proxy.column());
    // An index kept from before a change may lie past the rows now shown; it maps to nothing
    // instead of reading beyond shown_.
    if (proxy.row() < 0 || std::size_t(proxy.row()) >= shown_.size())
        return {};
    return source_->index(shown_[std::size_t(proxy.row())], proxy.column());
}

QModelIndex TableFilterModel::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid())
        return {};
    if (passes_through())
        return index(source.row(), source.column());
    if (source.row() < 0 || std::size_t(source.row()) >= shown_at_.size())
        return {};
    // A row the filter hides has -1 here and so gets an invalid index.
    const int row = shown_at_[std::size_t(source.row())];
    return row < 0 ? QModelIndex() : index(row, source.column());
}

QModelIndex TableFilterModel::index(int row, int column, const QModelIndex& parent) const {
    // Uses this model's own counts, so the limit is the number of shown rows while filtering and
    // the full list while passing through.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TableFilterModel::parent(const QModelIndex&) const {
    return {};
}

int TableFilterModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return passes_through() ? source_->rowCount() : int(shown_.size());
}

int TableFilterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : source_->columnCount();
}

QVariant TableFilterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The headings are the source's whatever the rows shown, even when none is.
    if (orientation == Qt::Horizontal)
        return source_->headerData(section, orientation, role);
    return QAbstractProxyModel::headerData(section, orientation, role);
}

void TableFilterModel::on_about_to_reset() {
    beginResetModel();
}

void TableFilterModel::on_reset() {
    // The vectors still describe the list before the reset, so they are rebuilt before
    // endResetModel() lets views read again.
    if (!passes_through())
        rebuild_all();
    endResetModel();
}

void TableFilterModel::on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                       const QList<int>& roles) {
    if (!top_left.isValid() || !bottom_right.isValid())
        return;
    if (passes_through()) {
        emit dataChanged(index(top_left.row(), top_left.column()),
                         index(bottom_right.row(), bottom_right.column()), roles);
        return;
    }
    // Copies of the old state serve twice: to see whether the change moved anything, and to put
    // the old rows back while views are told about it.
    std::vector<int> old_shown = shown_;
    std::vector<int> old_shown_at = shown_at_;
    mend_rows(top_left.row(), bottom_right.row());
    if (shown_ == old_shown) {
        // Neighbouring list rows may be far apart on screen, so each gets its own signal. With
        // shown_ 4, 0, 3 a change of list rows 3 to 4 is reported for shown rows 2 and 0; hidden
        // rows are skipped.
        for (int row = top_left.row(); row <= bottom_right.row(); ++row) {
            const int at = shown_at_[std::size_t(row)];
            if (at >= 0)
                emit dataChanged(index(at, top_left.column()), index(at, bottom_right.column()), roles);
        }
        return;
    }
    // Rows came or went, or moved: views learn of it with the old rows still in place for them.
    std::swap(shown_, old_shown);
    std::swap(shown_at_, old_shown_at);
    // From here until the swap back, shown_ holds the old rows and old_shown the new ones. A
    // different count cannot be told as a mere move of rows, so views get a reset.
    if (shown_.size() != old_shown.size()) {
        beginResetModel();
        std::swap(shown_, old_shown);
        std::swap(shown_at_, old_shown_at);
        endResetModel();
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Equal counts can still mean that one row left and another came; an index on the row that
    // left maps back to an invalid one.
    const QModelIndexList before_move = persistentIndexList();
    QModelIndexList rows;
    for (const QModelIndex& index : before_move)
        rows.append(mapToSource(index));
    std::swap(shown_, old_shown);
    std::swap(shown_at_, old_shown_at);
    QModelIndexList after_move;
    for (const QModelIndex& index : rows)
        after_move.append(mapFromSource(index));
    changePersistentIndexList(before_move, after_move);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TableFilterModel::drop_held() {
    keys_.clear();
    match_.clear();
    order_.clear();
    shown_.clear();
    shown_at_.clear();
}

// The matching end call chooses by passes_through() again, so filter and sort column must not
// change between the two calls.
void TableFilterModel::begin_row_change(RowChange change, const QModelIndex& parent, int first, int last) {
    if (parent.isValid())
        return;
    if (!passes_through())
        beginResetModel();
    else if (change == RowChange::Insert)
        beginInsertRows({}, first, last);
    else
        beginRemoveRows({}, first, last);
}

bool TableFilterModel::end_passed_row_change(RowChange change, const QModelIndex& parent) {
    if (parent.isValid())
        return true;
    if (!passes_through())
        return false;
    if (change == RowChange::Insert)
        endInsertRows();
    else
        endRemoveRows();
    return true;
}

void TableFilterModel::on_about_to_insert(const QModelIndex& parent, int first, int last) {
    begin_row_change(RowChange::Insert, parent, first, last);
}

void TableFilterModel::on_inserted(const QModelIndex& parent, int first, int last) {
    if (end_passed_row_change(RowChange::Insert, parent))
        return;
    const int count = last - first + 1;
    // Renumbers the old rows before the new ones join. Two rows inserted at 1 turn order_ 2, 0, 1
    // into 4, 0, 3, which leaves numbers 1 and 2 free for them; the sorted sequence itself is
    // undisturbed.
    for (int& row : order_) {
        if (row >= first)
            row += count;
    }
    if (sort_column_ >= 0)
        keys_.insert(keys_.begin() + first, std::size_t(count), QString());
    // The 0 only makes room; read_rows fills in the real matches, and the keys that place() needs,
    // before any row is placed.
    match_.insert(match_.begin() + first, std::size_t(count), 0);
    read_rows(first, last);
    // Up to 64 new rows are placed singly, 65 or more are sorted in with the rest. List order
    // needs no search, so it is simply numbered afresh.
    if (sort_column_ < 0 || count > MEND_ONE_BY_ONE) {
        rebuild_order();
    } else {
        for (int row = first; row <= last; ++row)
            place(row);
    }
    rebuild_shown();
    endResetModel();
}

void TableFilterModel::on_about_to_remove(const QModelIndex& parent, int first, int last) {
    begin_row_change(RowChange::Remove, parent, first, last);
}

void TableFilterModel::on_removed(const QModelIndex& parent, int first, int last) {
    if (end_passed_row_change(RowChange::Remove, parent))
        return;
    const int count = last - first + 1;
    // Taking rows out leaves the others sorted, so nothing is compared again. Removing rows 1 to 2
    // from order_ 4, 0, 3, 1, 2 leaves 4, 0, 3, which the loop below renumbers to 2, 0, 1.
    order_.erase(std::remove_if(order_.begin(), order_.end(),
                                [first, last](int row) { return row >= first && row <= last; }),
                 order_.end());
    for (int& row : order_) {
        if (row > last)
            row -= count;
    }
    // keys_ is empty without a sort column, and erasing from it then would run past its end.
    if (sort_column_ >= 0)
        keys_.erase(keys_.begin() + first, keys_.begin() + last + 1);
    match_.erase(match_.begin() + first, match_.begin() + last + 1);
    rebuild_shown();
    endResetModel();
}

} // namespace zorodi
