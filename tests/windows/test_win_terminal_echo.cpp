// The password prompt's echo switch under Windows: off on a console and restored afterwards, untouched for
// a pipe.
#include "smtp_zorodi/terminal_echo.h"

#include "tests/windows/win_support.h"

namespace {

DWORD mode_of(HANDLE console) {
    // A failed GetConsoleMode leaves 0, which matches none of the modes compared below, so the
    // failure shows as a failed check.
    DWORD mode = 0;
    ::GetConsoleMode(console, &mode);
    return mode;
}

} // namespace

int main() {
    // Started on a terminal (run_on_terminal.sh), so Wine hands standard input over as a console.
    HANDLE console = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD initial = 0;
    // Everything after this needs a real console, so the test stops here, and the failed check
    // makes the exit code non-zero.
    if (!CHECK(::GetConsoleMode(console, &initial), "standard input is a console"))
        return wintest::finish();

    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    CHECK(::CreatePipe(&read_end, &write_end, nullptr, 0), "a pipe is made to stand for standard input");
    ::SetStdHandle(STD_INPUT_HANDLE, read_end);
    {
        // The inner scope ends the object's life while the pipe is still standard input; the
        // console handle comes back only afterwards.
        smtp_zorodi::StdinEchoOff echo_off(true);
        CHECK(!echo_off.active(), "standard input from a pipe has no echo to turn off");
    }
    ::SetStdHandle(STD_INPUT_HANDLE, console);
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);

    // A fixed starting mode keeps the checks independent of how the terminal was set up: 1 + 2 + 4
    // = 7 with echo, 3 once the echo bit is cleared.
    const DWORD before = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    CHECK(::SetConsoleMode(console, before), "the console echoes its input");
    {
        smtp_zorodi::StdinEchoOff not_wanted(false);
        CHECK(!not_wanted.active(), "echo stays on when turning it off is not wanted");
        CHECK_EQUAL(mode_of(console), before, "the console mode is untouched when not wanted");
    }
    {
        smtp_zorodi::StdinEchoOff echo_off(true);
        CHECK(echo_off.active(), "echo is off on a console");
        CHECK_EQUAL(mode_of(console), static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT),
                    "only the echo bit is cleared");
    }
    // The destructor has run at the closing brace, so this reads the mode it left behind.
    CHECK_EQUAL(mode_of(console), before, "the console mode is restored afterwards");
    ::SetConsoleMode(console, initial);
    return wintest::finish();
}
