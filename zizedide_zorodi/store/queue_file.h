#pragma once

#include "zizedide_zorodi/store/queue_row.h"
#include "zizedide_zorodi/store/queue_status.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <vector>

namespace zorodi {

// The columns of a queue file, in the order every save writes them.
inline constexpr std::array<QStringView, 8> CSV_FIELDS = {
    u"name", u"email", u"subject", u"body", u"status", u"date_sent", u"preferred_account", u"message_id",
};

inline constexpr std::array<QStringView, 6> VALID_STATUS = {
    queue_status_text(QueueStatus::Draft),   queue_status_text(QueueStatus::Approved),
    queue_status_text(QueueStatus::Sent),    queue_status_text(QueueStatus::Error),
    queue_status_text(QueueStatus::Unknown), queue_status_text(QueueStatus::Skip),
};

inline constexpr std::array<QStringView, 1> SENDABLE_STATUS = {queue_status_text(QueueStatus::Approved)};

// The QueueRow member behind each name of CSV_FIELDS, in the same order.
inline constexpr std::array<QString QueueRow::*, 8> QUEUE_ROW_FIELDS = {
    &QueueRow::name,   &QueueRow::email,     &QueueRow::subject,           &QueueRow::body,
    &QueueRow::status, &QueueRow::date_sent, &QueueRow::preferred_account, &QueueRow::message_id,
};

bool is_valid_status(QStringView status); // exact, case-sensitive
bool is_sendable_status(QStringView status);

struct LoadedRows {
    std::vector<QueueRow> rows;
    // The headings of the file's other columns, as written and in file order; each row's QueueRow::extra
    // holds its values. Pass them to every save of these rows so that the columns stay in the file.
    QStringList extra_headings;
    int recovered = 0; // rows that reconciliation turned into "sent" during this load
    // The line of the file on which each record longer than the header begins, in file order.
    std::vector<qsizetype> overflow_lines;
};

// The refusals of a file that cannot be a queue, as the person reads them.
QString semicolon_file_text();
QString not_utf8_file_text(const QString& path);

// Reads the queue at csv_path: columns found by name regardless of letter case and surrounding blanks (the
// first of a repeated name; any other column is kept as an extra one), values trimmed, unknown statuses as
// "draft", an identifier for every row that lacks one or shares another row's, statuses reconciled against
// the send journal. A record longer than the header keeps its surplus cells (QueueRow::overflow), and the
// status cell too when the load replaces it; such a row is never left approved. The file is written back
// when that gave identifiers or corrected rows. A missing or empty file is an empty queue and is not
// created. Throws ReadError, and writes nothing, when the file exists but cannot be read, is not valid
// UTF-8, or its header has no email column (a file of another separator, most often).
LoadedRows load_rows(const QString& csv_path);
// The same against the journal at journal_path instead of the data folder's SEND_JOURNAL_FILE.
LoadedRows load_rows(const QString& csv_path, const QString& journal_path);

// For the extra_headings of rows that never came from a file: a queue of the eight columns alone.
inline const QStringList NO_EXTRA_COLUMNS;

// The complete file in queue format: header (CSV_FIELDS, then extra_headings), then one record per row,
// each followed by its overflow cells.
QByteArray queue_file_bytes(const std::vector<QueueRow>& rows, const QStringList& extra_headings);

// Replaces the file at csv_path atomically with the rows (the header alone when there are none). The
// headings are required: rows read by load_rows need that load's extra_headings, or the user's own columns
// would be left out; NO_EXTRA_COLUMNS says there are none.
// Throws SaveError; the previous file then stays in place.
void save_rows(const QString& csv_path, const std::vector<QueueRow>& rows, const QStringList& extra_headings);

} // namespace zorodi
