#pragma once

#include <QScrollArea>

#include <functional>

namespace zorodi {

// Holds the content area of the Zorodi tab at the full size of the view, and scrolls it only when
// the window is shorter or narrower than the content's minimum size. The plain resizable scroll area keeps a
// widget at a larger size once it had one, which left an emptied window scrolling.
class ContentScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ContentScrollArea(QWidget* parent = nullptr);

    // Called with the view's full height before the content is fitted, so the content can trade
    // its own heights against it first.
    void set_before_fit(std::function<void(int)> before_fit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_widget();

    std::function<void(int)> before_fit_;
};

} // namespace zorodi
