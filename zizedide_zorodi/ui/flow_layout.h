#pragma once

#include <QLayout>
#include <QList>

namespace zorodi {

// Lays its items out left to right and starts a new line when the next item does not fit, so a row
// of buttons stays whole in a narrow window. A wrapping item (a label) takes the rest of its line and
// the height it needs there. The layout reports the height of its last arrangement rather than a
// height-for-width, and asks its parent to lay out again when that height changes.
class FlowLayout : public QLayout {
public:
    FlowLayout(int horizontal_spacing, int vertical_spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Extra room before the item at index, on top of the spacing, when it is not first on its line.
    void set_extra_gap_before(int index, int gap);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    QList<int> extra_gaps_;
    int h_spacing_;
    int v_spacing_;
    int arranged_height_ = -1;
};

} // namespace zorodi
