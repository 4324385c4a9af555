#pragma once

#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Records what a progress window was told; cancel() is the person's click on Cancel.
class FakeProgressWindow final : public zorodi::ProgressWindow {
public:
    FakeProgressWindow(QString title, std::function<void()> on_cancel)
        : title(std::move(title)), on_cancel_(std::move(on_cancel)) {}

    void set_progress(const QString& text, int done_count, int total_count) override {
        if (closed)
            return;
        texts << text;
        done = done_count;
        total = total_count;
    }
    void close() override { closed = true; }

    void cancel() {
        if (!closed && on_cancel_)
            std::exchange(on_cancel_, {})();
    }

    QString title;
    QStringList texts; // every text shown, oldest first
    int done = 0;
    int total = 0;
    bool closed = false;

private:
    std::function<void()> on_cancel_;
};
