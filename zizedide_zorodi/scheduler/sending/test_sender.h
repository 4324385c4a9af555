#pragma once

#include "smtp_zorodi/smtp_zorodi.h"

#include <QString>

#include <exception>
#include <functional>

namespace zorodi {

// What one test send came to: send_email's (ok, reason), or the exception it threw instead.
struct TestSendOutcome {
    bool ok = false;
    QString reason;
    std::exception_ptr error; // set when send_email threw; ok and reason then mean nothing
};

// Carries the test send of an account form off the GUI thread. on_outcome is called exactly once, on the
// thread that owns the sender, never from inside send_test(); several sends may be under way at once.
class TestSender {
public:
    virtual ~TestSender() = default;
    virtual void send_test(smtp_zorodi::SendRequest request,
                           std::function<void(TestSendOutcome)> on_outcome) = 0;
};

} // namespace zorodi
