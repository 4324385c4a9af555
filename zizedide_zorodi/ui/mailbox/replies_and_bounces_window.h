#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace zorodi {

class LiveTextLabel;
class TextTable;

// "Replies and bounces" in a window of its own, neither above the main window nor holding the input: what
// mailbox reading stored, one row per event ("Date", "Account", "Kind", "Address", "Detail"), with
// "Refresh" and "Close". What it lists is the controller's, through the request; a read error, or the
// request's empty text while there is nothing to list, takes the place of the list. Deletes itself when
// closed; the handle then does nothing.
class RepliesAndBouncesWindow : public QWidget {
    Q_OBJECT
public:
    RepliesAndBouncesWindow(QWidget* parent, RepliesAndBouncesRequest request);
    ~RepliesAndBouncesWindow() override;

    std::shared_ptr<ListWindow> handle() const;
    void set_rows(const std::vector<TableCells>& rows, const QString& error);

private:
    class Handle;

    RepliesAndBouncesRequest request_;
    std::shared_ptr<Handle> handle_;
    TextTable* table_ = nullptr;
    QLabel* empty_ = nullptr;
    LiveTextLabel* error_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace zorodi
