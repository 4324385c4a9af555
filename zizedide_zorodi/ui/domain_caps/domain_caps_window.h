#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QWidget>

#include <memory>

class QPushButton;

namespace zorodi {

class TextTable;

// "Domain caps" in a window of its own, neither above the main window nor holding the input: one row per
// sending domain ("Domain", "Accounts", "Combined cap", "Domain cap") with "Set cap...", "Clear cap" and
// "Close". What it lists and what its buttons do is the controller's, through the request; its prompts and
// boxes stand over it. Deletes itself when closed; the handle then does nothing.
class DomainCapsWindow : public QWidget {
    Q_OBJECT
public:
    DomainCapsWindow(QWidget* parent, DomainCapsRequest request);
    ~DomainCapsWindow() override;

    std::shared_ptr<PromptingListWindow> handle() const;
    void set_rows(const std::vector<TableCells>& rows);

private:
    class Handle;

    void act(DomainCapsRequest::Action action);

    DomainCapsRequest request_;
    std::shared_ptr<Handle> handle_;
    TextTable* table_ = nullptr;
    QPushButton* set_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace zorodi
