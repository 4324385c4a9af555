#pragma once
// Boxes, questions, prompts and file choosers opened over any window, without waiting: each answers once
// through its callback when the person is done. The main window's own requests work the same way.

#include "zizedide_zorodi/scheduler/app_view.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zorodi {

void open_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
void ask_yes_no_over(QWidget* parent, const QString& title, const QString& text, Answer<bool> answer);
void prompt_text_over(QWidget* parent, const TextPromptRequest& request,
                      Answer<std::optional<QString>> answer);
void choose_file_over(QWidget* parent, const FileChooserRequest& request,
                      Answer<std::optional<QString>> answer);

// The controller's handle to one window of widgets. Once the window is gone every call does nothing and
// every request answers "nothing".
template <class Base> class WidgetWindowHandle : public Base {
public:
    void attach(QWidget* widget) { widget_ = widget; }
    QWidget* widget() const { return widget_; }

    bool is_open() const override { return !widget_.isNull(); }
    void raise() override {
        if (widget_) {
            widget_->raise();
            widget_->activateWindow();
        }
    }
    void close() override {
        if (widget_)
            widget_->close();
    }
    void show_error(const QString& title, const QString& text) override {
        if (widget_)
            open_message_box(widget_, QMessageBox::Critical, title, text);
    }
    void show_info(const QString& title, const QString& text) override {
        if (widget_)
            open_message_box(widget_, QMessageBox::Information, title, text);
    }
    void ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) override {
        if (widget_)
            ask_yes_no_over(widget_, title, text, std::move(answer));
        else
            answer(false);
    }

private:
    QPointer<QWidget> widget_;
};

} // namespace zorodi
