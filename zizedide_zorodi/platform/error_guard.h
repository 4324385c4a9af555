#pragma once

#include <QString>

#include <exception>
#include <functional>

class QObject;

namespace zorodi {

// Receives every exception that escapes a callback; the application installs one that logs and tells the
// user.
using UnexpectedErrorHandler = std::function<void(const std::exception_ptr&)>;

// Installs the process-wide handler (an empty one removes it). Set once at start-up, before callbacks run.
void set_unexpected_error_handler(UnexpectedErrorHandler handler);

// Runs fn and hands anything it throws to the handler. Every timer callback and posted closure goes through
// here, because an exception that reaches Qt's event loop ends the process.
void guarded(const std::function<void()>& fn) noexcept;

// Hands an exception caught elsewhere (a notify() override, a command's catch-all) to the handler.
void report_unexpected_error(const std::exception_ptr& error) noexcept;

// Queues fn to run, guarded, on context's thread as soon as its event loop gets to it. Safe to call from any
// thread; dropped when context is destroyed first.
void post_guarded(QObject* context, std::function<void()> fn);

struct ExceptionDescription {
    QString kind;    // the exception's type, e.g. "std::runtime_error"
    QString message; // what() for standard exceptions, empty otherwise
};

ExceptionDescription describe_exception(const std::exception_ptr& error);

} // namespace zorodi
