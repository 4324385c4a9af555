#pragma once
// One scan of one account's mailbox: INBOX and the Junk folder from the last UID the journal saw, each
// new message classified. Runs on a worker thread with its own copies; it only reads the journal (on its
// own connections). Every write (events, cursors, suppression) is the GUI thread's, from the result.

#include "imap_zorodi/imap_client.h"
#include "send_journal/mailbox_journal.h"

#include <QString>

#include <utility>
#include <vector>

namespace zorodi {

struct MailboxScanRequest {
    QString account_email;
    QString host;
    int port = 0;
    QString password;
    QString journal_path;
    int timeout_seconds = 20;
};

struct MailboxScanResult {
    QString account_email;
    bool ok = false;
    imap_zorodi::ImapFailure failure = imap_zorodi::ImapFailure::None;
    QString reason; // for a failed scan
    std::vector<send_journal::MailboxEvent> events;
    // Where each folder's next scan begins; saved once its events are stored.
    std::vector<std::pair<QString, send_journal::MailboxCursor>> cursors;
    int messages_read = 0;
    int round_trips = 0;
};

// Folders read, by their special use or, on servers without it, by their usual names.
inline constexpr const char* INBOX_FOLDER = "INBOX";
// More than this many new messages in one folder are left for the next scan.
inline constexpr int MAX_MESSAGES_PER_SCAN = 20000;

MailboxScanResult run_mailbox_scan(const MailboxScanRequest& request);

} // namespace zorodi
