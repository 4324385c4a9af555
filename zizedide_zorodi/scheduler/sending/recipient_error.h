#pragma once

#include <QString>

#include <stdexcept>

namespace zorodi {

// The account is fine but this one row cannot be sent (invalid or suppressed address).
class RecipientError : public std::runtime_error {
public:
    explicit RecipientError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace zorodi
