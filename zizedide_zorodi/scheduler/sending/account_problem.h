#pragma once

#include "smtp_zorodi/send_status.h"
#include "zizedide_zorodi/store/sending_account.h"

#include <QString>

#include <optional>

namespace zorodi {

// An account-level failure as the accounts table names it. It is kept in the account's record, so that a
// restart still shows why the account stopped, until a send or a test of the account succeeds.
enum class AccountProblem { NeedsPassword, LoginFailed, CantConnect, TlsFailed, SenderRefused, Other };

AccountProblem account_problem_for(smtp_zorodi::AccountFailure failure);

void record_account_problem(SendingAccount& acct, AccountProblem problem, const QString& reason);
void clear_account_problem(SendingAccount& acct);

struct ShownAccountProblem {
    QString label;  // "Needs password", "Login failed", ...
    QString reason; // the failure's whole text
};
// nullopt when none is recorded; a kind this build does not know reads as a plain account error.
std::optional<ShownAccountProblem> shown_account_problem(const SendingAccount& acct);

} // namespace zorodi
