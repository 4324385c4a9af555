#pragma once

#include <iosfwd>

namespace imap_zorodi {

// The interactive read-only self-test: asks for one mailbox's IMAP details on `in`, logs in, lists the
// folders and counts the messages of INBOX, and reports on `out`. A password typed on a terminal is not
// echoed. Returns the exit status: 0 when all of it worked, 1 otherwise.
int run_self_test(std::istream& in, std::ostream& out, std::ostream& err);

} // namespace imap_zorodi
