/*
 * Sorts one mailbox message by comparing it with what the account has sent. Signs of a failed
 * delivery are followed up first, through the structured reports and then the plain text; after
 * that come the unsubscribe mail and the replies. The order matters, since a bounce that got as
 * far as the reply test could be stored as an answer. Bounces and replies count when the lookups
 * tie them to a send, by Message-ID or by address, while an unsubscribe mail needs no such tie.
 * Addresses are brought to one canonical form before they are compared.
 */
#include "zizedide_zorodi/scheduler/engine/mailbox_classifier.h"

#include "smtp_zorodi/printable_text.h"
#include "smtp_zorodi/recipient_checks.h"

namespace zorodi {

namespace {

// Automatic by RFC 3834 and the headers the common auto-responders set.
bool is_automatic(const imap_zorodi::ReadMessage& m) {
    // The value "no" says that a person sent the message, so the header's presence alone proves
    // nothing.
    if (!m.auto_submitted.isEmpty() && m.auto_submitted != u"no")
        return true;
    if (m.x_autoreply || m.x_auto_response_suppress)
        return true;
    return m.precedence == u"auto_reply" || m.precedence == u"bulk" || m.precedence == u"junk";
}

// The senders of delivery reports; a plain-text bounce is believed only from one of them.
bool is_system_sender(const QString& from) {
    // The whole local part must match: "bounce" is found, "bounce-123" is not.
    const QString local = from.section(u'@', 0, 0);
    for (const char* name : {"mailer-daemon", "postmaster", "mail-daemon", "mailer", "bounce", "bounces",
                             "mdaemon", "mail.delivery.system", "noreply-dmarc-support"}) {
        if (local == QLatin1String(name))
            return true;
    }
    // A message without a sender counts as a system one, so a bounce that lacks a From address is
    // not turned away.
    return from.isEmpty();
}

QString one_line(const QString& text) {
    // The cut comes last, so the 300 characters are counted on the text as it will be kept.
    return smtp_zorodi::without_line_splitters(text).simplified().left(300);
}

// An empty result means there is no single valid address, so callers test for that before they
// look the address up.
QString canonical(const QString& address) {
    return smtp_zorodi::normalize_single_recipient(address).value_or(QString());
}

struct Ours {
    QString id;
    QString recipient;
};

// The first of the ids that is one of our Message-IDs, with the recipient it went to.
std::optional<Ours> first_ours(const QStringList& ids, const SentLookup& sent) {
    for (const QString& id : ids) {
        if (const auto recipient = sent.recipient_of(id))
            return Ours{id, *recipient};
    }
    return std::nullopt;
}

std::optional<ClassifiedMessage> classify_bounce(const imap_zorodi::ReadMessage& m, const SentLookup& sent) {
    // May be empty: a bounce that does not carry our Message-ID can still be tied to a send by the
    // address it names.
    const std::optional<Ours> ours = first_ours(m.original_message_ids, sent);
    // A delivery report names its recipients; each is ours when the original was ours or we sent to it.
    for (const imap_zorodi::DeliveryReport& r : m.reports) {
        const QString address = canonical(r.final_recipient);
        if (address.isEmpty() || !((ours && ours->recipient == address) || sent.sent_to(address)))
            continue;
        // The status can soften the action: "failed" with 5.1.1 is permanent, "failed" with 4.4.7
        // counts as delayed. A report that is neither, such as "delivered" with 2.0.0, is passed
        // over.
        const bool permanent = r.action == u"failed" && !r.status.startsWith(u'4');
        const bool delayed = r.action == u"delayed" || r.status.startsWith(u'4');
        if (!permanent && !delayed)
            continue;
        const QString detail = one_line(r.status + (r.diagnostic.isEmpty() ? QString() : u' ' + r.diagnostic));
        return ClassifiedMessage{permanent ? MailboxEventKind::HardBounce : MailboxEventKind::SoftBounce, address,
                                 detail, ours ? ours->id : QString()};
    }
    // Where structured reports exist they decide alone; the text is not searched for what they did
    // not confirm.
    if (!m.reports.isEmpty())
        return std::nullopt;

    // A plain-text bounce: the address it names, or the recipient of our message it carries back.
    const bool trusted = !m.failed_recipients.isEmpty() && (is_system_sender(m.from) || !m.auto_submitted.isEmpty());
    if (m.text_bounce == imap_zorodi::ReadMessage::TextBounce::None && !trusted)
        return std::nullopt;
    // Bounce wording is not enough by itself, since a person may forward or quote a bounce. The
    // caller can then still take the message as a reply.
    if (!is_system_sender(m.from) && m.auto_submitted.isEmpty())
        return std::nullopt;
    QString address;
    for (const QString& candidate : m.failed_recipients) {
        const QString a = canonical(candidate);
        if (!a.isEmpty() && ((ours && ours->recipient == a) || sent.sent_to(a))) {
            address = a;
            break;
        }
    }
    // The server may name an address we never wrote to, for example one our recipient forwards to.
    // With at most one name the returned original settles who is meant; with two or more it could
    // be either, so nothing is assumed.
    if (address.isEmpty() && ours && m.failed_recipients.size() <= 1)
        address = ours->recipient;
    if (address.isEmpty())
        return std::nullopt;
    // What is not marked as delayed and has no 4.x status becomes a hard bounce, also when no
    // status was found at all.
    const bool delayed = m.text_bounce == imap_zorodi::ReadMessage::TextBounce::Delayed ||
                         m.text_status.startsWith(u'4');
    const QString detail =
        one_line(m.text_diagnostic.isEmpty() ? m.subject : m.text_diagnostic);
    return ClassifiedMessage{delayed ? MailboxEventKind::SoftBounce : MailboxEventKind::HardBounce, address, detail,
                             ours ? ours->id : QString()};
}

} // namespace

// These texts go into the stored events, and mailbox_event_label matches the same strings, so the
// two functions must change together.
QString mailbox_event_text(MailboxEventKind kind) {
    switch (kind) {
    case MailboxEventKind::HardBounce:
        return QStringLiteral("hard_bounce");
    case MailboxEventKind::SoftBounce:
        return QStringLiteral("soft_bounce");
    case MailboxEventKind::Reply:
        return QStringLiteral("reply");
    case MailboxEventKind::AutoReply:
        return QStringLiteral("auto_reply");
    case MailboxEventKind::Unsubscribe:
        return QStringLiteral("unsubscribe");
    }
    return QStringLiteral("reply");
}

QString mailbox_event_label(const QString& stored_kind) {
    if (stored_kind == u"hard_bounce")
        return QStringLiteral("Hard bounce");
    if (stored_kind == u"soft_bounce")
        return QStringLiteral("Soft bounce");
    if (stored_kind == u"reply")
        return QStringLiteral("Reply");
    if (stored_kind == u"auto_reply")
        return QStringLiteral("Automatic reply");
    if (stored_kind == u"unsubscribe")
        return QStringLiteral("Unsubscribe");
    // A kind not known here is shown as it was stored.
    return stored_kind;
}

std::optional<ClassifiedMessage> classify_message(const imap_zorodi::ReadMessage& m, const QString& account_email,
                                                  const SentLookup& sent) {
    const QString account = canonical(account_email);
    const QString from = canonical(m.from);
    const bool report = !m.reports.isEmpty() || m.report_type == u"delivery-status";
    if (report || m.text_bounce != imap_zorodi::ReadMessage::TextBounce::None || !m.failed_recipients.isEmpty()) {
        if (auto bounce = classify_bounce(m, sent))
            return bounce;
        // A report or daemon message that fits no send of ours ends here, or the reply test below
        // could take it for an answer. A person's message that merely looked like a bounce goes
        // on.
        if (report || is_system_sender(m.from))
            return std::nullopt;
    }
    if (from.isEmpty() || from == account)
        return std::nullopt;

    // The mailto of our List-Unsubscribe header: to the account, subject "unsubscribe".
    if (m.subject.trimmed().compare(u"unsubscribe", Qt::CaseInsensitive) == 0 &&
        std::any_of(m.to.begin(), m.to.end(), [&](const QString& to) { return canonical(to) == account; }))
        return ClassifiedMessage{MailboxEventKind::Unsubscribe, from, one_line(m.subject), QString()};

    // In-Reply-To is asked before References, so the message answered directly wins over earlier
    // ones in the thread.
    QStringList named = m.in_reply_to;
    named += m.references;
    const std::optional<Ours> ours = first_ours(named, sent);
    // Either tie will do: a colleague answering from another address is known by the Message-ID,
    // and a fresh mail without one by its sender.
    if (!ours && !sent.sent_to(from))
        return std::nullopt;
    const MailboxEventKind kind = is_automatic(m) ? MailboxEventKind::AutoReply : MailboxEventKind::Reply;
    return ClassifiedMessage{kind, from, one_line(m.subject), ours ? ours->id : QString()};
}

} // namespace zorodi
