#include "zizedide_zorodi/store/queue_file.h"

#include "send_journal/send_journal.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/csv_reader.h"
#include "zizedide_zorodi/store/csv_writer.h"
#include "zizedide_zorodi/store/store_log.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace zorodi {

namespace {

constexpr int NO_COLUMN = -1;

// Where each of CSV_FIELDS sits in the file's records, NO_COLUMN where the header lacks it.
struct ColumnMap {
    std::array<int, CSV_FIELDS.size()> index{};
    bool names_a_message_column = false; // name, email, subject or body
};

ColumnMap map_columns(const std::vector<QString>& header) {
    ColumnMap map;
    map.index.fill(NO_COLUMN);
    for (size_t f = 0; f < CSV_FIELDS.size(); ++f) {
        const auto it = std::find(header.begin(), header.end(), CSV_FIELDS[f]);
        if (it != header.end())
            map.index[f] = static_cast<int>(it - header.begin());
    }
    map.names_a_message_column =
        std::any_of(map.index.begin(), map.index.begin() + 4, [](int column) { return column != NO_COLUMN; });
    return map;
}

} // namespace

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
    ColumnMap columns;
    std::vector<QueueRow>& rows = result.rows;
    read_csv_file(csv_path, [&](std::vector<QString>& fields) {
        if (!have_header) {
            columns = map_columns(fields);
            have_header = true;
            return;
        }
        QueueRow& row = rows.emplace_back();
        for (size_t f = 0; f < CSV_FIELDS.size(); ++f) {
            const int column = columns.index[f];
            if (column != NO_COLUMN && column < static_cast<int>(fields.size()))
                row.*QUEUE_ROW_FIELDS[f] = std::move(fields[static_cast<size_t>(column)]).trimmed();
        }
    });

    int assigned = 0;
    std::vector<bool> was_sent(rows.size());
    QSet<QString> seen_ids;
    seen_ids.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        QueueRow& row = rows[i];
        if (!is_valid_status(row.status))
            row.status = QStringLiteral("draft");
        if (row.message_id.isEmpty()) {
            row.message_id = send_journal::new_message_id();
            ++assigned;
        } else if (seen_ids.contains(row.message_id)) {
            // A row copied in a spreadsheet carries the original's identifier, and with it the original's
            // journal history: a copy of a sent row would load as sent and silently never go out. The first
            // row keeps the identifier; a copy gets its own, and an approved copy waits for a person's
            // approval, since which of the two is the original cannot be told from the file.
            row.message_id = send_journal::new_message_id();
            if (row.status == u"approved")
                row.status = QStringLiteral("draft");
            ++assigned;
        }
        seen_ids.insert(row.message_id);
        was_sent[i] = row.status == u"sent";
    }

    const send_journal::ReconcileResult reconciled =
        send_journal::reconcile_rows(journal_path, csv_path, rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!was_sent[i] && rows[i].status == u"sent")
            ++result.recovered;
    }

    if (assigned > 0 || reconciled.changed > 0) {
        if (!columns.names_a_message_column) {
            qCInfo(lcStore) << "not writing back" << csv_path << "- its header names no message column";
        } else {
            try {
                save_rows(csv_path, rows);
            } catch (const std::exception& e) {
                // The rows are still right in memory; the next successful save writes them.
                qCWarning(lcStore) << "write-back after load failed:" << e.what();
            }
        }
    }
    return result;
}

QByteArray queue_file_bytes(const std::vector<QueueRow>& rows) {
    CsvWriter writer;
    qsizetype estimate = 128;
    for (const QueueRow& row : rows) {
        for (const auto member : QUEUE_ROW_FIELDS)
            estimate += (row.*member).size() + 1;
        estimate += 2;
    }
    // Mostly ASCII; a little slack keeps the buffer from growing for the usual file.
    writer.reserve(estimate + estimate / 8);
    for (const QStringView name : CSV_FIELDS)
        writer.add_field(name);
    writer.end_record();
    for (const QueueRow& row : rows) {
        for (const auto member : QUEUE_ROW_FIELDS)
            writer.add_field(row.*member);
        writer.end_record();
    }
    return writer.take();
}

void save_rows(const QString& csv_path, const std::vector<QueueRow>& rows) {
    atomic_write_file(csv_path, queue_file_bytes(rows));
}

} // namespace zorodi
