/*
 * Turns CSV bytes that arrive in pieces into records, using a state machine whose state, partial
 * field and partial record outlive each feed() call. Bytes go from feed(), which settles the
 * byte-order mark, to consume(), which walks the states; end_field() checks and decodes the
 * collected bytes, and end_record() hands the row to the handler. finish() has to follow the last
 * feed(), or a final record without a line break is never delivered. The free functions at the end
 * drive a reader over a buffer or a file.
 */
#include "zizedide_zorodi/store/csv_reader.h"

#include "zizedide_zorodi/store/csv_text.h"

#include <QFile>

#include <cstring>
#include <utility>

namespace zorodi {

namespace {

constexpr QByteArrayView BOM("\xEF\xBB\xBF");
constexpr qsizetype READ_CHUNK = 256 * 1024;

// Position of the first byte that ends an unquoted field, or the end.
qsizetype scan_unquoted(const char* p, qsizetype from, qsizetype size) {
    for (qsizetype i = from; i < size; ++i) {
        const char c = p[i];
        if (c == ',' || c == '\r' || c == '\n')
            return i;
    }
    return size;
}

} // namespace

CsvReader::CsvReader(RecordHandler on_record)
    : on_record_([handler = std::move(on_record)](std::vector<QString>& fields, qsizetype) { handler(fields); }) {}

CsvReader::CsvReader(NumberedRecordHandler on_record) : on_record_(std::move(on_record)) {}

void CsvReader::feed(QByteArrayView bytes) {
    if (bom_checked_) {
        consume(bytes);
        return;
    }
    head_.append(bytes);
    // Waits while the bytes so far could still grow into the mark. A first piece of just EF is
    // held; if BB BF follows, all three are dropped, while a first byte "a" settles the question
    // at once.
    if (head_.size() < BOM.size() && BOM.startsWith(head_))
        return;
    bom_checked_ = true;
    // The local copy keeps the bytes alive while consume() works on a view of them.
    const QByteArray head = std::exchange(head_, {});
    consume(QByteArrayView(head).startsWith(BOM) ? QByteArrayView(head).sliced(BOM.size())
                                                 : QByteArrayView(head));
}

void CsvReader::finish() {
    // Input shorter than the mark is still held here and counts as data. Wholly empty input passes
    // nothing on and yields no record.
    if (!bom_checked_) {
        bom_checked_ = true;
        const QByteArray head = std::exchange(head_, {});
        consume(head);
    }
    // Any other state means a record is open. After "a," the state is FieldStart, so the record
    // ends as "a" plus an empty field.
    if (state_ != State::RecordStart) {
        end_field();
        end_record();
    }
    state_ = State::RecordStart;
}

void CsvReader::consume(QByteArrayView bytes) {
    const char* const p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const char c = p[i];
        switch (state_) {
        case State::RecordStart:
            // The LF of a CR LF, or a completely empty line.
            if (c == '\r' || c == '\n') {
                count_break(c);
                ++i;
                continue;
            }
            after_cr_ = false;
            // Fixed before any field is read, since breaks inside quotes raise line_ further. The
            // byte is not consumed, so FieldStart looks at it again.
            record_line_ = line_;
            state_ = State::FieldStart;
            continue;
        case State::FieldStart:
            // A quote opens a quoted field only as the first byte; in a"b it is ordinary text.
            if (c == '"') {
                state_ = State::Quoted;
                ++i;
            } else if (c == ',') {
                end_field();
                ++i;
            } else if (c == '\r' || c == '\n') {
                count_break(c);
                end_field();
                end_record();
                state_ = State::RecordStart;
                ++i;
            } else {
                state_ = State::Unquoted;
            }
            continue;
        case State::Unquoted: {
            const qsizetype stop = scan_unquoted(p, i, size);
            // When the piece ends inside a field, the state stays Unquoted and the next piece
            // appends to the same field_.
            field_.append(p + i, static_cast<size_t>(stop - i));
            i = stop;
            if (i == size)
                continue;
            if (p[i] == ',') {
                end_field();
                state_ = State::FieldStart;
            } else {
                count_break(p[i]);
                end_field();
                end_record();
                state_ = State::RecordStart;
            }
            ++i;
            continue;
        }
        case State::Quoted: {
            const char* quote =
                static_cast<const char*>(std::memchr(p + i, '"', static_cast<size_t>(size - i)));
            const qsizetype stop = quote ? quote - p : size;
            field_.append(p + i, static_cast<size_t>(stop - i));
            // The bytes were appended in one go, but line breaks inside the quotes still have to
            // be counted one by one.
            for (qsizetype k = i; k < stop; ++k) {
                if (p[k] == '\r' || p[k] == '\n')
                    count_break(p[k]);
                else
                    after_cr_ = false;
            }
            i = stop;
            if (i < size) {
                // The quote separates a CR before it from an LF after it, so that LF counts as a
                // break of its own.
                after_cr_ = false;
                state_ = State::QuoteInQuoted;
                ++i;
            }
            continue;
        }
        case State::QuoteInQuoted:
            // Whether a quote closes the field or is the first of a pair depends on the next byte,
            // which may come in the next piece; hence a separate state. "a""b" gives a"b.
            if (c == '"') {
                field_.push_back('"');
                state_ = State::Quoted;
            } else if (c == ',') {
                end_field();
                state_ = State::FieldStart;
            } else if (c == '\r' || c == '\n') {
                count_break(c);
                end_field();
                end_record();
                state_ = State::RecordStart;
            } else {
                // Text after a closing quote is kept, as spreadsheets do.
                field_.push_back(c);
                state_ = State::Unquoted;
            }
            ++i;
            continue;
        }
    }
}

void CsvReader::end_field() {
    const QByteArrayView bytes(field_.data(), static_cast<qsizetype>(field_.size()));
    // Checked per field rather than per piece, because a piece may end in the middle of a
    // multi-byte character. Cutting at separators is harmless: they are ASCII and never occur
    // inside such a sequence.
    if (!is_valid_utf8(bytes))
        throw NotUtf8Error("not valid UTF-8");
    fields_.push_back(text_from_utf8(bytes));
    field_.clear();
}

void CsvReader::end_record() {
    on_record_(fields_, record_line_);
    // The handler may have moved the strings or the whole vector out; clearing makes it a known
    // empty vector for the next record.
    fields_.clear();
}

std::vector<std::vector<QString>> parse_csv(QByteArrayView bytes) {
    std::vector<std::vector<QString>> records;
    CsvReader reader([&records](std::vector<QString>& fields) { records.push_back(std::move(fields)); });
    reader.feed(bytes);
    reader.finish();
    return records;
}

void read_csv_file(const QString& path, const CsvReader::RecordHandler& on_record) {
    read_csv_file(path, [&on_record](std::vector<QString>& fields, qsizetype) { on_record(fields); });
}

void read_csv_file(const QString& path, const CsvReader::NumberedRecordHandler& on_record) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
    CsvReader reader(on_record);
    QByteArray chunk(READ_CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), READ_CHUNK);
        if (got < 0)
            throw ReadError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
        if (got == 0)
            break;
        try {
            // Only the first got bytes are valid. The reader copies what it has to keep, so the
            // buffer can be reused for the next read.
            reader.feed(QByteArrayView(chunk.constData(), got));
        } catch (const NotUtf8Error&) {
            // The reader does not know the path, so it is added here.
            throw NotUtf8Error("not valid UTF-8: " + path.toStdString());
        }
    }
    try {
        reader.finish();
    } catch (const NotUtf8Error&) {
        throw NotUtf8Error("not valid UTF-8: " + path.toStdString());
    }
}

} // namespace zorodi
