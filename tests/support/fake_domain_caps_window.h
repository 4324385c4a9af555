#pragma once

#include "tests/support/fake_tool_window.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

// The "Domain caps" window as the controller sees it: the rows it was given, the boxes and prompts shown
// over it (prompts answer from a script, none left is a cancel), and its buttons for a test to press.
class FakeDomainCapsWindow final : public FakePromptingWindow<zorodi::PromptingListWindow> {
public:
    using Action = zorodi::DomainCapsRequest::Action;

    explicit FakeDomainCapsWindow(zorodi::DomainCapsRequest request) : request_(std::move(request)) {}

    void set_rows(const std::vector<zorodi::TableCells>& shown, const QString& = {}) override {
        if (open)
            rows = shown;
    }
    void press(Action action, const QList<int>& keys) { request_.on_action(*this, action, keys); }

    std::vector<zorodi::TableCells> rows;

private:
    zorodi::DomainCapsRequest request_;
};
