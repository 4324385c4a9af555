#pragma once

#include <QString>

#include <iosfwd>

// The questions both self-test commands ask on the terminal.
namespace smtp_zorodi {

// Thrown when the input ends at a prompt; names the prompt for the error line.
struct EndOfInput {
    const char* prompt_name;
};

// Writes the prompt and reads one line, trimmed.
QString ask(std::istream& in, std::ostream& out, const char* prompt, const char* prompt_name);
// Reads the password as typed, untrimmed; not echoed when `in` is the terminal.
QString ask_password(std::istream& in, std::ostream& out);

} // namespace smtp_zorodi
