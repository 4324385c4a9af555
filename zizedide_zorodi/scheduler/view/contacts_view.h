#pragma once
// The do-not-contact list and the domain caps windows.

#include "zizedide_zorodi/scheduler/view/view_basics.h"

#include <QList>
#include <QString>

#include <functional>

namespace zorodi {

struct SuppressionWindowRequest {
    enum class Action { Add, Remove };
    std::function<void(ListWindow& window, Action action, const QString& text, const QList<int>& keys)>
        on_action;
};

// The sending domains with their caps, keyed by position.
struct DomainCapsRequest {
    enum class Action { SetCap, ClearCap };
    // keys: the selected rows, in table order.
    std::function<void(PromptingListWindow& window, Action action, const QList<int>& keys)> on_action;
};

} // namespace zorodi
