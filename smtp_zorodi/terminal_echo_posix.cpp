/*
 * Clears the terminal's echo flag and later restores the whole saved mode.
 */
#include "smtp_zorodi/terminal_echo.h"

#include <termios.h>
#include <unistd.h>

namespace smtp_zorodi {

struct StdinEchoOff::SavedMode {
    termios mode;
};

StdinEchoOff::StdinEchoOff(bool wanted) {
    termios saved{};
    if (!wanted || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
        return;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The mode is kept only if the change succeeded, so active() and the destructor never act on
    // an unchanged terminal. TCSAFLUSH also discards input typed but not yet read.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0)
        saved_ = std::make_unique<SavedMode>(SavedMode{saved});
}

StdinEchoOff::~StdinEchoOff() {
    if (saved_)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->mode);
}

} // namespace smtp_zorodi
