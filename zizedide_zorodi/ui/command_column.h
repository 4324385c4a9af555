#pragma once

#include <QScrollArea>

namespace zorodi {

// The scrollable command column. The wheel moves it one unit per notch while the pointer is over it;
// elsewhere in the window the wheel never reaches it.
class CommandColumn : public QScrollArea {
    Q_OBJECT
public:
    // Pixels per scroll unit.
    static constexpr int SCROLL_UNIT = 20;

    explicit CommandColumn(QWidget* parent = nullptr);

    // Keeps a child that would use the wheel for itself (the campaign selector) from doing so, so
    // a wheel turn over it scrolls the column instead of switching the campaign.
    void route_wheel_to_column(QWidget* child);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zorodi
