#pragma once
// What a read message says about a send: its headers, the delivery reports of a bounce (RFC 3464), the
// original Message-ID a bounce carries back, and the plain-text bounce forms of the large providers.
// A pure function of the bytes; it never throws, and its work is bounded whatever the input (the fuzz
// target drives it).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace imap_zorodi {

// One per-recipient group of a message/delivery-status part.
struct DeliveryReport {
    QString final_recipient; // the bare address, lower case
    QString action;          // lower case: failed, delayed, delivered, relayed, expanded
    QString status;          // "5.1.1"
    QString diagnostic;      // Diagnostic-Code without its type ("smtp; ")
};

struct ReadMessage {
    QString from;         // the bare From address, lower case; empty when it cannot be read
    QString from_name;    // the display name, decoded
    QStringList to;       // bare addresses of To, lower case
    QString subject;      // decoded
    QString message_id;   // without angle brackets
    QStringList in_reply_to;
    QStringList references;
    QString auto_submitted; // lower case, parameters dropped
    QString precedence;     // lower case
    bool x_autoreply = false;
    bool x_auto_response_suppress = false;
    QString content_type; // lower case type/subtype of the whole message
    QString report_type;  // the report-type of a multipart/report, lower case

    QList<DeliveryReport> reports;
    QStringList failed_recipients;    // X-Failed-Recipients and the addresses a plain-text bounce names
    QStringList original_message_ids; // Message-IDs of the returned original (headers part, attached
                                      // message, or headers quoted in the text)

    // A plain-text bounce form was recognised (no delivery-status part needed).
    enum class TextBounce { None, Failed, Delayed };
    TextBounce text_bounce = TextBounce::None;
    QString text_status;     // an enhanced status ("5.1.1") or reply code ("550") found in its text
    QString text_diagnostic; // the line it was found on, trimmed

    QString text; // the first text/plain part, decoded, at most MAX_TEXT characters
};

inline constexpr qsizetype MAX_TEXT = 16 * 1024;

ReadMessage read_message(const QByteArray& raw);

// A header value with its RFC 2047 encoded-words decoded.
QString decode_header_words(const QByteArray& value);

// The ids of "<a@b> <c@d>" without their angle brackets, in order, at most 100.
QStringList message_ids_in(const QByteArray& value);

} // namespace imap_zorodi
