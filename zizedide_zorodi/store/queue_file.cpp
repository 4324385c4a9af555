#include "zizedide_zorodi/store/queue_file.h"

#include "send_journal/send_journal.h"
#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/csv_reader.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/csv_writer.h"
#include "zizedide_zorodi/store/queue_reconcile.h"
#include "zizedide_zorodi/store/store_log.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>

namespace zorodi {

namespace {

constexpr int NO_COLUMN = -1;

// Where each of CSV_FIELDS sits in the file's records, NO_COLUMN where the header lacks it, and where the
// file's other columns sit, in file order.
struct ColumnMap {
    std::array<int, CSV_FIELDS.size()> index{};
    std::vector<int> extra;
    QStringList extra_headings;
};

constexpr size_t EMAIL_FIELD = 1;
constexpr size_t STATUS_FIELD = 4;
constexpr qsizetype MAX_NAMED_HEADINGS = 12;

// Why a header cannot head a queue, or nothing when it can. Without an email column every row would be an
// error and the write-back would add a blank column to the person's file.
QString header_refusal(const std::vector<QString>& header, const ColumnMap& columns) {
    if (header.size() == 1 && header.front().contains(u';'))
        return semicolon_file_text();
    if (columns.index[EMAIL_FIELD] != NO_COLUMN)
        return {};
    QStringList found;
    for (const QString& heading : header) {
        if (found.size() == MAX_NAMED_HEADINGS) {
            found << QStringLiteral("and %1 more").arg(qsizetype(header.size()) - MAX_NAMED_HEADINGS);
            break;
        }
        const QString shown = heading.trimmed();
        found << (shown.isEmpty() ? QStringLiteral("(blank)") : u'"' + shown + u'"');
    }
    QStringList known;
    for (const QStringView name : CSV_FIELDS)
        known << name.toString();
    return QStringLiteral("This file has no \"email\" column, so it was not loaded. Its columns are: %1.\n\n"
                          "Rename the column that holds the recipients' addresses to \"email\" and load it "
                          "again. The queue reads the columns %2.")
        .arg(found.join(QStringLiteral(", ")), known.join(QStringLiteral(", ")));
}

ColumnMap map_columns(const std::vector<QString>& header) {
    ColumnMap map;
    map.index.fill(NO_COLUMN);
    for (size_t column = 0; column < header.size(); ++column) {
        // Spreadsheets and people write "Email" or " email "; a second column of a known name is the
        // user's own, never silently dropped in favour of the first.
        const QString heading = header[column].trimmed();
        const auto known = std::find_if(CSV_FIELDS.begin(), CSV_FIELDS.end(), [&](QStringView name) {
            return heading.compare(name, Qt::CaseInsensitive) == 0;
        });
        const auto f = static_cast<size_t>(known - CSV_FIELDS.begin());
        if (known != CSV_FIELDS.end() && map.index[f] == NO_COLUMN) {
            map.index[f] = static_cast<int>(column);
        } else {
            map.extra.push_back(static_cast<int>(column));
            map.extra_headings.append(header[column]);
        }
    }
    return map;
}

// Which row keeps each identifier that several rows carry: a copied row keeps the original's identifier,
// and with it the original's journal history. The row addressed to the recipient of the latest attempt is
// the original; when that is no single row (never attempted, journal unreadable, an exact duplicate), the
// first one keeps it, since the file alone cannot tell.
QHash<QString, size_t> keepers_of_shared_ids(const std::vector<QueueRow>& rows, const QString& csv_path,
                                             const QString& journal_path) {
    QHash<QString, size_t> first_row;
    QHash<QString, std::vector<size_t>> sharing;
    first_row.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString& id = rows[i].message_id;
        if (id.isEmpty())
            continue;
        const auto first = first_row.constFind(id);
        if (first == first_row.cend()) {
            first_row.insert(id, i);
            continue;
        }
        std::vector<size_t>& group = sharing[id];
        if (group.empty())
            group.push_back(*first);
        group.push_back(i);
    }
    QHash<QString, size_t> keepers;
    if (sharing.isEmpty())
        return keepers;

    // Unless the journal says otherwise, the first row keeps it.
    for (auto group = sharing.cbegin(); group != sharing.cend(); ++group)
        keepers.insert(group.key(), group->front());
    const QStringList ids = sharing.keys();
    const std::optional<send_journal::LatestAttempts> latest =
        send_journal::latest_attempt_states(journal_path, csv_path, ids);
    for (const send_journal::LatestAttempt& found : latest.value_or(send_journal::LatestAttempts{})) {
        const QString& id = ids[found.index];
        std::vector<size_t> addressed;
        for (const size_t i : sharing.value(id)) {
            const std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(rows[i].email);
            if (canonical && *canonical == found.attempt.to_addr)
                addressed.push_back(i);
        }
        if (addressed.size() == 1)
            keepers.insert(id, addressed.front());
    }
    return keepers;
}

} // namespace

QString semicolon_file_text() {
    return QStringLiteral("This file uses semicolons between columns. Save it from your spreadsheet as "
                          "\"CSV UTF-8 (comma delimited)\" and load it again.");
}

QString not_utf8_file_text(const QString& path) {
    return QStringLiteral("%1 is not saved as UTF-8 text. Save it from your spreadsheet as \"CSV UTF-8 (comma "
                          "delimited)\" and load it again.")
        .arg(path);
}

bool is_valid_status(QStringView status) {
    return std::find(VALID_STATUS.begin(), VALID_STATUS.end(), status) != VALID_STATUS.end();
}

bool is_sendable_status(QStringView status) {
    return std::find(SENDABLE_STATUS.begin(), SENDABLE_STATUS.end(), status) != SENDABLE_STATUS.end();
}

LoadedRows load_rows(const QString& csv_path) {
    return load_rows(csv_path, SEND_JOURNAL_FILE());
}

LoadedRows load_rows(const QString& csv_path, const QString& journal_path) {
    LoadedRows result;
    if (!QFileInfo::exists(csv_path))
        return result;

    bool have_header = false;
    size_t header_width = 0;
    ColumnMap columns;
    std::vector<QueueRow>& rows = result.rows;
    std::vector<bool> status_kept; // per row: the status cell moved to the overflow if the load replaces it
    const auto read_record = [&](std::vector<QString>& fields, qsizetype line) {
        if (!have_header) {
            columns = map_columns(fields);
            if (const QString refusal = header_refusal(fields, columns); !refusal.isEmpty())
                throw ReadError(refusal.toStdString());
            header_width = fields.size();
            have_header = true;
            return;
        }
        QueueRow& row = rows.emplace_back();
        const auto present = static_cast<int>(fields.size());
        // Blank surplus cells (a trailing comma) hold nothing to lose.
        const bool overflowing =
            fields.size() > header_width &&
            std::any_of(fields.begin() + std::ptrdiff_t(header_width), fields.end(),
                        [](const QString& cell) { return !cell.trimmed().isEmpty(); });
        if (overflowing) {
            result.overflow_lines.push_back(line);
            const int status_column = columns.index[STATUS_FIELD];
            if (status_column != NO_COLUMN)
                row.overflow.append(fields[static_cast<size_t>(status_column)]);
            for (size_t f = header_width; f < fields.size(); ++f)
                row.overflow.append(fields[f]);
        }
        status_kept.push_back(overflowing && columns.index[STATUS_FIELD] != NO_COLUMN);
        for (size_t f = 0; f < CSV_FIELDS.size(); ++f) {
            const int column = columns.index[f];
            if (column != NO_COLUMN && column < present)
                row.*QUEUE_ROW_FIELDS[f] = std::move(fields[static_cast<size_t>(column)]).trimmed();
        }
        if (!columns.extra.empty()) {
            // The user's own columns are kept exactly as written, blanks included.
            row.extra.reserve(static_cast<qsizetype>(columns.extra.size()));
            for (const int column : columns.extra)
                row.extra.append(column < present ? std::move(fields[static_cast<size_t>(column)])
                                                  : QString());
        }
    };
    try {
        read_csv_file(csv_path, CsvReader::NumberedRecordHandler(read_record));
    } catch (const NotUtf8Error&) {
        throw ReadError(not_utf8_file_text(csv_path).toStdString());
    }
    // The status cell of a long row is most likely text shifted out of the body: kept only when the load
    // has to replace it, and a long row waits for a person rather than going out as it stands.
    for (size_t i = 0; i < rows.size(); ++i) {
        QueueRow& row = rows[i];
        if (row.overflow.isEmpty())
            continue;
        const bool replaced = !is_valid_status(row.status) || is_status(row.status, QueueStatus::Approved);
        if (!replaced && status_kept[i])
            row.overflow.removeFirst();
        if (replaced)
            row.status = status_string(QueueStatus::Draft);
    }
    result.extra_headings = columns.extra_headings;

    const QHash<QString, size_t> keepers = keepers_of_shared_ids(rows, csv_path, journal_path);
    int assigned = 0;
    std::vector<bool> was_sent(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        QueueRow& row = rows[i];
        if (!is_valid_status(row.status))
            row.status = status_string(QueueStatus::Draft);
        if (row.message_id.isEmpty()) {
            row.message_id = send_journal::new_message_id();
            ++assigned;
        } else if (const auto keeper = keepers.constFind(row.message_id);
                   keeper != keepers.cend() && *keeper != i) {
            // A copy gets an identifier of its own; an approved copy waits for a person's approval rather
            // than going out on a guess about which row is the original.
            row.message_id = send_journal::new_message_id();
            if (is_status(row.status, QueueStatus::Approved))
                row.status = status_string(QueueStatus::Draft);
            ++assigned;
        }
        was_sent[i] = is_status(row.status, QueueStatus::Sent);
    }

    const ReconcileResult reconciled = reconcile_rows(journal_path, csv_path, rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!was_sent[i] && is_status(rows[i].status, QueueStatus::Sent))
            ++result.recovered;
    }

    if (assigned > 0 || reconciled.changed > 0) {
        try {
            save_rows(csv_path, rows, result.extra_headings);
        } catch (const std::exception& e) {
            // The rows are still right in memory; the next successful save writes them.
            qCWarning(lcStore) << "write-back after load failed:" << e.what();
        }
    }
    return result;
}

QByteArray queue_file_bytes(const std::vector<QueueRow>& rows, const QStringList& extra_headings) {
    CsvWriter writer;
    qsizetype estimate = 128;
    for (const QString& heading : extra_headings)
        estimate += heading.size() + 1;
    for (const QueueRow& row : rows) {
        for (const auto member : QUEUE_ROW_FIELDS)
            estimate += (row.*member).size() + 1;
        for (const QString& value : row.extra)
            estimate += value.size() + 1;
        for (const QString& value : row.overflow)
            estimate += value.size() + 1;
        estimate += 2;
    }
    // Mostly ASCII; a little slack keeps the buffer from growing for the usual file.
    writer.reserve(estimate + estimate / 8);
    for (const QStringView name : CSV_FIELDS)
        writer.add_field(name);
    for (const QString& heading : extra_headings)
        writer.add_field(heading);
    writer.end_record();
    const qsizetype extra_count = extra_headings.size();
    for (const QueueRow& row : rows) {
        for (const auto member : QUEUE_ROW_FIELDS)
            writer.add_field(row.*member);
        for (qsizetype e = 0; e < extra_count; ++e)
            writer.add_field(e < row.extra.size() ? QStringView(row.extra[e]) : QStringView());
        for (const QString& value : row.overflow)
            writer.add_field(value);
        writer.end_record();
    }
    return writer.take();
}

void save_rows(const QString& csv_path, const std::vector<QueueRow>& rows,
               const QStringList& extra_headings) {
    atomic_write_file(csv_path, queue_file_bytes(rows, extra_headings));
}

} // namespace zorodi
