// Qt-free, so the same sequence of steps runs in the Windows stage that has no Qt.
#include "zizedide_zorodi/store/atomic_file_platform.h"
#include "zizedide_zorodi/store/save_error.h"

namespace zorodi::detail {

namespace {

// Never returns, so callers need no return after it; the message pairs the target the caller asked
// for with the reason of the step that failed.
[[noreturn]] void fail(const std::filesystem::path& target, const std::string& why) {
    const std::u8string name = target.u8string();
    throw SaveError("could not save " + std::string(reinterpret_cast<const char*>(name.data()), name.size()) +
                    ": " + why);
}

} // namespace

void replace_file_atomically(const std::filesystem::path& target, const char* data, std::size_t size) {
    if (target.empty())
        throw SaveError("could not save: no file name");
    // The temporary file sits beside the target, so "a.csv" is first written as "a.csv.tmp" and
    // the final move stays within one folder.
    std::filesystem::path tmp = target;
    tmp += ".tmp";

    std::string error = write_file_durably(tmp, data, size);
    // Both steps report failure as text, and an empty string means success. Up to here the target
    // has not been touched, so a failed write leaves its previous content in place.
    if (!error.empty()) {
        remove_file_quietly(tmp);
        fail(target, error);
    }
    error = replace_file_durably(tmp, target);
    if (!error.empty()) {
        remove_file_quietly(tmp);
        fail(target, error);
    }
}

} // namespace zorodi::detail
