// The suppression list loader on an arbitrary file: it may refuse only undecodable text, a file it
// rewrote must load to the same list again, and the scheduler's fast read of the same bytes must refuse,
// answer and rewrite exactly as the load does.
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace zorodi;

namespace {

void write_input(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

QByteArray read_back(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("suppression_list.csv"));
    const QString fast_path = dir.filePath(QStringLiteral("fast.csv"));
    write_input(path, data, size);
    write_input(fast_path, data, size);
    SuppressionList list(path);
    SuppressionList fast(fast_path);
    QSet<QString> first;
    try {
        first = list.load_suppression();
    } catch (const ReadError&) {
        try {
            fast.read_snapshot();
        } catch (const ReadError&) {
            return 0;
        }
        std::abort();
    }
    const SuppressionSnapshot snapshot = fast.read_snapshot();
    if (read_back(fast_path) != read_back(path))
        std::abort();
    // Every address of the list, and every line as it stands, which the fast read may take for plain.
    QStringList probes(first.begin(), first.end());
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]"))))
        probes << line.trimmed().toLower();
    for (const QString& probe : std::as_const(probes)) {
        if (snapshot.contains(probe) != first.contains(probe))
            std::abort();
    }
    QStringList malformed = list.last_malformed();
    const QSet<QString> second = list.load_suppression();
    QStringList malformed_again = list.last_malformed();
    std::sort(malformed.begin(), malformed.end());
    std::sort(malformed_again.begin(), malformed_again.end());
    if (second != first || malformed_again != malformed)
        std::abort();
    return 0;
}
