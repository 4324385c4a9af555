#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zorodi {

// The form that queues one message by hand. It holds the input grab of the whole application while it is
// up, yet is shown with show(), not run: the event loop, and with it the scheduler, goes on. Its button
// hands the typed values to the request's on_add; the form closes when that accepts them and otherwise
// stays with its contents. It deletes itself once closed.
class AddMessageDialog : public QDialog {
    Q_OBJECT
public:
    AddMessageDialog(QWidget* parent, AddMessageRequest request);

    // Shows the form, focus in the name field.
    void open() override;

private:
    void add_to_queue();

    AddMessageRequest request_;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* preferred_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

} // namespace zorodi
