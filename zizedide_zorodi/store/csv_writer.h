#pragma once

#include <QByteArray>
#include <QStringEncoder>
#include <QStringView>

#include <utility>

namespace zorodi {

// Builds comma-separated UTF-8 text without a byte-order mark. A field holding a comma, a double quote,
// CR or LF is quoted with inner quotes doubled; every other field is written bare. Records end with CR LF.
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
    bool first_field_ = true;
};

} // namespace zorodi
