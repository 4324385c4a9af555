#pragma once

#include <QString>

// One message of a queue file: eight text fields, a missing value is the empty string. Defined here
// because reconciliation corrects rows in place; the queue file format itself lives in the store.
struct QueueRow {
    QString name;
    QString email;
    QString subject;
    QString body;
    QString status;
    QString date_sent;
    QString preferred_account;
    QString message_id;

    bool operator==(const QueueRow&) const = default;
};
