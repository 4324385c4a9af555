#pragma once
// The queue's windows: a new message, one message, and the resolution of unknown deliveries.

#include "zizedide_zorodi/scheduler/view/view_basics.h"
#include "zizedide_zorodi/store/queue_row.h"

#include <QList>
#include <QString>

#include <functional>

namespace zorodi {

// What the add-message form's button hands over, as typed.
struct NewMessageValues {
    QString name;
    QString email;
    QString subject;
    QString body;
    QString preferred_account;
};
struct AddMessageRequest {
    // True when the message was queued: the form then closes; otherwise it stays open with its contents.
    std::function<bool(const NewMessageValues& values)> on_add;
};

struct MessageEdit {
    QString subject;
    QString body;
    QString preferred_account;
};
struct MessageWindowRequest {
    QString title; // "Message -- {email}"
    QueueRow row;  // shown as it is now
    std::function<void(ToolWindow& window, const MessageEdit& edit)> on_save;
};

struct ResolveWindowRequest {
    enum class Action { Refresh, MarkSent, ResetApproved };
    std::function<void(ListWindow& window, Action action, const QList<int>& keys)> on_action;
};

} // namespace zorodi
