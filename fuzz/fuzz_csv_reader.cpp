// The queue file reader on arbitrary bytes: invalid UTF-8 may only be refused with ReadError; whatever it
// reads must read the same when fed in two pieces, and must survive a write and a second read unchanged.
#include "zizedide_zorodi/store/csv_reader.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/csv_writer.h"

#include <cstdint>
#include <cstdlib>

using namespace zorodi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<std::vector<QString>> records;
    try {
        records = parse_csv(bytes);
    } catch (const ReadError&) {
        if (is_valid_utf8(bytes))
            std::abort(); // refused valid text
        return 0;
    }

    std::vector<std::vector<QString>> pieces;
    CsvReader reader([&pieces](std::vector<QString>& fields) { pieces.push_back(std::move(fields)); });
    const qsizetype split = size > 0 ? data[0] % static_cast<qsizetype>(size + 1) : 0;
    reader.feed(bytes.first(split));
    reader.feed(bytes.sliced(split));
    reader.finish();
    if (pieces != records)
        std::abort();

    CsvWriter writer;
    for (const auto& record : records) {
        for (const QString& field : record)
            writer.add_field(field);
        writer.end_record();
    }
    if (parse_csv(writer.take()) != records)
        std::abort();
    return 0;
}
