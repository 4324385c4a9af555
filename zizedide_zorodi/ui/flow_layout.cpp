/*
 * Breaks a row of items into lines within the width it is given. setGeometry runs arrange once
 * over the items in order, and the height that arrange returns is kept in arranged_height_, which
 * minimumSize and sizeHint report from then on. items_ and extra_gaps_ run in parallel, so adding
 * or taking an item changes both at the same index.
 */
#include "zizedide_zorodi/ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace zorodi {

namespace {
// Caps the width a wrapping item must find free on a started line: with 300 pixels left after the
// gap, a label whose hint is 600 wide stays and wraps at 300, unless its minimum width is larger.
constexpr int WRAPPING_ITEM_MIN_WIDTH = 240;
}

FlowLayout::FlowLayout(int horizontal_spacing, int vertical_spacing, QWidget* parent)
    : QLayout(parent), h_spacing_(horizontal_spacing), v_spacing_(vertical_spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt returns null once the list is empty, which ends the loop. The layout owns its items.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

// The item must already have been added, since addItem creates its slot; a gap for any other index
// is ignored.
void FlowLayout::set_extra_gap_before(int index, int gap) {
    if (index >= 0 && index < extra_gaps_.size()) {
        extra_gaps_[index] = gap;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    extra_gaps_.append(0);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return items_.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    extra_gaps_.removeAt(index);
    return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins m = contentsMargins();
    size += QSize(m.left() + m.right(), m.top() + m.bottom());
    // Before the first setGeometry the value is -1, and the tallest single item stands in for the
    // height.
    if (arranged_height_ >= 0) {
        size.setHeight(arranged_height_);
    }
    return size;
}

// The width is that of all items on one line, so a parent with enough room never forces a break.
QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    bool first = true;
    for (int index = 0; index < items_.size(); ++index) {
        const QLayoutItem* item = items_.at(index);
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        width += (first ? 0 : h_spacing_ + extra_gaps_.at(index)) + hint.width();
        height = std::max(height, hint.height());
        first = false;
    }
    const QMargins m = contentsMargins();
    if (arranged_height_ >= 0) {
        return {width + m.left() + m.right(), arranged_height_};
    }
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const int height = arrange(rect, true);
    if (height != arranged_height_) {
        // Stored before the call is queued, so a following pass that gives the same height posts
        // nothing and the exchange with the parent settles.
        arranged_height_ = height;
        // Not from inside this layout pass: the parent lays out again with the new height.
        QMetaObject::invokeMethod(
            this, [this] { invalidate(); }, Qt::QueuedConnection);
    }
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int line_height = 0;
    bool line_empty = true;
    for (int index = 0; index < items_.size(); ++index) {
        QLayoutItem* item = items_.at(index);
        if (item->isEmpty()) {
            continue;
        }
        QSize size = item->sizeHint();
        const int gap = line_empty ? 0 : h_spacing_ + extra_gaps_.at(index);
        // A wrapping item takes the rest of the line when that leaves it a useful width.
        const bool wraps = item->hasHeightForWidth();
        const int needed = wraps ? std::min(size.width(), WRAPPING_ITEM_MIN_WIDTH) : size.width();
        // QRect::right() is x + width - 1, hence the + 1: in an area 200 wide from 0, an item
        // ending at 200 still fits. The first item of a line is never moved down, however wide it
        // is.
        if (!line_empty && x + gap + needed > area.right() + 1) {
            x = area.x();
            y += line_height + v_spacing_;
            line_height = 0;
            line_empty = true;
        }
        const int start = line_empty ? x : x + gap;
        const int room = area.right() + 1 - start;
        if (wraps || size.width() > room) {
            size.setWidth(std::max(room, item->minimumSize().width()));
            if (item->hasHeightForWidth()) {
                size.setHeight(item->heightForWidth(size.width()));
            }
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(start, y), size));
        }
        x = start + size.width();
        line_height = std::max(line_height, size.height());
        line_empty = false;
    }
    const QMargins m = contentsMargins();
    return y + line_height - rect.y() + m.bottom();
}

} // namespace zorodi
