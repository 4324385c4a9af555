#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QDialog>

#include <memory>

class QListWidget;
class QPushButton;

namespace zorodi {

// "Manage campaigns": the campaigns, one line each, with "Add campaign...", "Remove selected" and
// "Close". Modal over the main window and opened with open(); its prompts, questions and the file chooser
// stand over it. The controller fills the list and does the adding and removing through the request.
// Deletes itself when closed.
class CampaignManagerDialog : public QDialog {
    Q_OBJECT
public:
    CampaignManagerDialog(QWidget* parent, CampaignManagerRequest request);
    ~CampaignManagerDialog() override;

    std::shared_ptr<CampaignManagerWindow> handle() const;
    void set_rows(const std::vector<TableCells>& rows);

private:
    class Handle;

    void _on_add();
    void _on_remove();

    CampaignManagerRequest request_;
    std::shared_ptr<Handle> handle_;
    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace zorodi
