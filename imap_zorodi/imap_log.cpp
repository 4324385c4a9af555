/*
 * Defines the logging category once for all users of the header.
 */
#include "imap_zorodi/imap_log.h"

namespace imap_zorodi {

Q_LOGGING_CATEGORY(lcImap, "zorodi.imap")

} // namespace imap_zorodi
