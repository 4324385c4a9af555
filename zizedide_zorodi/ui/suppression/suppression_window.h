#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace zorodi {

class LiveTextLabel;

// The do-not-contact list in a window of its own, neither above the main window nor holding the input:
// the list, an entry with "Add", "Remove selected" and "Close". What it lists and what its buttons do is
// the controller's, through the request; a read error takes the place of the list. Deletes itself when
// closed; the handle then does nothing.
class SuppressionWindow : public QWidget {
    Q_OBJECT
public:
    SuppressionWindow(QWidget* parent, SuppressionWindowRequest request);
    ~SuppressionWindow() override;

    std::shared_ptr<ListWindow> handle() const;
    void set_rows(const std::vector<TableCells>& rows, const QString& error);

private:
    class Handle;

    void on_add();
    void on_remove();

    SuppressionWindowRequest request_;
    std::shared_ptr<Handle> handle_;
    QListWidget* list_ = nullptr;
    LiveTextLabel* error_ = nullptr;
    QLineEdit* entry_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace zorodi
