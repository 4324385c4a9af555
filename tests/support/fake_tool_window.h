#pragma once

#include "zizedide_zorodi/scheduler/app_view.h"

#include <QString>

#include <deque>
#include <vector>

// A non-modal window as the controller sees it: records the boxes shown over it and answers its questions
// from a script. Closed, it does nothing more, as a real handle does.
class FakeToolWindow : public zorodi::ToolWindow {
public:
    struct Box {
        QString kind; // "error", "info" or "question"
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
        boxes.push_back({QStringLiteral("question"), title, text});
        bool yes = false;
        if (!answers.empty()) {
            yes = answers.front();
            answers.pop_front();
        }
        answer(yes);
    }

    bool open = true;
    int raised = 0;
    std::vector<Box> boxes;
    std::deque<bool> answers; // none left means "no"

private:
    void add(Box box) {
        if (open)
            boxes.push_back(std::move(box));
    }
};
