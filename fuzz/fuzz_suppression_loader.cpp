// The suppression list loader on an arbitrary file: it may refuse only undecodable text, and a file it
// rewrote must load to the same list again.
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/suppression_list.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace zorodi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("suppression_list.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    SuppressionList list(path);
    QSet<QString> first;
    try {
        first = list.load_suppression();
    } catch (const ReadError&) {
        return 0;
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
