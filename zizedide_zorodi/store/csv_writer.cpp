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
    if (fields_in_record_ > 0)
        out_.append(',');
    ++fields_in_record_;
    last_field_empty_ = value.isEmpty();
    // A mark at the very start of the text would be taken for a byte-order mark and dropped on reading.
    const bool quoted = needs_quotes(value) || (out_.isEmpty() && value.startsWith(u'\uFEFF'));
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
    if (fields_in_record_ == 1 && last_field_empty_)
        out_.append("\"\"");
    out_.append("\r\n");
    fields_in_record_ = 0;
}

} // namespace zorodi
