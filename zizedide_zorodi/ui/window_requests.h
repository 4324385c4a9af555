#pragma once
// Boxes, questions, prompts and file choosers opened over any window, without waiting: each answers once
// through its callback when the person is done. The main window's own requests work the same way.

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

namespace zorodi {

// Each request answers exactly once, even if a dialog were to finish twice.
template <class T> Answer<T> answer_once(Answer<T> answer) {
    auto slot = std::make_shared<Answer<T>>(std::move(answer));
    return [slot](T value) {
        if (auto call = std::exchange(*slot, {}))
            call(std::move(value));
    };
}

// A request still open when the window it stands over goes answers "nothing" then, for whoever waits on
// it. Those over the main window or its own windows stay silent: by the time the main window goes, the
// controller that asked is gone already.
enum class WhenParentGoes { AnswerNothing, StaySilent };

void open_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
void ask_yes_no_over(QWidget* parent, const QString& title, const QString& text, Answer<bool> answer,
                     WhenParentGoes when_gone = WhenParentGoes::AnswerNothing);
void prompt_text_over(QWidget* parent, const TextPromptRequest& request,
                      Answer<std::optional<QString>> answer,
                      WhenParentGoes when_gone = WhenParentGoes::AnswerNothing);
void choose_file_over(QWidget* parent, const FileChooserRequest& request,
                      Answer<std::optional<QString>> answer,
                      WhenParentGoes when_gone = WhenParentGoes::AnswerNothing);

// The controller's handle to one window of widgets. Once the window is gone every call does nothing and
// every request answers "nothing". A window that counts as closed before it is deleted overrides is_open().
template <class Base> class WidgetWindowHandle : public Base {
public:
    void attach(QWidget* widget, WhenParentGoes when_gone = WhenParentGoes::AnswerNothing) {
        widget_ = widget;
        when_gone_ = when_gone;
    }
    QWidget* widget() const { return widget_; }

    bool is_open() const override { return !widget_.isNull(); }
    void raise() override {
        if (is_open()) {
            widget_->raise();
            widget_->activateWindow();
        }
    }
    void close() override {
        if (is_open())
            widget_->close();
    }
    void show_error(const QString& title, const QString& text) override {
        if (is_open())
            open_message_box(widget_, QMessageBox::Critical, title, text);
    }
    void show_info(const QString& title, const QString& text) override {
        if (is_open())
            open_message_box(widget_, QMessageBox::Information, title, text);
    }
    void ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) override {
        if (is_open())
            ask_yes_no_over(widget_, title, text, std::move(answer), when_gone_);
        else
            answer(false);
    }

private:
    QPointer<QWidget> widget_;
    WhenParentGoes when_gone_ = WhenParentGoes::AnswerNothing;
};

// The handle of a list window with prompts of its own (Base derives from PromptingListWindow).
template <class Base> class PromptingWindowHandle : public WidgetWindowHandle<Base> {
public:
    void prompt_text(const TextPromptRequest& request, Answer<std::optional<QString>> answer) override {
        if (QWidget* widget = this->widget())
            prompt_text_over(widget, request, std::move(answer));
        else
            answer(std::nullopt);
    }
};

} // namespace zorodi
