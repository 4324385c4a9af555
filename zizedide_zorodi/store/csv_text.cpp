/*
 * Validates and decodes UTF-8. The decoder reports no errors itself, so is_valid_utf8() has to run
 * before text_from_utf8(), as read_utf8_text_file() does after removing one byte-order mark.
 */
#include "zizedide_zorodi/store/csv_text.h"

#include <QFile>

#include <cstring>

namespace zorodi {

bool is_valid_utf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Queue files are mostly ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // A set top bit in any of the eight bytes means non-ASCII; the bytewise code below
            // then takes over from the same position.
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        // The fast loop may have consumed everything, for instance with 16 ASCII bytes, and *p
        // would then read past the end.
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none
        // of them may lead. E0 80 80 fails because 80 is below A0, and ED A0 80 because A0 is
        // above 9F.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // beyond U+10FFFF
        } else {
            return false;
        }
        // The length test comes first so that p[1] and the bytes after it are read only when they
        // exist.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

QString text_from_utf8(QByteArrayView bytes) {
    constexpr QByteArrayView mark("\xEF\xBB\xBF");
    // Strips every leading mark before decoding and puts the same number of U+FEFF back, so none
    // is lost to the decoder.
    qsizetype marks = 0;
    while (bytes.startsWith(mark)) {
        bytes = bytes.sliced(mark.size());
        ++marks;
    }
    if (marks == 0)
        return QString::fromUtf8(bytes);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(bytes);
}

QString read_utf8_text_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    // readAll() has no error result of its own; without this check a partly read file would pass
    // for the whole one.
    if (file.error() != QFileDevice::NoError)
        throw ReadError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    if (!is_valid_utf8(view))
        throw NotUtf8Error("not valid UTF-8: " + path.toStdString());
    return text_from_utf8(view);
}

} // namespace zorodi
