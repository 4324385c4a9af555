#pragma once

#include "zizedide_zorodi/scheduler/sending/account_problem.h"

#include <QString>

#include <stdexcept>

namespace zorodi {

// The account cannot send at all (today: no saved password). The row stays for another account.
class AccountError : public std::runtime_error {
public:
    AccountError(const QString& text, AccountProblem problem)
        : std::runtime_error(text.toStdString()), text_(text), problem_(problem) {}
    const QString& text() const { return text_; }
    AccountProblem problem() const { return problem_; }

private:
    QString text_;
    AccountProblem problem_;
};

} // namespace zorodi
