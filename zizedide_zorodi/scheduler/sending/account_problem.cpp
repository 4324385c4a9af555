/*
 * Translates a failed SMTP conversation into an account-level problem, keeps it in the account's
 * record as a stored word plus a reason, and turns that back into text for display. One table ties
 * the enum, the stored word and the label together, so writing and reading agree. Recording
 * overwrites the earlier problem, and clearing removes both keys, after which nothing is shown.
 */
#include "zizedide_zorodi/scheduler/sending/account_problem.h"

#include <array>

namespace zorodi {

namespace {

// The stored word is what saved records hold: changing one makes existing records fall back to the
// plain account error.
struct ProblemText {
    AccountProblem problem;
    const char* stored;
    const char* label;
};

// Other must stay last, because both look-ups use the final entry as their fallback.
constexpr std::array<ProblemText, 6> PROBLEMS{{
    {AccountProblem::NeedsPassword, "needs_password", "Needs password"},
    {AccountProblem::LoginFailed, "login_failed", "Login failed"},
    {AccountProblem::CantConnect, "cant_connect", "Can't connect"},
    {AccountProblem::TlsFailed, "tls_failed", "TLS failed"},
    {AccountProblem::SenderRefused, "sender_refused", "Sender refused"},
    {AccountProblem::Other, "account_error", "Account error"},
}};

const ProblemText& text_of(AccountProblem problem) {
    for (const ProblemText& text : PROBLEMS) {
        if (text.problem == problem)
            return text;
    }
    return PROBLEMS.back();
}

} // namespace

AccountProblem account_problem_for(smtp_zorodi::AccountFailure failure) {
    switch (failure) {
    case smtp_zorodi::AccountFailure::Connect:
        return AccountProblem::CantConnect;
    case smtp_zorodi::AccountFailure::Tls:
        return AccountProblem::TlsFailed;
    case smtp_zorodi::AccountFailure::Login:
        return AccountProblem::LoginFailed;
    case smtp_zorodi::AccountFailure::Sender:
        return AccountProblem::SenderRefused;
    case smtp_zorodi::AccountFailure::None:
        break;
    }
    // None, and a value outside the enum, end up here as the general problem.
    return AccountProblem::Other;
}

void record_account_problem(SendingAccount& acct, AccountProblem problem, const QString& reason) {
    acct.record()[account_field::ACCOUNT_PROBLEM] = text_of(problem).stored;
    acct.record()[account_field::ACCOUNT_PROBLEM_REASON] = reason.toStdString();
}

void clear_account_problem(SendingAccount& acct) {
    acct.record().erase(account_field::ACCOUNT_PROBLEM);
    acct.record().erase(account_field::ACCOUNT_PROBLEM_REASON);
}

std::optional<ShownAccountProblem> shown_account_problem(const SendingAccount& acct) {
    const auto kind = acct.record().find(account_field::ACCOUNT_PROBLEM);
    // A hand-edited value that is not text is no recorded failure.
    if (kind == acct.record().end() || !kind->is_string() || kind->get_ref<const std::string&>().empty())
        return std::nullopt;
    // Starts from the fallback, so an unknown stored word such as "quota" shows as "Account
    // error".
    const ProblemText* text = &PROBLEMS.back();
    for (const ProblemText& candidate : PROBLEMS) {
        if (kind->get_ref<const std::string&>() == candidate.stored)
            text = &candidate;
    }
    ShownAccountProblem shown{QString::fromUtf8(text->label), {}};
    const auto reason = acct.record().find(account_field::ACCOUNT_PROBLEM_REASON);
    if (reason != acct.record().end() && reason->is_string())
        shown.reason = QString::fromStdString(reason->get<std::string>());
    // A missing, non-text or empty reason is replaced by the label, so the caller has some text to
    // show.
    if (shown.reason.isEmpty())
        shown.reason = shown.label;
    return shown;
}

} // namespace zorodi
