#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A non-modal window as the controller sees it: records the boxes shown over it and answers its questions
// from a script, running while_question_open first as the event loop would run sends and other windows.
// Closed, it does nothing more, as a real handle does. Window fakes with more to them build on it.
template <class Interface> class FakeWindow : public Interface {
public:
    struct Box {
        QString kind; // "error", "info", "question", and what a derived fake adds
        QString title;
        QString text;
    };

    bool is_open() const override { return open; }
    void raise() override { ++raised; }
    void close() override { open = false; }
    void show_error(const QString& title, const QString& text) override {
        add({QStringLiteral("error"), title, text});
    }
    void show_info(const QString& title, const QString& text) override {
        add({QStringLiteral("info"), title, text});
    }
    void ask_yes_no(const QString& title, const QString& text, zorodi::Answer<bool> answer) override {
        if (!open)
            return;
        add({QStringLiteral("question"), title, text});
        if (auto during = std::exchange(while_question_open, nullptr))
            during();
        answer(take(answers).value_or(false));
    }

    bool open = true;
    int raised = 0;
    std::vector<Box> boxes;
    std::deque<bool> answers; // none left means "no"
    // Runs once while the next question is open.
    std::function<void()> while_question_open;

protected:
    template <class T> static std::optional<T> take(std::deque<T>& queue) {
        if (queue.empty())
            return std::nullopt;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
    void add(Box box) {
        if (open)
            boxes.push_back(std::move(box));
    }
};

class FakeToolWindow final : public FakeWindow<zorodi::ToolWindow> {};

// A window with prompts of its own (Interface derives from PromptingListWindow): each prompt is recorded
// and answers from the script, none left being a cancel.
template <class Interface> class FakePromptingWindow : public FakeWindow<Interface> {
public:
    void prompt_text(const zorodi::TextPromptRequest& request,
                     zorodi::Answer<std::optional<QString>> answer) override {
        if (!this->open)
            return;
        this->add({QStringLiteral("prompt"), request.title, request.label});
        prompts.push_back(request);
        answer(this->take(prompt_answers).value_or(std::nullopt));
    }

    std::vector<zorodi::TextPromptRequest> prompts;
    std::deque<std::optional<QString>> prompt_answers;
};
