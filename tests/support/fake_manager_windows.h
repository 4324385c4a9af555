#pragma once

#include "tests/support/fake_tool_window.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// What the suppression window and the campaign manager show, as the controller sees them: the rows and the
// error given, the boxes shown over them; questions, prompts and choosers answer from a script (none left is
// "no" or a cancel). A test presses their buttons. Closed, they do nothing more, as a real handle does.
class FakeManagerWindow : public FakePromptingWindow<zorodi::CampaignManagerWindow> {
public:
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

    QStringList rows; // the one column of each row
    QString error;
    int fills = 0;
    std::deque<std::optional<QString>> file_answers;
    std::vector<zorodi::FileChooserRequest> file_requests;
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
