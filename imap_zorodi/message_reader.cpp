/*
 * Turns the raw bytes of a mail into a ReadMessage: sender, ids, auto-reply marks and whatever it
 * says about a failed or delayed delivery. read_message splits off the top headers, then
 * read_entity walks the MIME tree and hands each leaf to the reader for its type, all of them
 * adding to the same ReadMessage. The plain-text bounce reader runs last because it searches the
 * subject and text gathered before it. Broken input gives empty fields or fewer entries, not an
 * error, and the limits below bound how much is collected.
 */
#include "imap_zorodi/message_reader.h"

#include "smtp_zorodi/mailbox_parser.h"
#include "smtp_zorodi/printable_text.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <utility>

namespace imap_zorodi {

namespace {

// The whole message is depth 0, so entities at depths 0 to 6 are read and anything nested deeper
// is ignored.
constexpr int MAX_DEPTH = 6;
// Counts multipart containers as well as leaves, over the whole tree and not per level.
constexpr int MAX_PARTS = 64;
constexpr int MAX_HEADERS = 500;
constexpr int MAX_IDS = 100;
// Limits each address list and also the number of delivery reports.
constexpr int MAX_ADDRESSES = 50;

using Headers = QList<std::pair<QByteArray, QByteArray>>; // lower-case name, unfolded raw value

// Serves for a whole message, one MIME part or one field group of a delivery report, since all
// three are header lines, an empty line and a remainder.
struct Entity {
    Headers headers;
    QByteArray body;
};

// Splits at the first empty line; lines may end in CRLF or LF alone.
Entity split_entity(const QByteArray& raw) {
    Entity e;
    qsizetype pos = 0;
    QByteArray current_name;
    QByteArray current_value;
    // Stores the header gathered so far. It has to run before a new header starts, at the empty
    // line and at the end of input, because a header is complete only once the next line is known
    // not to continue it. Headers over the limit are dropped, but the scan goes on so that the
    // body is still found.
    auto flush = [&]() {
        if (!current_name.isEmpty() && e.headers.size() < MAX_HEADERS)
            e.headers.append({current_name, current_value.trimmed()});
        current_name.clear();
        current_value.clear();
    };
    while (pos < raw.size()) {
        qsizetype end = raw.indexOf('\n', pos);
        const qsizetype next = end < 0 ? raw.size() : end + 1;
        if (end < 0)
            end = raw.size();
        QByteArray line = raw.mid(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = next;
        if (line.isEmpty()) {
            flush();
            e.body = raw.mid(pos);
            return e;
        }
        // A line that starts with a blank continues the header above it and is joined with one
        // space: "Subject: a" followed by "  b" gives "a b". The empty-line test above must come
        // first, since at(0) needs at least one character.
        if ((line.at(0) == ' ' || line.at(0) == '\t') && !current_name.isEmpty()) {
            current_value += ' ' + line.trimmed();
            continue;
        }
        flush();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue; // a line that is no header (an mbox "From " line, say)
        current_name = line.left(colon).trimmed().toLower();
        current_value = line.mid(colon + 1);
    }
    // Input that ended before an empty line still keeps its last header, and the body stays empty.
    flush();
    return e;
}

// Returns the first header of that name, or an empty value. The name must be given in lower case,
// as split_entity stores it.
QByteArray header(const Headers& headers, const char* name) {
    for (const auto& [n, v] : headers) {
        if (n == name)
            return v;
    }
    return {};
}

// "type/subtype" lower case, and the parameters (names lower case).
struct ContentType {
    // This default remains when the header is missing, blank or has no "/" in its type, so such a
    // part is read as plain text.
    QByteArray type = "text/plain";
    QList<std::pair<QByteArray, QByteArray>> params;
    QByteArray param(const char* name) const {
        for (const auto& [n, v] : params) {
            if (n == name)
                return v;
        }
        return {};
    }
};

// Cuts the type off at the first ";" and then reads name=value pairs. At the top of each round pos
// stands on a ";", and -1 ends the loop. For example, text/plain; charset="utf-8" gives the type
// text/plain and the parameter charset with the value utf-8.
ContentType parse_content_type(const QByteArray& value) {
    ContentType ct;
    if (value.trimmed().isEmpty())
        return ct;
    qsizetype pos = value.indexOf(';');
    const QByteArray type = (pos < 0 ? value : value.left(pos)).trimmed().toLower();
    if (type.contains('/'))
        ct.type = type;
    while (pos >= 0 && pos < value.size() && ct.params.size() < 20) {
        ++pos;
        while (pos < value.size() && (value.at(pos) == ' ' || value.at(pos) == '\t'))
            ++pos;
        const qsizetype eq = value.indexOf('=', pos);
        if (eq < 0)
            break;
        const QByteArray name = value.mid(pos, eq - pos).trimmed().toLower();
        pos = eq + 1;
        QByteArray v;
        // A quoted value may hold ";" and backslash-escaped characters, so it is read character by
        // character to its closing quote. Only then is the next ";" looked for; searching earlier
        // would cut a boundary such as "a;b" in two.
        if (pos < value.size() && value.at(pos) == '"') {
            ++pos;
            while (pos < value.size() && value.at(pos) != '"') {
                if (value.at(pos) == '\\' && pos + 1 < value.size())
                    ++pos;
                v += value.at(pos++);
            }
            pos = value.indexOf(';', pos);
        } else {
            const qsizetype semi = value.indexOf(';', pos);
            // Without a further ";" the length -1 takes the rest of the value, and pos becomes -1,
            // which ends the loop.
            v = value.mid(pos, semi < 0 ? -1 : semi - pos).trimmed();
            pos = semi;
        }
        ct.params.append({name, v});
    }
    return ct;
}

// Decodes both the body form and the header form (the Q encoding of encoded-words), which differ
// here in that "_" means a space in headers. "=3D" becomes 3 * 16 + 13 = 61, the character "=". An
// "=" that starts neither two hex digits nor a line break is kept as it stands, so damaged text
// loses nothing.
QByteArray decode_quoted_printable(const QByteArray& in, bool header_form) {
    QByteArray out;
    out.reserve(in.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (header_form && c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < in.size() + 0 && hex(in.at(i + 1)) >= 0 && hex(in.at(i + 2)) >= 0) {
            out += static_cast<char>(hex(in.at(i + 1)) * 16 + hex(in.at(i + 2)));
            i += 2;
        } else if (c == '=' && i + 1 < in.size() && (in.at(i + 1) == '\r' || in.at(i + 1) == '\n')) {
            // A soft line break produces no output. The index moves past CRLF by 2 and past a lone
            // CR or LF by 1, and the loop's own increment accounts for the "=".
            i += in.at(i + 1) == '\r' && i + 2 < in.size() && in.at(i + 2) == '\n' ? 2 : 1;
        } else {
            out += c;
        }
    }
    return out;
}

// Encodings other than these two, including 7bit, 8bit and a missing header, leave the body as it
// is.
QByteArray decode_transfer(const QByteArray& body, const QByteArray& encoding) {
    const QByteArray e = encoding.trimmed().toLower();
    if (e == "base64")
        return QByteArray::fromBase64(body, QByteArray::Base64Encoding); // skips what is not base64
    if (e == "quoted-printable")
        return decode_quoted_printable(body, false);
    return body;
}

// Tries the named charset first, then UTF-8, and Latin-1 last. Latin-1 has to come last because it
// maps every byte to a character and so cannot fail; placed earlier it would hide valid UTF-8.
QString to_unicode(const QByteArray& bytes, const QByteArray& charset) {
    const QByteArray name = charset.trimmed().toLower();
    if (!name.isEmpty() && name != "utf-8" && name != "utf8" && name != "us-ascii") {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid()) {
            QString text = decoder(bytes);
            // The error flag means something only after the bytes were converted, so the text is
            // built first and discarded if the bytes did not fit the charset.
            if (!decoder.hasError())
                return text;
        }
        // For these single-byte families Latin-1 is the closer reading, so the UTF-8 attempt is
        // skipped when their own decoder is unavailable or reports an error.
        if (name.startsWith("iso-8859") || name.startsWith("windows-125"))
            return QString::fromLatin1(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Encoded-words are decoded before parsing. When the strict parser rejects the value, the first
// "<user@host>" in it is taken instead; with neither, the result is empty.
QString bare_address(const QByteArray& value) {
    const QString text = decode_header_words(value).trimmed();
    if (const auto mailbox = smtp_zorodi::parse_single_mailbox(text))
        return mailbox->address.toLower();
    static const QRegularExpression angle(QStringLiteral("<([^<>@\\s]+@[^<>@\\s]+)>"));
    const QRegularExpressionMatch m = angle.match(text);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

QStringList addresses_in(const QString& text) {
    static const QRegularExpression address(
        QStringLiteral("[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+"));
    QStringList found;
    auto it = address.globalMatch(text);
    while (it.hasNext() && found.size() < MAX_ADDRESSES) {
        const QString a = it.next().captured(0).toLower();
        if (!found.contains(a))
            found << a;
    }
    return found;
}

// Ignores empty values, duplicates and whatever exceeds the limit. The comparison is
// case-sensitive: addresses come here already lower-cased, while message ids keep their case.
void add_unique(QStringList& list, const QString& value, int limit) {
    if (!value.isEmpty() && !list.contains(value) && list.size() < limit)
        list << value;
}

// The groups of a delivery-status body: the per-message one, then one per recipient.
void read_delivery_status(const QByteArray& body, ReadMessage& out) {
    QByteArray rest = body;
    // One round for the per-message group and up to MAX_ADDRESSES for recipients. Each round takes
    // one group as headers, and the body that split_entity returns is the input of the next round.
    for (int group = 0; group < MAX_ADDRESSES + 1 && !rest.trimmed().isEmpty(); ++group) {
        // Leading blank lines between groups.
        while (rest.startsWith("\r\n") || rest.startsWith('\n'))
            rest.remove(0, rest.startsWith("\r\n") ? 2 : 1);
        const Entity fields = split_entity(rest);
        rest = fields.body;
        const QByteArray final_recipient = header(fields.headers, "final-recipient");
        // The per-message group has no Final-Recipient and is passed over here.
        if (final_recipient.isEmpty())
            continue;
        DeliveryReport report;
        const qsizetype semi = final_recipient.indexOf(';');
        report.final_recipient = bare_address(semi < 0 ? final_recipient : final_recipient.mid(semi + 1));
        if (report.final_recipient.isEmpty()) {
            const QStringList found = addresses_in(QString::fromUtf8(final_recipient));
            // value(0) gives an empty string when nothing was found, and the report is then
            // dropped below.
            report.final_recipient = found.value(0);
        }
        report.action = QString::fromUtf8(header(fields.headers, "action")).trimmed().toLower();
        // Keeps only the first word, so "5.1.1 (unknown user)" gives "5.1.1".
        report.status = QString::fromUtf8(header(fields.headers, "status")).trimmed().section(u' ', 0, 0);
        QByteArray diagnostic = header(fields.headers, "diagnostic-code");
        const qsizetype dsemi = diagnostic.indexOf(';');
        // Only an early ";" is taken as the end of the type, as in "smtp; 550 no such user", where
        // it is at index 4. One at index 16 or later is left as part of the message text.
        if (dsemi >= 0 && dsemi < 16)
            diagnostic = diagnostic.mid(dsemi + 1);
        report.diagnostic = smtp_zorodi::without_line_splitters(to_unicode(diagnostic.trimmed(), "utf-8"));
        if (!report.final_recipient.isEmpty() && out.reports.size() < MAX_ADDRESSES)
            out.reports << report;
    }
}

// Works for a bare header block and for a complete returned message alike, because split_entity
// stops the headers at the first empty line and the body is not used.
void read_original_headers(const QByteArray& raw, ReadMessage& out) {
    const Entity original = split_entity(raw);
    for (const QString& id : message_ids_in(header(original.headers, "message-id")))
        add_unique(out.original_message_ids, id, MAX_IDS);
}

// Reads one entity and, for a multipart, calls itself for each part. The counter is passed by
// reference so that sibling branches share one budget, while the depth grows only along a branch.
void read_entity(const Entity& e, int depth, int& parts, ReadMessage& out) {
    if (++parts > MAX_PARTS || depth > MAX_DEPTH)
        return;
    const ContentType ct = parse_content_type(header(e.headers, "content-type"));
    const QByteArray encoding = header(e.headers, "content-transfer-encoding");
    if (ct.type.startsWith("multipart/")) {
        const QByteArray boundary = ct.param("boundary");
        if (boundary.isEmpty() || boundary.size() > 200)
            return;
        // Each delimiter line is the boundary with two hyphens in front.
        const QByteArray marker = "--" + boundary;
        qsizetype pos = 0;
        // The first line that is the marker begins the first part; text before it is the preamble.
        QList<QByteArray> bodies;
        qsizetype start = -1;
        // Here start is where the open part begins, or -1 while none is open, and pos is where the
        // search goes on. With the boundary b, the body "--b\nA\n--b--" opens a part at 4, finds
        // the next marker at 6, drops the line feed at 5 and stores "A".
        while (pos <= e.body.size() && bodies.size() < MAX_PARTS) {
            const qsizetype found = e.body.indexOf(marker, pos);
            if (found < 0)
                break;
            // The marker counts only at the beginning of a line; the same characters within a line
            // are content.
            const bool at_line_start = found == 0 || e.body.at(found - 1) == '\n';
            if (!at_line_start) {
                pos = found + marker.size();
                continue;
            }
            if (start >= 0) {
                // The line break before a marker belongs to the delimiter and not to the part. The
                // checks against start keep an empty part from getting a negative length.
                qsizetype end = found;
                if (end > start && e.body.at(end - 1) == '\n')
                    --end;
                if (end > start && e.body.at(end - 1) == '\r')
                    --end;
                bodies << e.body.mid(start, end - start);
            }
            const bool closing = e.body.mid(found + marker.size(), 2) == "--";
            qsizetype line_end = e.body.indexOf('\n', found);
            start = line_end < 0 ? e.body.size() : line_end + 1;
            pos = start;
            if (closing) {
                // After the closing marker no part is open, so the text behind it is not picked up
                // as a last part below.
                start = -1;
                break;
            }
        }
        // A message cut short (the first 64 KiB of a bounce) still yields the parts that began.
        if (start >= 0 && start < e.body.size())
            bodies << e.body.mid(start);
        // Parts are read in their order and depth first, which decides which text/plain part comes
        // first.
        for (const QByteArray& body : bodies)
            read_entity(split_entity(body), depth + 1, parts, out);
        return;
    }
    const QByteArray content = decode_transfer(e.body, encoding);
    if (ct.type == "message/delivery-status" || ct.type == "message/global-delivery-status") {
        read_delivery_status(content, out);
    } else if (ct.type == "text/rfc822-headers" || ct.type == "message/rfc822-headers" ||
               ct.type == "message/global-headers") {
        read_original_headers(content, out);
    } else if (ct.type == "message/rfc822" || ct.type == "message/global") {
        // A returned message is not walked as an entity, so its own text does not end up in
        // out.text as if the bounce had said it.
        read_original_headers(content, out);
    } else if (ct.type == "text/plain" && out.text.isEmpty()) {
        // An empty text part leaves out.text empty, so a later text/plain part can still fill it.
        out.text = to_unicode(content, ct.param("charset")).left(MAX_TEXT);
    }
}

// The text must be lower case, because it is searched for in a lower-cased copy of the message.
struct Phrase {
    const char* text;
    ReadMessage::TextBounce kind;
};

// Lower-case phrases of the common delivery-failure texts (Exim, Postfix, qmail, Sendmail, Gmail, Microsoft
// 365 and Exchange, Yahoo, Zoho).
constexpr Phrase PHRASES[] = {
    {"delivery to the following recipient has been delayed", ReadMessage::TextBounce::Delayed},
    {"delivery to the following recipients has been delayed", ReadMessage::TextBounce::Delayed},
    {"message delivery has been delayed", ReadMessage::TextBounce::Delayed},
    {"this is a temporary error", ReadMessage::TextBounce::Delayed},
    {"warning: message still undelivered", ReadMessage::TextBounce::Delayed},
    {"delivery to these recipients or groups is delayed", ReadMessage::TextBounce::Delayed},
    {"has not yet been delivered", ReadMessage::TextBounce::Delayed},
    {"will continue to try", ReadMessage::TextBounce::Delayed},
    {"delivery to the following recipient failed permanently", ReadMessage::TextBounce::Failed},
    {"delivery to the following recipients failed permanently", ReadMessage::TextBounce::Failed},
    {"the following address(es) failed", ReadMessage::TextBounce::Failed},
    {"could not be delivered to one or more of its recipients", ReadMessage::TextBounce::Failed},
    {"i wasn't able to deliver your message", ReadMessage::TextBounce::Failed},
    {"i'm afraid i wasn't able to deliver", ReadMessage::TextBounce::Failed},
    {"delivery has failed to these recipients or groups", ReadMessage::TextBounce::Failed},
    {"couldn't be delivered", ReadMessage::TextBounce::Failed},
    {"your message wasn't delivered", ReadMessage::TextBounce::Failed},
    {"unable to deliver your message to the following address", ReadMessage::TextBounce::Failed},
    {"the following recipient(s) cannot be reached", ReadMessage::TextBounce::Failed},
    {"message could not be delivered", ReadMessage::TextBounce::Failed},
    {"undelivered mail returned to sender", ReadMessage::TextBounce::Failed},
    {"permanent fatal errors", ReadMessage::TextBounce::Failed},
    {"this is a permanent error", ReadMessage::TextBounce::Failed},
};

// Classifies the message by its wording, then goes through its lines for quoted ids, failed
// addresses and a status. It needs the subject and text already filled in.
void read_text_bounce(ReadMessage& out) {
    const QString lower = (out.subject + u'\n' + out.text).toLower();
    // The first phrase in table order wins, not the first in the message. The Delayed phrases
    // stand first, so a text with both "will continue to try" and "couldn't be delivered" counts
    // as delayed.
    for (const Phrase& p : PHRASES) {
        if (lower.contains(QLatin1String(p.text))) {
            out.text_bounce = p.kind;
            break;
        }
    }
    const QStringList lines = out.text.split(u'\n');
    static const QRegularExpression enhanced(QStringLiteral("(?<![\\d.])([245]\\.\\d{1,3}\\.\\d{1,3})(?![\\d.])"));
    static const QRegularExpression reply(QStringLiteral("(?<![\\d.])([45]\\d\\d)(?=[ :-])"));
    static const QRegularExpression quoted_id(
        QStringLiteral("^\\s*>?\\s*message-id:\\s*<([^<>\\s]+@[^<>\\s]+)>"), QRegularExpression::CaseInsensitiveOption);
    // A line that is an address alone, "<address>:" (qmail, Yahoo, Postfix) or an address and a comment.
    static const QRegularExpression lone(
        QStringLiteral("^\\s*<?([^<>\\s@]+@[^<>\\s@]+?)>?:?\\s*(?:\\(.*\\))?\\s*$"));
    static const QRegularExpression delivered_to(QStringLiteral(
        "(?:wasn't delivered to|couldn't be delivered to|message to|delivery to) <?([^<>\\s@]+@[^<>\\s@,]+?)>?(?:[ ,]|\\.\\s)"),
        QRegularExpression::CaseInsensitiveOption);
    const bool bounce = out.text_bounce != ReadMessage::TextBounce::None;
    for (const QString& raw_line : lines) {
        // Trimming also removes the CR that splitting at LF leaves on CRLF lines.
        const QString line = raw_line.trimmed();
        if (const auto m = quoted_id.match(line); m.hasMatch())
            add_unique(out.original_message_ids, m.captured(1), MAX_IDS);
        // Quoted ids are collected from any message, but addresses and statuses only after a
        // bounce phrase matched, as ordinary mail holds such lines too.
        if (!bounce)
            continue;
        if (out.text_status.isEmpty()) {
            // Codes of class 2 report success and are not kept as the status of a bounce.
            if (const auto m = enhanced.match(line); m.hasMatch() && !m.captured(1).startsWith(u'2')) {
                out.text_status = m.captured(1);
                out.text_diagnostic = smtp_zorodi::without_line_splitters(line).left(300);
            }
        }
        // addresses_in checks the loosely matched text again and gives it in lower case.
        if (const auto m = lone.match(line); m.hasMatch() && addresses_in(m.captured(1)).size() == 1)
            add_unique(out.failed_recipients, addresses_in(m.captured(1)).first(), MAX_ADDRESSES);
        if (const auto m = delivered_to.match(line + u' '); m.hasMatch() && addresses_in(m.captured(1)).size() == 1)
            add_unique(out.failed_recipients, addresses_in(m.captured(1)).first(), MAX_ADDRESSES);
    }
    // A second pass, so that an enhanced status on any line is preferred to a reply code on an
    // earlier one.
    if (bounce && out.text_status.isEmpty()) {
        for (const QString& raw_line : lines) {
            if (const auto m = reply.match(raw_line); m.hasMatch()) {
                out.text_status = m.captured(1);
                out.text_diagnostic = smtp_zorodi::without_line_splitters(raw_line.trimmed()).left(300);
                break;
            }
        }
    }
}

} // namespace

// Replaces each encoded-word by its decoded text, using that word's own charset, and copies the
// rest unchanged. "Re: =?utf-8?Q?a_b?=" gives "Re: a b". Something that only resembles an
// encoded-word does not match and stays as text.
QString decode_header_words(const QByteArray& value) {
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?="));
    const QString text = QString::fromUtf8(value);
    QString out;
    qsizetype pos = 0;
    bool last_was_word = false;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString between = text.mid(pos, m.capturedStart() - pos);
        // Blanks between two encoded-words are not part of the text.
        if (!(last_was_word && between.trimmed().isEmpty()))
            out += between;
        QByteArray charset = m.captured(1).toLatin1();
        if (const qsizetype star = charset.indexOf('*'); star >= 0)
            charset.truncate(star); // RFC 2231 language suffix
        const QByteArray data = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).compare(u"b", Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(data)
                                     : decode_quoted_printable(data, true);
        out += to_unicode(bytes, charset);
        pos = m.capturedEnd();
        last_was_word = true;
    }
    out += text.mid(pos);
    return out;
}

// Skips bracketed text that has no "@" or holds a space, drops duplicates, and stops at a "<" that
// is never closed.
QStringList message_ids_in(const QByteArray& value) {
    QStringList ids;
    qsizetype pos = 0;
    while (ids.size() < MAX_IDS) {
        const qsizetype open = value.indexOf('<', pos);
        if (open < 0)
            break;
        const qsizetype close = value.indexOf('>', open + 1);
        if (close < 0)
            break;
        const QString id = QString::fromUtf8(value.mid(open + 1, close - open - 1)).trimmed();
        if (id.contains(u'@') && !id.contains(u' '))
            add_unique(ids, id, MAX_IDS);
        pos = close + 1;
    }
    return ids;
}

// The order of the last calls matters: read_entity fills the text that read_text_bounce searches.
ReadMessage read_message(const QByteArray& raw) {
    ReadMessage out;
    const Entity top = split_entity(raw);
    out.from = bare_address(header(top.headers, "from"));
    // The name is set only when the parser accepts the whole value; the looser fallback in
    // bare_address gives an address alone.
    if (const auto mailbox = smtp_zorodi::parse_single_mailbox(decode_header_words(header(top.headers, "from")).trimmed()))
        out.from_name = mailbox->display_name;
    for (const QString& a : addresses_in(decode_header_words(header(top.headers, "to"))))
        add_unique(out.to, a, MAX_ADDRESSES);
    out.subject = smtp_zorodi::without_line_splitters(decode_header_words(header(top.headers, "subject"))).trimmed();
    out.message_id = message_ids_in(header(top.headers, "message-id")).value(0);
    out.in_reply_to = message_ids_in(header(top.headers, "in-reply-to"));
    out.references = message_ids_in(header(top.headers, "references"));
    out.auto_submitted =
        QString::fromUtf8(header(top.headers, "auto-submitted")).section(u';', 0, 0).trimmed().toLower();
    out.precedence = QString::fromUtf8(header(top.headers, "precedence")).trimmed().toLower();
    // Walks the full list instead of calling header, so that a repeated X-Failed-Recipients adds
    // the addresses of each occurrence.
    for (const auto& [name, value] : top.headers) {
        if (name == "x-autoreply" || name == "x-autorespond")
            out.x_autoreply = true;
        if (name == "x-auto-response-suppress")
            out.x_auto_response_suppress = true;
        if (name == "x-failed-recipients") {
            for (const QString& a : addresses_in(QString::fromUtf8(value)))
                add_unique(out.failed_recipients, a, MAX_ADDRESSES);
        }
    }
    const ContentType ct = parse_content_type(header(top.headers, "content-type"));
    out.content_type = QString::fromLatin1(ct.type);
    out.report_type = QString::fromUtf8(ct.param("report-type")).toLower();
    int parts = 0;
    read_entity(top, 0, parts, out);
    read_text_bounce(out);
    return out;
}

} // namespace imap_zorodi
