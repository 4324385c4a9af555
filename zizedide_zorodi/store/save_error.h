#pragma once
// Qt-free, so the Windows half of the atomic replace and its tests build without Qt.

#include <stdexcept>

namespace zorodi {

// A replaced file could not be written; the previous file is still in place.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zorodi
