#pragma once

#include <iosfwd>

namespace smtp_zorodi {

// The interactive self-test: asks for one account's SMTP details on `in`, sends a test message from
// the account to itself and reports on `out`. A password typed on a terminal is not echoed.
// Returns the exit status: 0 when the message was accepted, 1 otherwise.
int run_self_test(std::istream& in, std::ostream& out, std::ostream& err);

} // namespace smtp_zorodi
