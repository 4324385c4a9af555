#pragma once

#include <QScrollArea>

namespace zorodi {

// Holds the content area of the Zorodi tab at the full size of the view, and scrolls it only when
// the window is shorter than the content's minimum height. The plain resizable scroll area keeps a
// widget at a larger size once it had one, which left an emptied window scrolling.
class ContentScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ContentScrollArea(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_widget();
};

} // namespace zorodi
