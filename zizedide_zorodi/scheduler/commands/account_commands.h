#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

namespace zorodi {

// The "Sending accounts" panel's commands on single accounts: add, remove, enable or disable, and edit.
// Each change is saved, shown in the accounts table and logged at once. Removal and editing look at the
// in-flight set again once the person has answered, since a pass may have started a send meanwhile.
class AccountCommands {
public:
    explicit AccountCommands(ControllerContext& context) : c_(context) {}

    void on_add_account();
    void on_remove_account();
    void on_toggle_account();
    void on_edit_account();

private:
    // The first selected account, or nullptr after the "Select an account" box.
    AccountPtr selected_account();
    // The selected account unless a send of it is out; then nullptr after the box saying to wait before
    // `doing` ("removing", "editing") it.
    AccountPtr selected_idle_account(const QString& doing);
    void save_refresh_and_log(const QString& line);
    // The edit form's answer, unless a send of the account started or the account went meanwhile; the new
    // password reaches the vault only here, and a vault refusal changes nothing.
    void apply_edit(const AccountPtr& acct, const QString& email, EditAccountResult& result);

    ControllerContext& c_;
};

} // namespace zorodi
