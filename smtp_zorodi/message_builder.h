#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace smtp_zorodi {

struct MessageParts {
    QString from; // the From header, unchanged
    QString to;   // the canonical recipient
    QString subject;
    QString body;
    // The mailbox that an unsubscribe request goes to; empty: no List-Unsubscribe header.
    QString list_unsubscribe_mailto{};
    // The Message-ID without angle brackets; empty: a fresh one on the From address's domain.
    QString message_id{};
};

// The whole message as it goes after DATA, before dot-stuffing: CRLF line breaks only, headers in
// the order From, To, Subject, Date, Message-ID, then the MIME headers, then List-Unsubscribe when asked
// for, body ending in CRLF.
// Throws std::invalid_argument when a header value contains CR or LF (a header cannot be allowed to
// smuggle in further headers) or when the Message-ID given is not one (see is_usable_message_id).
QByteArray build_message(const MessageParts& parts, const QDateTime& now = QDateTime::currentDateTime());

// "Sat, 20 Dec 2025 22:43:07 +0100": English names whatever the locale, offset from UTC in +hhmm.
QByteArray rfc5322_date(const QDateTime& local);

// A Subject value: unchanged when it is printable ASCII that no decoder could mistake for an
// encoded-word, otherwise RFC 2047 B encoded-words of at most 75 characters, folded.
QByteArray encode_subject(const QString& subject);

// "<mailto:{address}?subject=unsubscribe>", the address percent-encoded where a mailto URI needs it
// (RFC 6068), so no address can close the angle brackets early.
QByteArray list_unsubscribe_value(const QString& address);

// Every CR, LF and CRLF becomes CRLF; a final line break is added when missing.
QByteArray normalize_line_breaks(const QByteArray& text);

// Quoted-printable of CRLF-separated text, lines at most 76 characters.
QByteArray quoted_printable(const QByteArray& crlf_text);

// The DATA payload: every line beginning with "." gets a second one, then the single end marker.
QByteArray dot_stuffed_with_terminator(const QByteArray& crlf_message);

} // namespace smtp_zorodi
