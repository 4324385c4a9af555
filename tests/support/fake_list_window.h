#pragma once

#include "zizedide_zorodi/scheduler/app_view.h"

#include <QString>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

// A list window (resolve, suppression) as the controller sees it: records the rows it was given and the boxes
// shown over it, answers its questions from a script, and lets a test press its buttons. Closed, it does
// nothing more, as a real handle does.
class FakeListWindow final : public zorodi::ListWindow {
public:
    struct Box {
        QString kind; // "error", "info" or "question"
        QString title;
        QString text;
    };
    using Action = zorodi::ResolveWindowRequest::Action;

    explicit FakeListWindow(zorodi::ResolveWindowRequest request) : request_(std::move(request)) {}

    bool is_open() const override { return open; }
    void raise() override {}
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
        if (auto during = std::exchange(while_question_open, nullptr))
            during();
        bool yes = false;
        if (!answers.empty()) {
            yes = answers.front();
            answers.pop_front();
        }
        answer(yes);
    }
    void set_rows(const std::vector<zorodi::TableCells>& shown, const QString& error_text = {}) override {
        if (!open)
            return;
        rows = shown;
        error = error_text;
        ++fills;
    }

    // A button of the window, with the entries at these positions selected.
    void press(Action action, const QList<int>& keys = {}) { request_.on_action(*this, action, keys); }

    bool open = true;
    std::vector<zorodi::TableCells> rows;
    QString error;
    int fills = 0;
    std::vector<Box> boxes;
    std::deque<bool> answers; // none left means "no"
    // Runs once while the next question is open, as the event loop would run sends and other windows.
    std::function<void()> while_question_open;

private:
    void add(Box box) {
        if (open)
            boxes.push_back(std::move(box));
    }
    zorodi::ResolveWindowRequest request_;
};
