#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;

namespace zorodi {

class TextTable;

// The messages whose delivery nobody could confirm, for the person to say what became of them. Owned by
// the main window but without input grab; several may be open at once. Its two actions hand the selected
// entries' keys (positions in its list) to the request; the controller fills the list and closes the
// window. It deletes itself once closed.
class ResolveWindow : public QDialog {
    Q_OBJECT
public:
    ResolveWindow(QWidget* owner, ResolveWindowRequest request);
    ~ResolveWindow() override;

    // What the controller holds on to; it outlives the window.
    std::shared_ptr<ListWindow> handle() const { return handle_; }

    void set_rows(const std::vector<TableCells>& rows, const QString& error);
    bool closed() const { return closed_; }
    TextTable* table() const { return table_; }

    void done(int result) override;

private:
    void act(ResolveWindowRequest::Action action);

    ResolveWindowRequest request_;
    std::shared_ptr<ListWindow> handle_;
    TextTable* table_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* mark_sent_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* close_ = nullptr;
    bool closed_ = false;
};

} // namespace zorodi
