#include "zizedide_zorodi/store/csv_writer.h"

namespace zorodi {

namespace {

bool needs_quotes(QStringView value) {
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n')
            return true;
    }
    return false;
}

} // namespace

CsvWriter::CsvWriter() : encoder_(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless) {}

void CsvWriter::add_field(QStringView value) {
    if (!first_field_)
        out_.append(',');
    first_field_ = false;
    const bool quoted = needs_quotes(value);
    if (quoted)
        out_.append('"');
    const qsizetype start = out_.size();
    out_.resize(start + encoder_.requiredSpace(value.size()));
    char* const end = encoder_.appendToBuffer(out_.data() + start, value);
    out_.resize(end - out_.constData());
    if (quoted) {
        // Quotes are ASCII, so doubling them in the encoded bytes is the same as in the text.
        const qsizetype quotes = value.count(u'"');
        if (quotes > 0) {
            const QByteArray encoded = out_.sliced(start);
            out_.truncate(start);
            out_.append(QByteArray(encoded).replace("\"", "\"\""));
        }
        out_.append('"');
    }
}

void CsvWriter::end_record() {
    out_.append("\r\n");
    first_field_ = true;
}

} // namespace zorodi
