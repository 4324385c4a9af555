// The recipient check on arbitrary text: a canonical address must be bare, lower case, and canonical again.
#include "smtp_zorodi/smtp_zorodi.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(text);
    if (!canonical)
        return 0;
    if (canonical->isEmpty() || *canonical != canonical->toLower() || *canonical != canonical->trimmed())
        std::abort();
    if (smtp_zorodi::normalize_single_recipient(*canonical) != canonical)
        std::abort();
    return 0;
}
