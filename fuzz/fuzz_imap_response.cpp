// The IMAP response parser on server bytes: the input is split into line pieces and literals the way the
// connection reads them, then parsed; nothing may crash, hang or grow without bound.
#include "imap_zorodi/imap_response.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    imap_zorodi::RawResponse raw;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype newline = bytes.indexOf('\n', pos);
        QByteArray piece = bytes.mid(pos, newline < 0 ? -1 : newline - pos);
        if (piece.endsWith('\r'))
            piece.chop(1);
        pos = newline < 0 ? bytes.size() : newline + 1;
        const std::optional<qint64> literal = imap_zorodi::announced_literal(piece);
        raw.pieces.append(piece);
        if (!literal || newline < 0 || *literal > bytes.size() - pos)
            break;
        raw.literals.append(bytes.mid(pos, *literal));
        pos += *literal;
    }
    if (raw.pieces.size() != raw.literals.size() + 1)
        raw.literals.removeLast();
    (void)imap_zorodi::parse_response(raw);
    (void)imap_zorodi::quoted_argument(bytes);
    (void)imap_zorodi::display_mailbox_name(bytes);
    return 0;
}
