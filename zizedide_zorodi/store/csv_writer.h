#pragma once

#include <QByteArray>
#include <QStringEncoder>
#include <QStringView>

#include <utility>

namespace zorodi {

// Builds comma-separated UTF-8 text without a byte-order mark. A field holding a comma, a double quote,
// CR or LF is quoted with inner quotes doubled; every other field is written bare. Records end with CR LF.
// A record of one empty field is written as "" so that it does not read back as an empty line.
class CsvWriter {
public:
    CsvWriter();

    void reserve(qsizetype bytes) { out_.reserve(bytes); }
    void add_field(QStringView value);
    void end_record();
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
    QStringEncoder encoder_;
    int fields_in_record_ = 0;
    bool last_field_empty_ = false;
};

} // namespace zorodi
