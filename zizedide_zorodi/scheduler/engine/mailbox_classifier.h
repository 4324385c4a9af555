#pragma once
// What one message read from a sending mailbox means for the sender: a hard or soft bounce, a person's
// reply, an automatic reply, an unsubscribe mail, or nothing of ours.

#include "imap_zorodi/message_reader.h"

#include <QString>

#include <functional>
#include <optional>

namespace zorodi {

enum class MailboxEventKind { HardBounce, SoftBounce, Reply, AutoReply, Unsubscribe };

// The stored texts ("hard_bounce", ...) and the words the window shows ("Hard bounce", ...).
QString mailbox_event_text(MailboxEventKind kind);
QString mailbox_event_label(const QString& stored_kind);

struct ClassifiedMessage {
    MailboxEventKind kind;
    QString address;           // canonical
    QString detail;            // one line: the status and the server's words, or the subject
    QString message_id_header; // our Message-ID it names, when it names one
};

// What the journal knows about this account's sends.
struct SentLookup {
    // The recipient of the message that carried this Message-ID from the account, if it was ours.
    std::function<std::optional<QString>(const QString& message_id_header)> recipient_of;
    // Whether the account had a message to this canonical address accepted.
    std::function<bool(const QString& address)> sent_to;
};

// nullopt for anything that is not about our sends (and is then neither stored nor acted on).
std::optional<ClassifiedMessage> classify_message(const imap_zorodi::ReadMessage& message,
                                                  const QString& account_email, const SentLookup& sent);

} // namespace zorodi
