/*
 * Reads the new messages of an account's inbox and junk folder over one IMAP connection and
 * returns the events found, with a cursor for each folder saying where the next scan begins.
 * Headers are fetched for the whole batch, and message content just for those that might be
 * bounces. Each message then goes to the classifier, which asks the send journal through cached
 * lookups. Events and cursors are handed back in the result rather than stored here. The first
 * failing IMAP step ends the scan, and ok is set only after the last folder.
 */
#include "zizedide_zorodi/scheduler/engine/mailbox_scan.h"

#include "imap_zorodi/message_reader.h"
#include "zizedide_zorodi/scheduler/engine/mailbox_classifier.h"

#include <QHash>

#include <algorithm>

namespace zorodi {

namespace {

// Messages whose content is not fetched are classified from these fields alone. A header the
// classifier or needs_body relies on must be listed, or it looks absent.
const QList<QByteArray> HEADER_FIELDS = {"From",          "To",          "Subject",      "Date",
                                         "Message-ID",    "In-Reply-To", "References",   "Auto-Submitted",
                                         "Precedence",    "X-Autoreply", "X-Autorespond", "X-Auto-Response-Suppress",
                                         "X-Failed-Recipients", "Content-Type", "Return-Path"};

// The folder that holds what filters took for junk.
QByteArray junk_folder(const QList<imap_zorodi::MailboxFolder>& folders) {
    // The server's own mark goes first, because it does not depend on the folder's name or
    // language.
    for (const auto& f : folders) {
        if (f.selectable() && f.has_attribute("\\Junk"))
            return f.name;
    }
    // The order of this list decides, not the server's: with both "Spam" and "Junk" present,
    // "Junk" is taken. The display name is compared, but the raw name is returned for use in
    // commands.
    for (const char* usual : {"Junk", "Spam", "Junk E-mail", "Junk Email", "INBOX.Junk", "INBOX.Spam"}) {
        for (const auto& f : folders) {
            if (f.selectable() && f.display_name.compare(QLatin1String(usual), Qt::CaseInsensitive) == 0)
                return f.name;
        }
    }
    return {};
}

// Whether the headers alone may not tell: a delivery report or a bounce needs its body read.
bool needs_body(const imap_zorodi::ReadMessage& headers) {
    if (headers.content_type.startsWith(u"multipart/report") || !headers.failed_recipients.isEmpty())
        return true;
    // Broad on purpose of the check, with "bounce-123" included: a needless yes costs one more
    // fetch, while a wrong no leaves the bounce text unread.
    const QString local = headers.from.section(u'@', 0, 0);
    if (headers.from.isEmpty() || local == u"mailer-daemon" || local == u"postmaster" || local == u"mail-daemon" ||
        local == u"mailer" || local.startsWith(u"bounce"))
        return true;
    // An automatic message that does not say what it answers may be a bounce in plain text.
    return !headers.auto_submitted.isEmpty() && headers.in_reply_to.isEmpty();
}

} // namespace

MailboxScanResult run_mailbox_scan(const MailboxScanRequest& request) {
    MailboxScanResult result;
    result.account_email = request.account_email;
    imap_zorodi::ImapOptions options;
    options.timeout_seconds = request.timeout_seconds;
    // The port is clamped before the cast, since 70000 would otherwise wrap around to 4464.
    imap_zorodi::ImapClient client(
        {request.host.trimmed(), static_cast<quint16>(std::clamp(request.port, 0, 65535)), request.account_email,
         request.password},
        options);
    // Takes the client's state at the moment of failure. Events and cursors of folders already
    // finished stay in the result.
    auto failed = [&]() {
        result.failure = client.failure();
        result.reason = client.reason();
        result.round_trips = client.round_trips();
        return result;
    };
    if (!client.open())
        return failed();
    const auto folders = client.list_folders();
    if (!folders)
        return failed();
    QList<QByteArray> to_read{INBOX_FOLDER};
    // The inbox is left out here even if the server marks it as junk, so it is not read twice.
    if (const QByteArray junk = junk_folder(*folders); !junk.isEmpty() && junk.toUpper() != "INBOX")
        to_read << junk;

    // Lookups repeat within a scan (one address writes often); each is asked of the journal once.
    QHash<QString, std::optional<QString>> recipients;
    QHash<QString, bool> written_to;
    const SentLookup sent{
        [&](const QString& id) {
            // An id that is not ours is kept as well, as nullopt, so it is not asked for again.
            // The lambdas hold references to these tables, which must outlive the lookup.
            auto it = recipients.find(id);
            if (it == recipients.end())
                it = recipients.insert(id, send_journal::recipient_of_message_id(request.journal_path,
                                                                                 request.account_email, id));
            return *it;
        },
        [&](const QString& address) {
            auto it = written_to.find(address);
            if (it == written_to.end())
                it = written_to.insert(address,
                                       send_journal::was_sent_to(request.journal_path, request.account_email, address));
            return *it;
        }};

    for (const QByteArray& folder : to_read) {
        const QString folder_name = QString::fromUtf8(folder);
        const auto state = client.examine(folder);
        if (!state)
            return failed();
        send_journal::MailboxCursor cursor =
            send_journal::read_mailbox_cursor(request.journal_path, request.account_email, folder_name)
                .value_or(send_journal::MailboxCursor{});
        // A new UIDVALIDITY means every UID was reassigned: the folder is read from its start, and the
        // events' key (which holds the UIDVALIDITY) keeps what was found before apart.
        if (cursor.uid_validity != state->uid_validity)
            cursor = {state->uid_validity, 1};
        // uid_next is the UID the next arrival will get: if it and the cursor are both 120,
        // everything up to 119 has been dealt with. A zero tells nothing, so the search goes
        // ahead. The cursor is returned even when nothing is new, which also passes on a changed
        // UIDVALIDITY.
        if (state->uid_next != 0 && state->uid_next <= cursor.next_uid) {
            result.cursors.emplace_back(folder_name, cursor);
            continue;
        }
        auto uids = client.search_uids_from(static_cast<quint32>(std::max<std::int64_t>(cursor.next_uid, 1)));
        if (!uids)
            return failed();
        // Keeps the front of the list and relies on ascending UIDs. The cursor stops after the
        // last one kept, so the next scan picks up the rest.
        if (uids->size() > MAX_MESSAGES_PER_SCAN)
            uids->resize(MAX_MESSAGES_PER_SCAN);
        const auto headers = client.fetch_header_fields(*uids, HEADER_FIELDS);
        if (!headers)
            return failed();
        QList<quint32> bodies_wanted;
        QHash<quint32, imap_zorodi::ReadMessage> read;
        for (const auto& h : *headers) {
            imap_zorodi::ReadMessage m = imap_zorodi::read_message(h.content + "\r\n");
            if (needs_body(m))
                bodies_wanted << h.uid;
            read.insert(h.uid, std::move(m));
        }
        if (!bodies_wanted.isEmpty()) {
            const auto bodies = client.fetch_starts(bodies_wanted);
            if (!bodies)
                return failed();
            // Replaces the entry made from the headers. A message whose content did not come back
            // keeps that entry and is judged by it.
            for (const auto& b : *bodies)
                read.insert(b.uid, imap_zorodi::read_message(b.content));
        }
        // Walks the UID list and not the hash, whose order is arbitrary, so events come out in UID
        // order.
        for (quint32 uid : *uids) {
            const auto it = read.constFind(uid);
            if (it == read.constEnd())
                continue; // gone since the search
            ++result.messages_read;
            const std::optional<ClassifiedMessage> found = classify_message(*it, request.account_email, sent);
            if (!found)
                continue;
            send_journal::MailboxEvent e;
            e.account_email = request.account_email;
            e.folder = folder_name;
            e.uid_validity = state->uid_validity;
            e.uid = uid;
            e.kind = mailbox_event_text(found->kind);
            e.address = found->address;
            e.detail = found->detail;
            e.message_id_header = found->message_id_header;
            result.events.push_back(std::move(e));
        }
        // Moves past each UID of the batch, also those gone or not about our sends: a last UID of
        // 41 gives 42. The sum is made in 64 bits so the highest 32-bit UID does not wrap to 0,
        // and the maximum keeps the cursor from moving back.
        if (!uids->isEmpty())
            cursor.next_uid = std::max<std::int64_t>(cursor.next_uid, uids->last() + std::int64_t(1));
        result.cursors.emplace_back(folder_name, cursor);
    }
    client.logout();
    result.ok = true;
    result.round_trips = client.round_trips();
    return result;
}

} // namespace zorodi
