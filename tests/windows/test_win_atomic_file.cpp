// The atomic replace under Windows: a temporary file moved over the target with MoveFileExW, with names
// outside every ANSI code page, and a target another program holds open.
#include "zizedide_zorodi/store/atomic_file_platform.h"
#include "zizedide_zorodi/store/save_error.h"

#include "tests/windows/win_support.h"

namespace {

using zorodi::detail::replace_file_atomically;

// The SaveError text, or an empty string when the replace went through.
std::string replace(const std::filesystem::path& target, const std::string& content) {
    // Only SaveError becomes text; another exception type would leave main and end the program.
    try {
        replace_file_atomically(target, content.data(), content.size());
        return {};
    } catch (const zorodi::SaveError& e) {
        return e.what();
    }
}

std::filesystem::path with_tmp(std::filesystem::path path) {
    // += appends to the file name itself, so file.csv becomes file.csv.tmp, where / would add a
    // folder level. The suffix has to match the one the writer uses, or the checks that no
    // temporary file is left prove nothing.
    path += L".tmp";
    return path;
}

} // namespace

// The steps share one target and build on each other: each expects the bytes the step before it
// left there.
int main() {
    wintest::TempFolder root(L"atomic-file");
    const std::filesystem::path folder = root.path() / L"Zoë Ørsted 東京";
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / L"список \U0001F600.csv";

    // The explicit \r\n shows that bytes are written untranslated; a text-mode write would turn it
    // into \r\r\n.
    CHECK_EQUAL(replace(target, "first\r\n"), std::string(), "a new file with a non-ASCII name is written");
    CHECK_EQUAL(wintest::read_file(target), std::string("first\r\n"), "the new file holds the bytes");
    CHECK(!wintest::exists(with_tmp(target)), "no temporary file is left after a write");

    // "second" has 6 bytes against the 7 of "first\r\n", so overwriting in place without
    // truncating would leave a stray byte and fail the next check.
    CHECK_EQUAL(replace(target, "second"), std::string(), "an existing file is replaced");
    CHECK_EQUAL(wintest::read_file(target), std::string("second"), "the replaced file holds the new bytes");
    CHECK(!wintest::exists(with_tmp(target)), "no temporary file is left after a replace");

    {
        // Another program reading the file without delete sharing: the move over it must fail.
        HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        CHECK(held != INVALID_HANDLE_VALUE, "the target can be held open without delete sharing");
        // The result is stored, not checked inline, because both the failure itself and its
        // wording are examined while the handle is still open.
        const std::string error = replace(target, "third");
        CHECK(!error.empty(), "replacing a target held open without delete sharing throws SaveError");
        const std::u8string name = target.u8string();
        // u8string() yields char8_t in C++20, which doesn't convert to std::string, so the bytes
        // are copied one by one.
        const std::string expected =
            "could not save " + std::string(name.begin(), name.end()) + ": cannot replace";
        // rfind from position 0 matches only at the start, making this a prefix test. Whatever
        // follows "cannot replace" is left open and printed for the reader instead.
        CHECK(error.rfind(expected, 0) == 0, "the SaveError names the step and the target in UTF-8");
        std::printf("    %s\n", error.c_str());
        ::CloseHandle(held);
    }
    CHECK_EQUAL(wintest::read_file(target), std::string("second"), "the held target keeps its old bytes");
    CHECK(!wintest::exists(with_tmp(target)), "the temporary file of the failed replace is removed");
    CHECK_EQUAL(replace(target, "third"), std::string(), "once released the target is replaced again");
    CHECK_EQUAL(wintest::read_file(target), std::string("third"), "the released target holds the new bytes");

    // Only the parent exists, "missing folder" is never created, so the writer already fails at
    // its temporary file, before any move.
    const std::filesystem::path nowhere = folder / L"missing folder" / L"file.csv";
    const std::string missing = replace(nowhere, "x");
    CHECK(missing.find(": cannot create ") != std::string::npos,
          "a missing folder fails with SaveError at creating the temporary file");
    CHECK(!wintest::exists(nowhere), "nothing appears where the folder is missing");

    CHECK_EQUAL(replace(std::filesystem::path(), "x"), std::string("could not save: no file name"),
                "an empty name fails with SaveError");
    return wintest::finish();
}
