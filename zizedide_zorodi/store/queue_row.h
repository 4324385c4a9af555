#pragma once

#include <QString>
#include <QStringList>

// One message of a queue file: eight text fields, a missing value is the empty string. The status text is
// read through queue_status.h.
struct QueueRow {
    QString name;
    QString email;
    QString subject;
    QString body;
    QString status;
    QString date_sent;
    QString preferred_account;
    QString message_id;
    // The values of the file's own columns beyond the eight, in the order of the headings the load
    // returned, as written; carried along so that no save drops them. A shorter list reads as blanks.
    QStringList extra;
    // The cells of a record longer than the file's header (an unquoted comma in a subject or body, most
    // often), as written, and written back after every column so that nothing the person typed is lost.
    QStringList overflow;

    bool operator==(const QueueRow&) const = default;
};
