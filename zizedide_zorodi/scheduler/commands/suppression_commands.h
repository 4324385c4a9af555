#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"

#include <QString>
#include <QStringList>

namespace zorodi {

class ListWindow;

// The entries of the suppression window in the order it lists them: the canonical addresses by character
// code, then the malformed lines as the load reported them.
QStringList suppression_window_entries(const QSet<QString>& addresses, const QStringList& malformed);

// The two compliance settings of outreach: the do-not-contact list and the business postal address.
// Nothing of the list is held here; every display reads the file again.
class SuppressionCommands {
public:
    explicit SuppressionCommands(ControllerContext& context) : c_(context) {}

    void on_suppress_selected();
    void on_manage_suppression();
    void on_set_mailing_address();

private:
    // Reads the list into the window and returns what it shows; on a read error the window shows the
    // reason instead, and the result is empty.
    QStringList fill(ListWindow& window);

    ControllerContext& c_;
};

} // namespace zorodi
