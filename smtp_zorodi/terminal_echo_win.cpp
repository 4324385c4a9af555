#include "smtp_zorodi/terminal_echo.h"

#include <windows.h>

namespace smtp_zorodi {

struct StdinEchoOff::SavedMode {
    HANDLE input;
    DWORD mode;
};

StdinEchoOff::StdinEchoOff(bool wanted) {
    if (!wanted)
        return;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for anything but a console: a pipe or a file has no echo to turn off.
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return;
    if (SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)))
        saved_ = std::make_unique<SavedMode>(SavedMode{input, mode});
}

StdinEchoOff::~StdinEchoOff() {
    if (saved_)
        SetConsoleMode(saved_->input, saved_->mode);
}

} // namespace smtp_zorodi
