#pragma once
// Whether a downloaded file can run here at all. One manifest serves every platform, and a file that
// matches its checksum may still be a program for another system, or no program at all; installing it
// would leave nothing that starts.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>

namespace zorodi {

struct ExecutablePlatform {
    enum class Format { Elf, Pe };
    Format format;
    std::uint16_t machine; // ELF e_machine or PE Machine
    bool is_64_bit;        // ELF only: the class; PE tells it by its machine
    QString name;          // as the person reads it: "64-bit x86 Linux"
    QString key;           // its entry under "platforms" in the manifest: "linux-x86_64"
};

// The platform this build runs on.
ExecutablePlatform this_platform();

// Empty when the bytes read from device (positioned anywhere; it is read from the start) begin an
// executable image for platform: ELF or PE magic, the class and byte order, a program rather than an
// object or a library, and the machine type. Otherwise what the person reads in "Update failed".
QString executable_refusal(QIODevice& device, const ExecutablePlatform& platform = this_platform());
QString executable_refusal_of_file(const QString& path, const ExecutablePlatform& platform = this_platform());

} // namespace zorodi
