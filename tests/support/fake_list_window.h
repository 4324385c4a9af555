#pragma once

#include "tests/support/fake_tool_window.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

// The resolve window as the controller sees it: besides what every fake window does, it records the rows it
// was given and lets a test press its buttons.
class FakeListWindow final : public FakeWindow<zorodi::ListWindow> {
public:
    using Action = zorodi::ResolveWindowRequest::Action;

    explicit FakeListWindow(zorodi::ResolveWindowRequest request) : request_(std::move(request)) {}

    void set_rows(const std::vector<zorodi::TableCells>& shown, const QString& error_text = {}) override {
        if (!open)
            return;
        rows = shown;
        error = error_text;
        ++fills;
    }

    // A button of the window, with the entries at these positions selected.
    void press(Action action, const QList<int>& keys = {}) { request_.on_action(*this, action, keys); }

    std::vector<zorodi::TableCells> rows;
    QString error;
    int fills = 0;

private:
    zorodi::ResolveWindowRequest request_;
};

// The "Replies and bounces" window as the controller sees it: the rows and the error it was given, each
// fill counted, the request it was opened with, and its "Refresh" button.
class FakeRepliesWindow final : public FakeWindow<zorodi::ListWindow> {
public:
    explicit FakeRepliesWindow(zorodi::RepliesAndBouncesRequest opened_with)
        : request(std::move(opened_with)) {}

    void set_rows(const std::vector<zorodi::TableCells>& shown, const QString& error_text = {}) override {
        if (!open)
            return;
        rows = shown;
        error = error_text;
        ++fills;
    }
    void refresh() { request.on_refresh(*this); }

    std::vector<zorodi::TableCells> rows;
    QString error;
    int fills = 0;
    zorodi::RepliesAndBouncesRequest request;
};
