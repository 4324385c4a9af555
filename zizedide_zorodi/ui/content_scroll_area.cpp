/*
 * Sizes the content widget by hand: it fills the view, or keeps its minimum size where the view is
 * smaller and lets the bars scroll it. A resize of the view and a layout request of the content
 * both end in fit_widget, which works out which bars will show before it resizes.
 */
#include "zizedide_zorodi/ui/content_scroll_area.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace zorodi {

ContentScrollArea::ContentScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ContentScrollArea::set_before_fit(std::function<void(int)> before_fit) {
    before_fit_ = std::move(before_fit);
}

bool ContentScrollArea::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = QScrollArea::eventFilter(watched, event);
    // With widgetResizable off, QScrollArea does not resize the content itself, so a changed
    // minimum size has to be caught here.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fit_widget();
    }
    return handled;
}

void ContentScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit_widget();
}

void ContentScrollArea::fit_widget() {
    QWidget* content = widget();
    if (!content) {
        return;
    }
    const QSize full = maximumViewportSize();
    const int bar_width = verticalScrollBar()->sizeHint().width();
    const int bar_height = horizontalScrollBar()->sizeHint().height();
    // The least width does not follow the heights, so whether the content scrolls sideways is known first,
    // and the height its bar leaves is the height the content trades against.
    bool wide = content->minimumSizeHint().width() > full.width();
    if (before_fit_) {
        before_fit_(full.height() - (wide ? bar_height : 0));
    }
    // Read again, because before_fit_ may have changed the content's heights.
    const QSize needed = content->minimumSizeHint();
    const bool tall = needed.height() > full.height() - (wide ? bar_height : 0);
    // One bar can force the other. With a 400x300 view, 15 pixel bars and content of 390x310, the
    // vertical bar leaves 385 across, so 390 now scrolls sideways too.
    wide = wide || (tall && needed.width() > full.width() - bar_width);
    const int width = std::max(needed.width(), full.width() - (tall ? bar_width : 0));
    const int height = std::max(needed.height(), full.height() - (wide ? bar_height : 0));
    content->resize(width, height);
}

} // namespace zorodi
