/*
 * Shows how far the import has come and brings each way of closing together in done(). The
 * controller works through a Handle, which passes progress and close() on to the dialog while it
 * exists. Its close() runs finish(), which marks the close as the controller's own, so done()
 * drops the cancel callback; a close by reject() lacks that mark and the callback runs.
 */
#include "zizedide_zorodi/ui/accounts/import_progress_dialog.h"

#include "zizedide_zorodi/ui/live_text_label.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace zorodi {

class ImportProgressDialog::Handle final : public ProgressWindow {
public:
    explicit Handle(ImportProgressDialog* dialog) : dialog_(dialog) {}
    void set_progress(const QString& text, int done, int total) override {
        if (dialog_)
            dialog_->set_progress(text, done, total);
    }
    void close() override {
        if (dialog_)
            dialog_->finish();
    }

private:
    // Turns null when the dialog deletes itself, so a late call through a handle still held does
    // nothing.
    QPointer<ImportProgressDialog> dialog_;
};

ImportProgressDialog::ImportProgressDialog(QWidget* parent, const QString& title,
                                           std::function<void()> on_cancel)
    : QDialog(parent), on_cancel_(std::move(on_cancel)), handle_(std::make_shared<Handle>(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    text_ = new LiveTextLabel(QStringLiteral("Progress"), QString(), this);
    text_->setWordWrap(true);
    layout->addWidget(text_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0); // busy until the first count arrives
    bar_->setAccessibleName(QStringLiteral("Rows decided"));
    layout->addWidget(bar_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void ImportProgressDialog::set_progress(const QString& text, int done, int total) {
    text_->setText(text);
    // The first total above 0 ends the busy display: 3 of 12 gives a quarter-full bar, while 0
    // keeps it busy.
    bar_->setRange(0, total);
    bar_->setValue(done);
}

void ImportProgressDialog::finish() {
    // Has to be set before done(), which reads it to decide whether to call on_cancel_.
    finishing_ = true;
    done(QDialog::Accepted);
}

void ImportProgressDialog::done(int result) {
    // Deletion is deferred after a close, so a second call can still arrive here.
    if (closed_)
        return;
    closed_ = true;
    // Any close but the controller's own is the person's Cancel; the controller hears of it once the dialog
    // is closed, so its own close() finds nothing left to do.
    std::function<void()> cancel = finishing_ ? nullptr : std::exchange(on_cancel_, nullptr);
    on_cancel_ = nullptr;
    QDialog::done(result);
    if (cancel)
        cancel();
}

} // namespace zorodi
