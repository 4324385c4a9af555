#include "zizedide_zorodi/ui/content_scroll_area.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace zorodi {

ContentScrollArea::ContentScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ContentScrollArea::set_before_fit(std::function<void(int)> before_fit) {
    before_fit_ = std::move(before_fit);
}

bool ContentScrollArea::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = QScrollArea::eventFilter(watched, event);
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
    if (before_fit_) {
        before_fit_(maximumViewportSize().height());
    }
    const int needed = content->minimumSizeHint().height();
    const QSize full = maximumViewportSize();
    const bool scrolls = needed > full.height();
    const int width = full.width() - (scrolls ? verticalScrollBar()->sizeHint().width() : 0);
    content->resize(width, std::max(needed, full.height()));
}

} // namespace zorodi
