#pragma once

#include "imap_zorodi/imap_client.h"

#include <QString>

#include <exception>
#include <functional>

namespace zorodi {

// What one login test came to: the client's verdict with its class and its reason for a person (the
// server's own words where it gave some), or the exception it threw instead.
struct ImapLoginOutcome {
    bool ok = false;
    imap_zorodi::ImapFailure failure = imap_zorodi::ImapFailure::None;
    QString reason;
    std::exception_ptr error; // set when the client threw; the rest then means nothing
};

// Carries the IMAP login test of an account form off the GUI thread: it connects, encrypts and logs in as
// the mailbox reading does, then logs out. on_outcome is called exactly once, on the thread that owns the
// tester, never from inside test_login(); several tests may be under way at once.
class ImapLoginTester {
public:
    virtual ~ImapLoginTester() = default;
    virtual void test_login(imap_zorodi::ImapAccount account,
                            std::function<void(ImapLoginOutcome)> on_outcome) = 0;
};

} // namespace zorodi
