#pragma once

namespace zorodi {

// Exit code of the headless runner when Start refuses (another copy running: EXIT_ALREADY_RUNNING).
inline constexpr int EXIT_START_REFUSED = 2;
// Exit code when the data folder cannot be created or written: the same as a refused start.
inline constexpr int EXIT_DATA_FOLDER_UNUSABLE = EXIT_START_REFUSED;

// The longest a shutdown waits for sends in flight before it abandons them.
inline constexpr int HEADLESS_SHUTDOWN_WAIT_MS = 60000;

// The engine without a window: start-up, Start, a pass every minute, every activity-log line on standard
// output; SIGINT or SIGTERM pauses, waits for the sends in flight and exits 0. Needs a QCoreApplication.
int run_headless();

} // namespace zorodi
