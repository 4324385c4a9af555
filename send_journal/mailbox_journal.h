#pragma once
// The journal's record of mailbox reading: where each folder's scan got to, every event a scan found
// (stored once, so a rescan changes nothing), and the lookups a scan needs about what was sent.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace send_journal {

struct MailboxCursor {
    std::int64_t uid_validity = 0;
    std::int64_t next_uid = 1;
};

struct MailboxEvent {
    QString account_email;
    QString folder;
    std::int64_t uid_validity = 0;
    std::int64_t uid = 0;
    QString kind;    // "hard_bounce", "soft_bounce", "reply", "auto_reply", "unsubscribe"
    QString address; // canonical
    QString detail;
    QString message_id_header; // our Message-ID the event names, when it names one
    QString found_at;          // local time, YYYY-MM-DDTHH:MM:SS
};

// nullopt when the folder was never scanned or the journal cannot be read: the scan then starts over,
// which the events' uniqueness makes harmless.
std::optional<MailboxCursor> read_mailbox_cursor(const QString& db_path, const QString& account_email,
                                                 const QString& folder);
bool save_mailbox_cursor(const QString& db_path, const QString& account_email, const QString& folder,
                         const MailboxCursor& cursor);

// true when stored now, false when the same (account, folder, UIDVALIDITY, UID) was stored before,
// nullopt when the journal could not be written. found_at is filled in when empty.
std::optional<bool> record_mailbox_event(const QString& db_path, const MailboxEvent& event);

// Whether that message's event is stored already; nullopt when the journal cannot be read.
std::optional<bool> mailbox_event_exists(const QString& db_path, const MailboxEvent& event);

// Newest first, at most limit; nullopt when the journal cannot be read.
std::optional<std::vector<MailboxEvent>> mailbox_events(const QString& db_path, int limit = 5000);

// The recipient of the attempt that carried this Message-ID from this account, if any.
std::optional<QString> recipient_of_message_id(const QString& db_path, const QString& account_email,
                                               const QString& message_id_header);
// Whether this account ever had a message to this canonical address accepted.
bool was_sent_to(const QString& db_path, const QString& account_email, const QString& address);

// Accepted sends and hard bounces of one account since a moment (local time).
struct BounceFigures {
    int accepted = 0;
    int hard_bounces = 0;
};
std::optional<BounceFigures> bounce_figures(const QString& db_path, const QString& account_email,
                                            const QDateTime& since);

} // namespace send_journal
