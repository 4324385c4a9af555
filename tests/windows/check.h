/*
 * Prints and counts check results for test programs that run without a framework. The macros add
 * the caller's file and line and pass through check(), which raises the counter that finish()
 * turns into the exit code. The counter belongs to one process, so a failure in a child process
 * shows up only if the parent checks its exit code.
 */
#pragma once
// The Windows stage has no Qt: each check prints one line, a failure is remembered, and main returns
// finish(), non-zero when any check failed.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace wintest {

// The static inside an inline function gives one counter for the whole program, even when several
// source files include this header.
inline int& failures() {
    static int count = 0;
    return count;
}

inline std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    // The first call only measures and the second fills. Passing the length leaves out the
    // terminating null, so L"é" gives exactly 2 bytes; a length of 0 would make the call fail,
    // hence the early return.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

inline std::string shown(const std::string& value) {
    return '"' + value + '"';
}
inline std::string shown(const std::wstring& value) {
    return '"' + utf8(value) + '"';
}
inline std::string shown(const char* value) {
    return shown(std::string(value));
}
template <typename T>
requires std::is_arithmetic_v<T> std::string shown(T value) {
    return std::to_string(value);
}

inline bool check(bool ok, const char* what, const char* file, int line, const std::string& detail = {}) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok) {
        std::printf("    at %s:%d\n", file, line);
        if (!detail.empty())
            std::printf("    %s\n", detail.c_str());
        ++failures();
    }
    // Flushed at once so the lines stay in order with child output and survive a crash in a later
    // step.
    std::fflush(stdout);
    return ok;
}

template <typename A, typename B>
bool check_equal(const A& actual, const B& expected, const char* what, const char* file, int line) {
    return check(actual == expected, what, file, line,
                 "got " + shown(actual) + ", expected " + shown(expected));
}

inline int finish() {
    if (failures() == 0)
        std::printf("all checks passed\n");
    else
        std::printf("%d check(s) failed\n", failures());
    return failures() == 0 ? 0 : 1;
}

} // namespace wintest

#define CHECK(condition, what) ::wintest::check(static_cast<bool>(condition), what, __FILE__, __LINE__)
#define CHECK_EQUAL(actual, expected, what) ::wintest::check_equal(actual, expected, what, __FILE__, __LINE__)
