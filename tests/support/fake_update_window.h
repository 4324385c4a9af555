#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>

#include <vector>

// The update offer as the controller sees it: records what it shows and lets the test press its buttons.
// Closed, it does nothing more, as a real handle does.
class FakeUpdateWindow final : public zorodi::UpdateWindow {
public:
    using Choice = zorodi::UpdateDialogRequest::Choice;
    struct Box {
        QString kind; // "error" or "info"
        QString title;
        QString text;
    };

    explicit FakeUpdateWindow(zorodi::UpdateDialogRequest r) : request(std::move(r)) {}

    bool is_open() const override { return open; }
    void raise() override { ++raised; }
    void close() override { open = false; }
    void show_error(const QString& title, const QString& text) override {
        add({QStringLiteral("error"), title, text});
    }
    void show_info(const QString& title, const QString& text) override {
        add({QStringLiteral("info"), title, text});
    }
    void ask_yes_no(const QString&, const QString&, zorodi::Answer<bool> answer) override { answer(false); }
    void set_progress_text(const QString& text) override { progress_text = text; }
    void set_buttons_enabled(bool enabled) override { buttons_enabled = enabled; }

    // A press of one of the three buttons; an enabled open window only, as on the screen.
    void press(Choice choice) {
        if (open && buttons_enabled)
            request.on_choice(*this, choice);
    }

    zorodi::UpdateDialogRequest request;
    bool open = true;
    bool buttons_enabled = true;
    QString progress_text;
    int raised = 0;
    std::vector<Box> boxes;

private:
    void add(Box box) {
        if (open)
            boxes.push_back(std::move(box));
    }
};
