#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace zorodi {

// Reads comma-separated records from UTF-8 bytes fed in pieces of any size, so a large queue file never has
// to sit in memory twice. Quoted fields may hold separators, doubled quotes and line breaks, which are kept
// exactly as written. A record ends at CR LF, LF or CR; completely empty lines are skipped; a leading
// byte-order mark is dropped. Every field is checked as strict UTF-8 (NotUtf8Error otherwise).
class CsvReader {
public:
    // Receives each record; it may move the fields out.
    using RecordHandler = std::function<void(std::vector<QString>& fields)>;
    // The same with the line of the file on which the record begins, counted from 1 (a line break inside
    // a quoted field starts a new line, as an editor shows it).
    using NumberedRecordHandler = std::function<void(std::vector<QString>& fields, qsizetype line)>;

    explicit CsvReader(RecordHandler on_record);
    explicit CsvReader(NumberedRecordHandler on_record);

    void feed(QByteArrayView bytes);
    // Ends the last record, also one that lacks its line break or its closing quote.
    void finish();

private:
    enum class State { RecordStart, FieldStart, Unquoted, Quoted, QuoteInQuoted };

    void consume(QByteArrayView bytes);
    void end_field();
    void end_record();
    // A CR, an LF or the LF of a CR LF seen at the given byte.
    void count_break(char c) {
        if (c == '\r' || !after_cr_)
            ++line_;
        after_cr_ = c == '\r';
    }

    NumberedRecordHandler on_record_;
    qsizetype line_ = 1;
    qsizetype record_line_ = 1;
    bool after_cr_ = false; // the last byte consumed was a CR
    State state_ = State::RecordStart;
    bool bom_checked_ = false;
    QByteArray head_; // the first bytes, held until the byte-order mark question is settled
    std::string field_;
    std::vector<QString> fields_;
};

// Every record of a whole text in memory. Throws NotUtf8Error on invalid UTF-8.
std::vector<std::vector<QString>> parse_csv(QByteArrayView bytes);

// Streams the file at path through a reader. Throws ReadError when it cannot be opened or read, and
// NotUtf8Error when it cannot be decoded; what the handler throws passes through unchanged.
void read_csv_file(const QString& path, const CsvReader::RecordHandler& on_record);
void read_csv_file(const QString& path, const CsvReader::NumberedRecordHandler& on_record);

} // namespace zorodi
