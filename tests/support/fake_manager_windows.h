#pragma once

#include "zizedide_zorodi/scheduler/app_view.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// What the suppression window and the campaign manager show, as the controller sees them: the rows and the
// error given, the boxes shown over them; questions, prompts and choosers answer from a script (none left is
// "no" or a cancel). A test presses their buttons. Closed, they do nothing more, as a real handle does.
class FakeManagerWindow : public zorodi::CampaignManagerWindow {
public:
    struct Box {
        QString kind; // "error", "info", "question", "prompt" or "choose_file"
        QString title;
        QString text;
    };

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
        add({QStringLiteral("question"), title, text});
        answer(take(answers).value_or(false));
    }
    void prompt_text(const zorodi::TextPromptRequest& request,
                     zorodi::Answer<std::optional<QString>> answer) override {
        if (!open)
            return;
        add({QStringLiteral("prompt"), request.title, request.label});
        answer(take(prompt_answers).value_or(std::nullopt));
    }
    void choose_file(const zorodi::FileChooserRequest& request,
                     zorodi::Answer<std::optional<QString>> answer) override {
        if (!open)
            return;
        add({QStringLiteral("choose_file"), request.title, request.filter});
        file_requests.push_back(request);
        answer(take(file_answers).value_or(std::nullopt));
    }
    void set_rows(const std::vector<zorodi::TableCells>& shown, const QString& error_text = {}) override {
        if (!open)
            return;
        rows.clear();
        for (const zorodi::TableCells& cells : shown)
            rows.append(cells.value(0));
        error = error_text;
        ++fills;
    }

    bool open = true;
    QStringList rows; // the one column of each row
    QString error;
    int fills = 0;
    std::vector<Box> boxes;
    std::deque<bool> answers;
    std::deque<std::optional<QString>> prompt_answers;
    std::deque<std::optional<QString>> file_answers;
    std::vector<zorodi::FileChooserRequest> file_requests;

private:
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

class FakeSuppressionWindow final : public FakeManagerWindow {
public:
    using Action = zorodi::SuppressionWindowRequest::Action;
    explicit FakeSuppressionWindow(zorodi::SuppressionWindowRequest request) : request_(std::move(request)) {}
    void press(Action action, const QString& text = {}, const QList<int>& keys = {}) {
        request_.on_action(*this, action, text, keys);
    }

private:
    zorodi::SuppressionWindowRequest request_;
};

class FakeCampaignManager final : public FakeManagerWindow {
public:
    using Action = zorodi::CampaignManagerRequest::Action;
    explicit FakeCampaignManager(zorodi::CampaignManagerRequest request) : request_(std::move(request)) {}
    void press(Action action, const QList<int>& keys = {}) { request_.on_action(*this, action, keys); }

private:
    zorodi::CampaignManagerRequest request_;
};
