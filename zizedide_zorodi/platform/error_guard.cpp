/*
 * Funnels exceptions that escape callbacks into one process-wide handler. A closure queued by
 * post_guarded runs through guarded, which catches whatever it throws and passes it to
 * report_unexpected_error; that calls the installed handler or, when none is set, logs what
 * describe_exception makes of it.
 */
#include "zizedide_zorodi/platform/error_guard.h"

#include "zizedide_zorodi/platform/platform_log.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <typeinfo>

#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace zorodi {

namespace {

std::mutex handler_mutex;
// Built on first use, so a handler can be installed even during static initialisation. Callers
// hold handler_mutex.
UnexpectedErrorHandler& handler_slot() {
    static UnexpectedErrorHandler handler;
    return handler;
}

QString demangled(const char* name) {
#if defined(__GNUG__)
    int status = 0;
    // The result is malloc'ed, hence the free below. "St13runtime_error" becomes
    // "std::runtime_error"; a name that cannot be decoded is returned raw.
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && plain) {
        QString result = QString::fromUtf8(plain);
        std::free(plain);
        return result;
    }
#endif
    return QString::fromUtf8(name);
}

} // namespace

void set_unexpected_error_handler(UnexpectedErrorHandler handler) {
    std::lock_guard lock(handler_mutex);
    handler_slot() = std::move(handler);
}

void report_unexpected_error(const std::exception_ptr& error) noexcept {
    try {
        UnexpectedErrorHandler handler;
        {
            // Copied so the handler runs unlocked: calling set_unexpected_error_handler from
            // inside it would otherwise deadlock.
            std::lock_guard lock(handler_mutex);
            handler = handler_slot();
        }
        if (handler) {
            handler(error);
            return;
        }
        const ExceptionDescription d = describe_exception(error);
        qCCritical(lcPlatform) << "Unhandled exception in a callback:" << d.kind << d.message;
    } catch (...) {
        // The handler itself failed (e.g. out of memory while logging); nothing is left to tell.
        qCCritical(lcPlatform) << "The unexpected-error handler threw";
    }
}

void guarded(const std::function<void()>& fn) noexcept {
    try {
        if (fn)
            fn();
    } catch (...) {
        report_unexpected_error(std::current_exception());
    }
}

void post_guarded(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(
        context, [fn = std::move(fn)]() { guarded(fn); }, Qt::QueuedConnection);
}

ExceptionDescription describe_exception(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!error)
        return {QStringLiteral("(no exception)"), {}};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {demangled(typeid(e).name()), QString::fromUtf8(e.what())};
    } catch (...) {
#if defined(__GNUG__)
        // A thrown int, not being a std::exception, still yields the kind "int" with an empty
        // message.
        if (const std::type_info* type = abi::__cxa_current_exception_type())
            return {demangled(type->name()), {}};
#endif
        return {QStringLiteral("unknown exception"), {}};
    }
}

} // namespace zorodi
