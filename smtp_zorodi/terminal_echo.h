#pragma once
// Free of Qt, so that the Windows half compiles on its own where a MinGW cross compiler is installed.

#include <memory>

namespace smtp_zorodi {

// Turns off the echo of standard input for as long as it lives, when standard input is a terminal (a
// console on Windows); for a pipe or a file it does nothing, and such input is read plainly.
class StdinEchoOff {
public:
    explicit StdinEchoOff(bool wanted);
    ~StdinEchoOff();

    StdinEchoOff(const StdinEchoOff&) = delete;
    StdinEchoOff& operator=(const StdinEchoOff&) = delete;

    // True while echo is off: the line the user ends with Enter then leaves the cursor where it was.
    bool active() const { return saved_ != nullptr; }

private:
    struct SavedMode;
    std::unique_ptr<SavedMode> saved_;
};

} // namespace smtp_zorodi
