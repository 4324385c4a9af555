/*
 * Turns the parts of a mail into the bytes that go over SMTP. Header values are checked first,
 * then the body is brought to CRLF line breaks, and only that normalized body decides between 7bit
 * and quoted-printable, because the line-length check and the encoder both split at CRLF. Headers
 * and body are then joined into one message. Dot-stuffing is a separate step for the finished
 * message and must run once, since a second pass would double the dots again.
 */
#include "smtp_zorodi/message_builder.h"

#include "smtp_zorodi/message_id.h"


#include <stdexcept>

namespace smtp_zorodi {

namespace {

// The RFC 5322 limit for one line, not counting its CRLF.
constexpr qsizetype MAX_7BIT_LINE = 998;

void reject_line_breaks(const char* header, const QString& value) {
    if (value.contains(u'\r') || value.contains(u'\n'))
        throw std::invalid_argument(std::string("the ") + header + " header must not contain a line break");
}

// NUL counts as not plain, so a body containing it goes out as quoted-printable; other ASCII
// control characters pass.
bool is_plain_ascii_text(const QByteArray& bytes) {
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c == 0)
            return false;
    }
    return true;
}

bool lines_fit(const QByteArray& crlf_text, qsizetype limit) {
    qsizetype start = 0;
    while (start < crlf_text.size()) {
        qsizetype end = crlf_text.indexOf("\r\n", start);
        // A last line without CRLF runs to the end of the text; `start` then lands beyond the size
        // and ends the loop.
        if (end < 0)
            end = crlf_text.size();
        if (end - start > limit)
            return false;
        start = end + 2;
    }
    return true;
}

} // namespace

QByteArray rfc5322_date(const QDateTime& local) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = local.date();
    const QTime t = local.time();
    const int offset_minutes = local.offsetFromUtc() / 60;
    // The sign is taken off before dividing, because / and % would both give negative parts. An
    // offset of -210 minutes has magnitude 210, hence 3 and 30, printed as "-0330".
    const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one. The date must be
    // valid, as an invalid one yields 0 and would index before the array.
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' ' +
           months[d.month() - 1] + ' ' + QByteArray::number(d.year()) + ' ' +
           QByteArray::number(t.hour()).rightJustified(2, '0') + ':' +
           QByteArray::number(t.minute()).rightJustified(2, '0') + ':' +
           QByteArray::number(t.second()).rightJustified(2, '0') + ' ' + (offset_minutes < 0 ? '-' : '+') +
           QByteArray::number(magnitude / 60).rightJustified(2, '0') +
           QByteArray::number(magnitude % 60).rightJustified(2, '0');
}

QByteArray encode_subject(const QString& subject) {
    const QByteArray utf8 = subject.toUtf8();
    // An unencoded subject is not folded, so the size bound keeps its header line below the
    // 998-character limit.
    bool plain = !utf8.contains("=?") && utf8.size() <= 900;
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f) {
            plain = false;
            break;
        }
    }
    if (plain)
        return utf8;

    // 45 bytes make 60 base64 characters, which with "=?utf-8?B?" and "?=" stays within 75. A word
    // never ends inside a UTF-8 sequence, so every word decodes on its own.
    QByteArray out;
    qsizetype pos = 0;
    while (pos < utf8.size()) {
        qsizetype end = qMin(pos + 45, utf8.size());
        // A byte of the form 10xxxxxx at `end` means the cut falls inside a character, so it moves
        // back to that character's first byte. With 44 ASCII letters followed by "é", byte 45 is
        // the second half of "é"; the first word takes 44 bytes and the next starts with "é".
        while (end < utf8.size() && end > pos && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?utf-8?B?" + utf8.mid(pos, end - pos).toBase64() + "?=";
        pos = end;
    }
    return out;
}

QByteArray list_unsubscribe_value(const QString& address) {
    // The characters "?", "&" and "%" are not in the exclusion list, so they are encoded and an
    // address cannot start or alter the query part.
    return "<mailto:" + address.toUtf8().toPercentEncoding("@!$'*+,;=") + "?subject=unsubscribe>";
}

QByteArray normalize_line_breaks(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\r') {
            out += "\r\n";
            // The LF of a CRLF pair is skipped here, otherwise one break would become two.
            if (i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    // Empty text also lands here and becomes a single CRLF.
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

QByteArray quoted_printable(const QByteArray& crlf_text) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    qsizetype start = 0;
    while (start < crlf_text.size()) {
        qsizetype end = crlf_text.indexOf("\r\n", start);
        const bool has_break = end >= 0;
        if (!has_break)
            end = crlf_text.size();
        qsizetype column = 0;
        for (qsizetype i = start; i < end; ++i) {
            const auto c = static_cast<unsigned char>(crlf_text.at(i));
            const bool last = i + 1 == end;
            QByteArray piece;
            // A blank at the end of a line is encoded because transports may strip it; a tab is
            // encoded wherever it stands. "=" is 0x3D and becomes "=3D".
            if (c == '=' || c < 0x20 || c >= 0x7f || ((c == ' ' || c == '\t') && last) || c == '\t') {
                piece = QByteArray(1, '=') + hex[c >> 4] + hex[c & 0xF];
            } else {
                piece = QByteArray(1, static_cast<char>(c));
            }
            // Room for a soft break "=" keeps every line within 76 characters.
            const qsizetype room = last ? 76 : 75;
            // A piece is never split. At column 74 an escape that is not last would reach 77,
            // above 75, so the soft break comes first; at column 75 a plain last character reaches
            // exactly 76 and stays.
            if (column + piece.size() > room) {
                out += "=\r\n";
                column = 0;
            }
            out += piece;
            column += piece.size();
        }
        if (has_break)
            out += "\r\n";
        start = end + 2;
    }
    return out;
}

QByteArray dot_stuffed_with_terminator(const QByteArray& crlf_message) {
    QByteArray out;
    out.reserve(crlf_message.size() + crlf_message.size() / 32 + 8);
    // The start of the message counts as a line start, so a dot in the very first position is
    // doubled too: ".a" gives "..a", CRLF, then the end marker.
    bool line_start = true;
    for (char c : crlf_message) {
        if (line_start && c == '.')
            out += '.';
        out += c;
        line_start = c == '\n';
    }
    // The end marker is recognized only on a line of its own, so an unfinished last line is closed
    // first.
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    out += ".\r\n";
    return out;
}

QByteArray build_message(const MessageParts& parts, const QDateTime& now) {
    reject_line_breaks("From", parts.from);
    reject_line_breaks("To", parts.to);
    reject_line_breaks("Subject", parts.subject);
    reject_line_breaks("List-Unsubscribe", parts.list_unsubscribe_mailto);

    const QByteArray body = normalize_line_breaks(parts.body.toUtf8());
    const bool seven_bit = is_plain_ascii_text(body) && lines_fit(body, MAX_7BIT_LINE);

    const QString id = parts.message_id.isEmpty() ? new_message_id_header(parts.from) : parts.message_id;
    // Given and generated identifiers pass the same check, which admits printable ASCII only, so
    // toLatin1() below loses nothing.
    if (!is_usable_message_id(id))
        throw std::invalid_argument("the Message-ID is not a usable identifier");

    QByteArray out;
    out += "From: " + parts.from.toUtf8() + "\r\n";
    out += "To: " + parts.to.toUtf8() + "\r\n";
    out += "Subject: " + encode_subject(parts.subject) + "\r\n";
    out += "Date: " + rfc5322_date(now) + "\r\n";
    out += "Message-ID: <" + id.toLatin1() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=\"utf-8\"\r\n";
    out += QByteArray("Content-Transfer-Encoding: ") + (seven_bit ? "7bit" : "quoted-printable") + "\r\n";
    if (!parts.list_unsubscribe_mailto.isEmpty())
        out += "List-Unsubscribe: " + list_unsubscribe_value(parts.list_unsubscribe_mailto) + "\r\n";
    // The empty line ends the header block, so a new header has to be added above it.
    out += "\r\n";
    out += seven_bit ? body : quoted_printable(body);
    return out;
}

} // namespace smtp_zorodi
