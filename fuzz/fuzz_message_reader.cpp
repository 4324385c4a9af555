// The message reader on a fetched message (headers, MIME parts, delivery reports, bounce texts): nothing may
// crash, hang or grow without bound, whatever a sender put in it.
#include "imap_zorodi/message_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The scan reads at most the first 64 KiB of a message.
    if (size > 64 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)imap_zorodi::read_message(bytes);
    (void)imap_zorodi::decode_header_words(bytes);
    (void)imap_zorodi::message_ids_in(bytes);
    return 0;
}
