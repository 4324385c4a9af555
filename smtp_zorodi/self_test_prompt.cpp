/*
 * Reads one answer per prompt and throws EndOfInput when there is none, so callers never mistake a
 * closed input for an empty answer.
 */
#include "smtp_zorodi/self_test_prompt.h"

#include "smtp_zorodi/terminal_echo.h"

#include <iostream>
#include <string>

namespace smtp_zorodi {

namespace {

std::string read_line(std::istream& in, const char* prompt_name) {
    std::string line;
    if (!std::getline(in, line))
        throw EndOfInput{prompt_name};
    // Input with CRLF line ends leaves a CR here; ask would trim it, but a password would keep it.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

QString ask(std::istream& in, std::ostream& out, const char* prompt, const char* prompt_name) {
    out << prompt << std::flush;
    return QString::fromStdString(read_line(in, prompt_name)).trimmed();
}

QString ask_password(std::istream& in, std::ostream& out) {
    out << "Password (hidden, not stored): " << std::flush;
    // Only std::cin can be the terminal; any other stream is read plainly.
    StdinEchoOff echo_off(&in == &std::cin);
    // If this throws, the destructor of echo_off still restores the echo.
    QString password = QString::fromStdString(read_line(in, "password"));
    if (echo_off.active())
        out << '\n';
    return password;
}

} // namespace smtp_zorodi
