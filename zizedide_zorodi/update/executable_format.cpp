/*
 * Decides from a file's headers whether it is a program for the given platform; an empty string
 * accepts it, other text is the refusal shown to the person. The file variant opens the path, the
 * device variant reads the first 64 bytes, and the platform's format picks the ELF or PE check.
 * Both checks test sizes before they read fields, because the byte readers do no bounds checks of
 * their own.
 */
#include "zizedide_zorodi/update/executable_format.h"

#include <QFile>

namespace zorodi {

namespace {

[[maybe_unused]] constexpr std::uint16_t ELF_X86_64 = 62, ELF_I386 = 3, ELF_AARCH64 = 183, ELF_ARM = 40,
                                         ELF_RISCV = 243;
[[maybe_unused]] constexpr std::uint16_t PE_AMD64 = 0x8664, PE_I386 = 0x014c, PE_ARM64 = 0xaa64;

// at + 1 must lie inside bytes. The casts keep a negative char from spreading its sign: the bytes
// 64 86 (hex) give 0x8664.
std::uint16_t le16(const QByteArray& bytes, qsizetype at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
}
std::uint16_t be16(const QByteArray& bytes, qsizetype at) {
    return std::uint16_t((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1]));
}
std::uint32_t le32(const QByteArray& bytes, qsizetype at) {
    return std::uint32_t(le16(bytes, at)) | (std::uint32_t(le16(bytes, at + 2)) << 16);
}

QString not_for(const ExecutablePlatform& platform) {
    return QStringLiteral("The downloaded file is not a %1 program, so it cannot run on this computer -- "
                          "nothing was installed.")
        .arg(platform.name);
}

QString elf_refusal(const QByteArray& head, const ExecutablePlatform& platform) {
    // Twenty bytes reach the end of the machine field at offset 18, the last one read here. The
    // literal is split because the E would otherwise count as another hex digit of \x7f.
    if (head.size() < 20 || !head.startsWith("\x7f"
                                             "ELF"))
        return not_for(platform);
    const bool is_64 = head[4] == 2;
    const bool little = head[5] == 1;
    // Other values must be refused explicitly: is_64 and little would take them for 32-bit and
    // big-endian.
    if ((head[4] != 1 && head[4] != 2) || (head[5] != 1 && head[5] != 2) || is_64 != platform.is_64_bit)
        return not_for(platform);
    const std::uint16_t type = little ? le16(head, 16) : be16(head, 16);
    const std::uint16_t machine = little ? le16(head, 18) : be16(head, 18);
    // Position-independent programs carry ET_DYN, so it is accepted beside ET_EXEC.
    constexpr std::uint16_t ET_EXEC = 2, ET_DYN = 3;
    if ((type != ET_EXEC && type != ET_DYN) || machine != platform.machine)
        return not_for(platform);
    return {};
}

QString pe_refusal(QIODevice& device, const QByteArray& head, const ExecutablePlatform& platform) {
    // The DOS header is 0x40 bytes long, and its last four give the offset of the PE header.
    if (head.size() < 0x40 || !head.startsWith("MZ"))
        return not_for(platform);
    const std::uint32_t pe_at = le32(head, 0x3c);
    // The offset comes from the file itself, so it is bounded before use; one past the end shows
    // up as a short read below.
    if (pe_at > 64 * 1024 || !device.seek(pe_at))
        return not_for(platform);
    const QByteArray header = device.read(24);
    // The explicit length keeps the two zero bytes, where a plain C string would end at "PE".
    if (header.size() < 24 || !header.startsWith(QByteArray("PE\0\0", 4)))
        return not_for(platform);
    constexpr std::uint16_t EXECUTABLE_IMAGE = 0x0002, DLL = 0x2000;
    const std::uint16_t characteristics = le16(header, 22);
    // A DLL has the executable bit set too, so it needs its own test: 0x2022 is refused, 0x0022
    // passes.
    if (le16(header, 4) != platform.machine || !(characteristics & EXECUTABLE_IMAGE) ||
        (characteristics & DLL))
        return not_for(platform);
    return {};
}

} // namespace

// Chosen when compiling, so a 32-bit build on a 64-bit system still asks for a 32-bit program.
ExecutablePlatform this_platform() {
#if defined(Q_OS_WIN)
    constexpr auto format = ExecutablePlatform::Format::Pe;
    const QString system = QStringLiteral("Windows");
#if defined(Q_PROCESSOR_ARM_64)
    return {format, PE_ARM64, true, QStringLiteral("64-bit ARM ") + system, QStringLiteral("windows-arm64")};
#elif defined(Q_PROCESSOR_X86_64)
    return {format, PE_AMD64, true, QStringLiteral("64-bit x86 ") + system, QStringLiteral("windows-x86_64")};
#else
    return {format, PE_I386, false, QStringLiteral("32-bit x86 ") + system, QStringLiteral("windows-x86")};
#endif
#else
    constexpr auto format = ExecutablePlatform::Format::Elf;
    const QString system = QStringLiteral("Linux");
#if defined(Q_PROCESSOR_X86_64)
    return {format, ELF_X86_64, true, QStringLiteral("64-bit x86 ") + system, QStringLiteral("linux-x86_64")};
#elif defined(Q_PROCESSOR_ARM_64)
    return {format, ELF_AARCH64, true, QStringLiteral("64-bit ARM ") + system, QStringLiteral("linux-arm64")};
#elif defined(Q_PROCESSOR_X86_32)
    return {format, ELF_I386, false, QStringLiteral("32-bit x86 ") + system, QStringLiteral("linux-x86")};
#elif defined(Q_PROCESSOR_ARM)
    return {format, ELF_ARM, false, QStringLiteral("32-bit ARM ") + system, QStringLiteral("linux-arm")};
#elif defined(Q_PROCESSOR_RISCV_64)
    return {format, ELF_RISCV, true, QStringLiteral("64-bit RISC-V ") + system,
            QStringLiteral("linux-riscv64")};
#else
#error "No executable check for this processor"
#endif
#endif
}

QString executable_refusal(QIODevice& device, const ExecutablePlatform& platform) {
    if (!device.seek(0))
        return not_for(platform);
    const QByteArray head = device.read(0x40);
    return platform.format == ExecutablePlatform::Format::Elf ? elf_refusal(head, platform)
                                                              : pe_refusal(device, head, platform);
}

// A file that cannot be opened also gives text, so an empty result means the headers were read and
// matched.
QString executable_refusal_of_file(const QString& path, const ExecutablePlatform& platform) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return executable_refusal(file, platform);
}

} // namespace zorodi
