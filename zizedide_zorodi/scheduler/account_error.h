#pragma once

#include <QString>

#include <stdexcept>

namespace zorodi {

// The account cannot send at all (today: no saved password). The row stays for another account.
class AccountError : public std::runtime_error {
public:
    explicit AccountError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace zorodi
