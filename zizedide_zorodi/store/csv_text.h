#pragma once

#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace zorodi {

// A data file that exists but cannot be read or decoded. Never taken for an empty file.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes that are not UTF-8 text: most often a file saved in the Windows code page.
class NotUtf8Error : public ReadError {
public:
    using ReadError::ReadError;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF, no truncated sequences.
bool is_valid_utf8(QByteArrayView bytes);

// The text of valid UTF-8 bytes, a leading U+FEFF included: QString::fromUtf8 alone drops one there.
QString text_from_utf8(QByteArrayView bytes);

// The whole file as text. A leading byte-order mark is dropped so that the first line reads like any other.
// Throws ReadError when the file cannot be opened or read or is not valid UTF-8.
QString read_utf8_text_file(const QString& path);

} // namespace zorodi
