#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <memory>
#include <vector>

namespace zorodi {

class QueueCommands;

// The two decisions only a person can take: approving drafts in bulk, and recording what became of a send
// whose outcome was never established.
class ReviewCommands {
public:
    ReviewCommands(ControllerContext& context, QueueCommands& queue) : c_(context), queue_(queue) {}

    void on_approve_drafts();
    // Opens a resolve window; several may be open at once, each with its own list.
    void on_resolve_unknown();

private:
    struct ResolveSession {
        std::shared_ptr<ListWindow> window;
        std::vector<RowPtr> listed; // the rows behind the window's entries, by position
    };
    void fill(ResolveSession& session);
    void act(const std::shared_ptr<ResolveSession>& session, ResolveWindowRequest::Action action,
             const QList<int>& keys);
    // The rows that may still be resolved: in the active queue and still unknown.
    std::vector<RowPtr> still_unknown(const std::vector<RowPtr>& rows) const;
    // True, after saying so over the window, when one of the rows is being sent again right now.
    bool refused_while_sending(ListWindow& window, const std::vector<RowPtr>& rows) const;
    void tell(ResolveSession& session, const QString& title, const QString& text);
    void apply(ResolveSession& session, ResolveWindowRequest::Action action,
               const std::vector<RowPtr>& selected);

    ControllerContext& c_;
    QueueCommands& queue_;
    std::vector<std::shared_ptr<ResolveSession>> sessions_;
};

} // namespace zorodi
