#include "zizedide_zorodi/ui/text_table.h"

#include "zizedide_zorodi/ui/table_filter_model.h"
#include "zizedide_zorodi/ui/theme.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>

namespace zorodi {

namespace {

// Rows handed over whole, for the short tables.
class CellsSource final : public TableSource {
public:
    CellsSource(std::vector<TableCells> rows, int columns, int problem_column, std::vector<QString> problems)
        : rows_(std::move(rows)), columns_(columns), problem_column_(problem_column),
          problems_(std::move(problems)) {}
    int row_count() const override { return int(rows_.size()); }
    int column_count() const override { return columns_; }
    QString cell(int row, int column) const override {
        if (row < 0 || std::size_t(row) >= rows_.size())
            return {};
        return rows_[std::size_t(row)].value(column);
    }
    QString problem(int row, int column) const override {
        if (column != problem_column_ || row < 0 || std::size_t(row) >= problems_.size())
            return {};
        return problems_[std::size_t(row)];
    }

private:
    std::vector<TableCells> rows_;
    int columns_;
    int problem_column_;
    std::vector<QString> problems_;
};

// Every row as high as the others, whatever its text (the width still follows the text), and the row
// the keyboard is on framed while the table has the focus: the style sheet hides the focus frame of a
// single cell, which a table that selects whole rows has no use for.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }
    void set_elide_middle(int column) { elide_middle_.insert(column); }
    bool elides_middle(int column) const { return elide_middle_.contains(column); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (!view || !view->hasFocus() || view->currentIndex().row() != index.row())
            return;
        const bool selected = option.state & QStyle::State_Selected;
        QPen pen(selected ? QColor(Qt::white) : QColor(QString::fromLatin1(COLOR_ACCENT)));
        pen.setWidth(1);
        pen.setStyle(selected ? Qt::DotLine : Qt::SolidLine);
        painter->save();
        painter->setPen(pen);
        const QRect r = option.rect.adjusted(0, 0, -1, -1);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        if (index.column() == 0)
            painter->drawLine(r.topLeft(), r.bottomLeft());
        if (index.column() == index.model()->columnCount() - 1)
            painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (elide_middle_.contains(index.column()))
            option->textElideMode = Qt::ElideMiddle;
    }

private:
    int height_;
    QSet<int> elide_middle_;
};

} // namespace

TextTableModel::TextTableModel(QStringList headings, QObject* parent)
    : QAbstractTableModel(parent), headings_(std::move(headings)) {}

void TextTableModel::update(const std::shared_ptr<const TableSource>& source, const TableChange& change) {
    const bool same_source = source_.lock() == source;
    const int now = source ? source->row_count() : 0;
    using Kind = TableChange::Kind;
    // A change that does not add up to the rows the source has now is shown as a fresh start.
    const bool fits = same_source && [&] {
        switch (change.kind) {
        case Kind::None:
            return now == rows_;
        case Kind::RowsChanged:
            return now == rows_ && change.first >= 0 && change.count >= 0 &&
                   change.first + change.count <= rows_;
        case Kind::RowsInserted:
            return change.first >= 0 && change.count > 0 && change.first <= rows_ &&
                   now == rows_ + change.count;
        case Kind::RowsRemoved:
            return change.first >= 0 && change.count > 0 && change.first + change.count <= rows_ &&
                   now == rows_ - change.count;
        case Kind::Reset:
            break;
        }
        return false;
    }();
    if (!fits) {
        beginResetModel();
        source_ = source;
        rows_ = now;
        endResetModel();
        return;
    }
    switch (change.kind) {
    case Kind::RowsChanged:
        if (change.count > 0) {
            emit dataChanged(
                index(change.first, 0), index(change.first + change.count - 1, columnCount() - 1),
                {Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole, Qt::ForegroundRole});
        }
        break;
    case Kind::RowsInserted:
        beginInsertRows({}, change.first, change.first + change.count - 1);
        rows_ = now;
        endInsertRows();
        break;
    case Kind::RowsRemoved:
        beginRemoveRows({}, change.first, change.first + change.count - 1);
        rows_ = now;
        endRemoveRows();
        break;
    default:
        break;
    }
}

int TextTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(headings_.size());
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const auto source = source_.lock();
        return source ? source->cell(index.row(), index.column()) : QString();
    }
    case Qt::ToolTipRole: { // a narrow column cuts its text short; the whole text is a pointer rest away
        const auto source = source_.lock();
        if (!source)
            return QString();
        const QString problem = source->problem(index.row(), index.column());
        return problem.isEmpty() ? source->cell(index.row(), index.column()) : problem;
    }
    case Qt::AccessibleDescriptionRole: {
        const auto source = source_.lock();
        return source ? source->problem(index.row(), index.column()) : QString();
    }
    case Qt::ForegroundRole: {
        const auto source = source_.lock();
        if (source && !source->problem(index.row(), index.column()).isEmpty())
            return QBrush(QColor(QString::fromLatin1(COLOR_ATTENTION)));
        return {};
    }
    case Qt::UserRole:
        return QString::number(index.row());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size())
        return {};
    if (role == Qt::DisplayRole)
        return headings_.at(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags TextTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

TextTable::TextTable(const QStringList& headings, const QList<int>& widths, int visible_rows,
                         int stretch_column, QWidget* parent)
    : QTableView(parent), model_(new TextTableModel(headings, this)), named_widths_(widths),
      visible_rows_(visible_rows), stretch_column_(stretch_column) {
    setModel(model_);
    setItemDelegate(new RowDelegate(ROW_HEIGHT, this));
    // Tab leaves the table for the next control; the arrow keys move inside it.
    setTabKeyNavigation(false);
    // Rows of one height are laid out by arithmetic alone, however many there are.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(ROW_HEIGHT);
    rows->setDefaultSectionSize(ROW_HEIGHT);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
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
    apply_named_widths();
    // A double click below the last row hits no index and reports nothing; the headings are another widget.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int key = key_of(index);
        if (key >= 0) {
            emit rowActivated(key);
        }
    });
}

void TextTable::apply_named_widths() {
    for (int column = 0; column < named_widths_.size() && column < model_->columnCount(); ++column) {
        header()->resizeSection(column, named_widths_.at(column));
    }
}

void TextTable::enable_sort_and_filter(const QList<int>& searched_columns) {
    if (filter_)
        return;
    filter_ = new TableFilterModel(model_, searched_columns, this);
    setModel(filter_);
    QHeaderView* head = header();
    head->setSectionResizeMode(QHeaderView::Fixed);
    apply_named_widths();
    // No heading is sorted at first: the rows stand in list order, the order they are sent in.
    head->setSortIndicator(-1, Qt::AscendingOrder);
    head->setSortIndicatorClearable(true);
    setSortingEnabled(true);
}

void TextTable::set_filter_text(const QString& text) {
    if (filter_)
        filter_->set_filter_text(text);
}

int TextTable::list_row_count() const {
    return model_->rowCount();
}

void TextTable::keep_stretch_column_width() {
    keep_stretch_width_ = true;
    updateGeometry();
}

void TextTable::set_elide_middle(int column) {
    static_cast<RowDelegate*>(itemDelegate())->set_elide_middle(column);
}

Qt::TextElideMode TextTable::elide_mode(int column) const {
    return static_cast<const RowDelegate*>(itemDelegate())->elides_middle(column) ? Qt::ElideMiddle
                                                                                  : textElideMode();
}

void TextTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The frame is drawn around the whole row, not the one cell the view would repaint.
    viewport()->update();
}

void TextTable::set_rows(const std::vector<TableCells>& rows, int problem_column,
                           const std::vector<QString>& problems) {
    owned_ = std::make_shared<CellsSource>(rows, model_->columnCount(), problem_column, problems);
    model_->update(owned_, {TableChange::Kind::Reset, 0, 0});
    after_update();
}

void TextTable::update_rows(const std::shared_ptr<const TableSource>& source, const TableChange& change) {
    owned_.reset();
    model_->update(source, change);
    after_update();
}

void TextTable::after_update() {
    clearSelection();
    if (keep_stretch_width_) {
        // The least width follows the cells in view.
        updateGeometry();
    }
    // Before the first show the viewport has no real width; the first resize fits the columns.
    if (isVisible()) {
        fit_columns(viewport()->width());
    }
}

int TextTable::row_count() const {
    return model()->rowCount();
}

QString TextTable::heading(int column) const {
    return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString TextTable::cell_text(int row, int column) const {
    return model()->index(row, column).data().toString();
}

int TextTable::key_of(const QModelIndex& index) {
    bool ok = false;
    const int key = index.isValid() ? index.siblingAtColumn(0).data(Qt::UserRole).toString().toInt(&ok) : -1;
    return ok ? key : -1;
}

QList<int> TextTable::selected_keys() const {
    QModelIndexList rows = selectionModel()->selectedRows(0);
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<int> keys;
    keys.reserve(rows.size());
    for (const QModelIndex& index : rows) {
        keys.append(key_of(index));
    }
    return keys;
}

std::optional<int> TextTable::first_selected_key() const {
    const QList<int> keys = selected_keys();
    if (keys.isEmpty()) {
        return std::nullopt;
    }
    return keys.first();
}

int TextTable::height_for_rows(int rows) const {
    return header()->sizeHint().height() + rows * ROW_HEIGHT + 2 * frameWidth();
}

int TextTable::heading_width(int column) const {
    // The heading is drawn in the section font inside its padding; a table that sorts keeps room for the
    // sort mark beside it.
    const QFontMetrics section(font_section());
    int width = section.horizontalAdvance(heading(column)) + 2 * HEADING_PADDING_X + 4;
    if (filter_)
        width += style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, this) + HEADING_PADDING_X;
    return width;
}

int TextTable::content_width(int column) const {
    int width = heading_width(column);
    // Only the rows in view: the view's own measure reads every row while its rows are not laid out yet,
    // which after a fresh start of a long queue costs tens of milliseconds.
    const int first = std::max(0, rowAt(0));
    const int in_view = std::max(viewport()->height() / ROW_HEIGHT + 1, isVisible() ? 0 : visible_rows_);
    const int last = std::min(row_count(), first + in_view);
    // Measured as the cells are drawn: the text inside its padding, and a little room for the focus frame.
    const QFontMetrics cell(font());
    for (int row = first; row < last; ++row) {
        width = std::max(width, cell.horizontalAdvance(cell_text(row, column)) + 2 * CELL_PADDING_X + 8);
    }
    return width;
}

void TextTable::set_shrink_floor(int column, const QStringList& floor_texts) {
    // Takes effect at the next layout, as the named widths do.
    floor_texts_[column] = floor_texts;
}

int TextTable::floor_width(int column) const {
    const auto texts = floor_texts_.find(column);
    if (texts == floor_texts_.end()) {
        return std::numeric_limits<int>::max();
    }
    // Measured as content_width measures: heading or text inside its padding.
    const QFontMetrics cell(font());
    int width = heading_width(column);
    for (const QString& text : texts->second) {
        width = std::max(width, cell.horizontalAdvance(text) + 2 * CELL_PADDING_X + 8);
    }
    return width;
}

void TextTable::fit_columns(int width) {
    const int columns = model_->columnCount();
    if (width <= 0 || named_widths_.size() < columns) {
        return;
    }
    QList<int> result = named_widths_.mid(0, columns);
    int others_named = 0;
    for (int column = 0; column < columns; ++column) {
        if (column != stretch_column_) {
            others_named += result.at(column);
        }
    }
    const int stretch_min = keep_stretch_width_
                                ? named_widths_.value(stretch_column_)
                                : std::min(named_widths_.value(stretch_column_), STRETCH_MIN_WIDTH);
    const int room = width - stretch_min;
    if (others_named > room) {
        // Only now do the cells matter: the others give up width in proportion to what they can spare,
        // never below their content.
        int others_needed = 0;
        QList<int> needed(columns, 0);
        for (int column = 0; column < columns; ++column) {
            if (column == stretch_column_) {
                continue;
            }
            needed[column] = std::min({content_width(column), floor_width(column), result.at(column)});
            others_needed += needed.at(column);
        }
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
    // What the stretch column has beyond its named width goes back to columns whose cells in view are
    // cut, up to their content, those that may cut their cells first: a wide window shows long cells whole.
    auto grow = [&](int column) {
        const int surplus = result.at(stretch_column_) - named_widths_.value(stretch_column_);
        const int wanted = surplus > 0 ? std::min(surplus, content_width(column) - result.at(column)) : 0;
        if (wanted > 0) {
            result[column] += wanted;
            result[stretch_column_] -= wanted;
        }
    };
    for (const auto& [column, texts] : floor_texts_) {
        if (column < columns && column != stretch_column_)
            grow(column);
    }
    for (int column = 0; column < columns; ++column) {
        if (column != stretch_column_ && floor_texts_.count(column) == 0)
            grow(column);
    }
    QHeaderView* head = header();
    for (int column = 0; column < columns; ++column) {
        if (head->sectionSize(column) != result.at(column)) {
            head->resizeSection(column, result.at(column));
        }
    }
}

void TextTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fit_columns(viewport()->width());
}

QSize TextTable::sizeHint() const {
    int width = 0;
    for (const int named : named_widths_) {
        width += named;
    }
    return {width + 2 * frameWidth(), height_for_rows(visible_rows_)};
}

int TextTable::least_width(int column) const {
    if (column == stretch_column_)
        return named_widths_.value(column);
    // What fit_columns leaves a column at the least: its cells in view and its heading, down to its
    // shrink floor, never above its named width.
    return std::min({content_width(column), floor_width(column), named_widths_.value(column)});
}

QSize TextTable::minimumSizeHint() const {
    int width = 120;
    if (keep_stretch_width_) {
        width = 2 * frameWidth();
        for (int column = 0; column < model_->columnCount(); ++column)
            width += least_width(column);
        if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
            width += verticalScrollBar()->sizeHint().width();
    }
    return {width, height_for_rows(std::min(visible_rows_, MIN_ROWS))};
}

} // namespace zorodi
