#include "zizedide_zorodi/ui/command_column.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace zorodi {

CommandColumn::CommandColumn(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(SCROLL_UNIT);
}

void CommandColumn::route_wheel_to_column(QWidget* child) {
    child->installEventFilter(this);
}

void CommandColumn::wheelEvent(QWheelEvent* event) {
    // One notch is 120; the fraction of a notch is dropped, and a turn away from the user scrolls up.
    const int units = -(event->angleDelta().y() / 120);
    if (units != 0) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + units * SCROLL_UNIT);
    }
    event->accept();
}

bool CommandColumn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace zorodi
