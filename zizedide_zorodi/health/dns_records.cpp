/*
 * Turns raw DNS answers and domain names into values that a check can judge, without doing any
 * lookup itself. TXT strings are joined first, then the text is recognised as SPF or DMARC, or
 * read as a DKIM key. DMARC and DKIM share one tag=value splitter, while SPF has its own term
 * loop. A DKIM key goes on through base64 into a small DER walker that measures the RSA modulus.
 * Input that cannot be read gives nullopt or an unset field, so no function here reports an error.
 */
#include "zizedide_zorodi/health/dns_records.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QUrl>

namespace zorodi {

namespace {

const QRegularExpression& whitespace() {
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

// The tag=value pairs of a DMARC or DKIM record, tag names in lower case, values trimmed.
QList<std::pair<QString, QString>> tags_of(const QString& text) {
    QList<std::pair<QString, QString>> tags;
    for (const QString& part : text.split(u';')) {
        const qsizetype eq = part.indexOf(u'=');
        // Skips pieces without "=", such as the empty one after a closing semicolon.
        if (eq < 0)
            continue;
        // Only the first "=" splits, so the "=" padding at the end of a base64 key stays in the
        // value.
        tags.append({part.left(eq).trimmed().toLower(), part.mid(eq + 1).trimmed()});
    }
    return tags;
}

// Qt carries the public suffix list for its cookie jar and shows it nowhere else: a cookie may be set for
// a parent domain only when that parent is not a public suffix.
class SuffixCheck final : public QNetworkCookieJar {
public:
    bool is_below_public_suffix(const QString& parent, const QString& host) const {
        QNetworkCookie cookie;
        // The leading dot makes this a cookie for the whole parent domain, which is the case Qt
        // tests against the suffix list.
        cookie.setDomain(QLatin1Char('.') + parent);
        return validateCookie(cookie, QUrl(QStringLiteral("http://") + host + QLatin1Char('/')));
    }
};

// One element of a DER encoding: its tag and where its contents lie. Lengths over 4 bytes are refused.
struct Der {
    // Holds offsets into the caller's byte array, not a copy, so it means something only together
    // with that array.
    unsigned char tag = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
};

// Reads the element header at pos. limit is the exclusive end of the enclosing element, so a child
// can never reach past its parent.
std::optional<Der> der_at(const QByteArray& data, qsizetype pos, qsizetype limit) {
    if (pos + 2 > limit)
        return std::nullopt;
    Der d;
    d.tag = static_cast<unsigned char>(data[pos]);
    auto first = static_cast<unsigned char>(data[pos + 1]);
    pos += 2;
    if (first < 0x80) {
        d.length = first;
    } else {
        const int count = first & 0x7f;
        // A count of 0 would be the indefinite length, which DER forbids. As an example, the
        // length bytes 82 01 22 give count 2 and a length of 0x0122, that is 290.
        if (count == 0 || count > 4 || pos + count > limit)
            return std::nullopt;
        for (int i = 0; i < count; ++i)
            d.length = (d.length << 8) | static_cast<unsigned char>(data[pos++]);
    }
    d.start = pos;
    // Comparing with the room left avoids adding pos to a huge length. The sign test matters where
    // qsizetype has 32 bits and four length bytes can turn it negative.
    if (d.length < 0 || d.length > limit - pos)
        return std::nullopt;
    return d;
}

constexpr unsigned char DER_INTEGER = 0x02;
constexpr unsigned char DER_BIT_STRING = 0x03;
constexpr unsigned char DER_SEQUENCE = 0x30;

// The bit length of a positive INTEGER's value.
std::optional<int> integer_bits(const QByteArray& data, const Der& integer) {
    // Leading zero bytes only keep the number positive and must not count. With 257 bytes, 00 and
    // then a byte of 0x80 or more, 255 bytes follow the top one: 255 * 8 + 8 = 2048 bits.
    qsizetype pos = integer.start;
    while (pos < integer.end() && data[pos] == 0)
        ++pos;
    if (pos == integer.end())
        return std::nullopt;
    auto top = static_cast<unsigned char>(data[pos]);
    int bits = int(integer.end() - pos - 1) * 8;
    while (top != 0) {
        ++bits;
        top >>= 1;
    }
    return bits;
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
std::optional<int> rsa_public_key_bits(const QByteArray& data, const Der& sequence) {
    const std::optional<Der> modulus = der_at(data, sequence.start, sequence.end());
    if (!modulus || modulus->tag != DER_INTEGER)
        return std::nullopt;
    return integer_bits(data, *modulus);
}

} // namespace

QString joined_txt(const QList<QByteArray>& strings) {
    QByteArray whole;
    // Bytes are joined before decoding, because a UTF-8 character may be split between two
    // strings.
    for (const QByteArray& part : strings)
        whole += part;
    return QString::fromUtf8(whole);
}

bool is_spf_record(const QString& text) {
    const QString t = text.trimmed();
    return t.compare(QLatin1String("v=spf1"), Qt::CaseInsensitive) == 0 ||
           (t.startsWith(QLatin1String("v=spf1"), Qt::CaseInsensitive) && t.size() > 6 && t[6].isSpace());
}

SpfRecord parse_spf(const QString& text) {
    SpfRecord spf;
    QString redirect;
    const QStringList terms = text.trimmed().split(whitespace(), Qt::SkipEmptyParts);
    // Term 0 is taken to be the version and skipped unread, so test the text with is_spf_record
    // first.
    for (qsizetype i = 1; i < terms.size(); ++i) {
        QString term = terms[i];
        // A modifier is name=value with a name that a mechanism never has before its ':' or '/'.
        const qsizetype eq = term.indexOf(u'=');
        const qsizetype colon = term.indexOf(u':');
        const qsizetype slash = term.indexOf(u'/');
        if (eq > 0 && (colon < 0 || eq < colon) && (slash < 0 || eq < slash)) {
            if (term.left(eq).compare(QLatin1String("redirect"), Qt::CaseInsensitive) == 0) {
                redirect = term.mid(eq + 1);
                // Counted for now, since an "all" may still follow; the end of the function takes
                // it back then.
                ++spf.lookups;
            }
            continue;
        }
        QChar qualifier = u'+';
        if (!term.isEmpty() && QStringLiteral("+-~?").contains(term[0])) {
            qualifier = term[0];
            term.remove(0, 1);
        }
        const qsizetype target_at = term.indexOf(u':');
        static const QRegularExpression separator(QStringLiteral("[:/]"));
        // The name ends at the first ":" or "/". "include:Example.com" is cut at 7 and has a
        // target, while "a/24" is cut at 1 and has none.
        qsizetype cut = term.indexOf(separator);
        cut = cut < 0 ? term.size() : cut;
        const QString name = term.left(cut).toLower();
        const QString target = target_at == cut ? term.mid(target_at + 1) : QString();
        if (name == QLatin1String("all")) {
            spf.has_all = true;
            spf.all_qualifier = qualifier;
        } else if (name == QLatin1String("include")) {
            ++spf.lookups;
            if (target.contains(u'%'))
                spf.has_macros = true;
            else if (!target.isEmpty())
                spf.includes << target.toLower();
        } else if (name == QLatin1String("a") || name == QLatin1String("mx") || name == QLatin1String("ptr") ||
                   name == QLatin1String("exists")) {
            // Other mechanisms, such as ip4 and ip6, fall through uncounted because they need no
            // query.
            ++spf.lookups;
        }
    }
    // A receiver never reaches a redirect when the record ends in "all" (RFC 7208 6.1).
    if (!spf.has_all && !redirect.isEmpty()) {
        if (redirect.contains(u'%'))
            spf.has_macros = true;
        else
            spf.redirect = redirect.toLower();
    } else if (spf.has_all && !redirect.isEmpty()) {
        --spf.lookups;
    }
    return spf;
}

bool is_dmarc_record(const QString& text) {
    const QList<std::pair<QString, QString>> tags = tags_of(text);
    // The tag name matches in any case, as tags_of lowers it, but the value must be exactly
    // "DMARC1".
    return !tags.isEmpty() && tags.first().first == QLatin1String("v") &&
           tags.first().second == QLatin1String("DMARC1");
}

std::optional<QString> dmarc_policy(const QString& text) {
    for (const auto& [tag, value] : tags_of(text)) {
        if (tag != QLatin1String("p"))
            continue;
        const QString policy = value.toLower();
        if (policy == QLatin1String("none") || policy == QLatin1String("quarantine") ||
            policy == QLatin1String("reject"))
            return policy;
        // The first p tag decides: an unknown value ends the search.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DkimKey> read_dkim_key(const QString& text) {
    DkimKey key;
    key.key_type = QStringLiteral("rsa");
    std::optional<QString> public_key;
    for (const auto& [tag, value] : tags_of(text)) {
        if (tag == QLatin1String("k"))
            key.key_type = value.toLower();
        else if (tag == QLatin1String("p"))
            public_key = QString(value).remove(whitespace());
    }
    if (!public_key)
        return std::nullopt;
    if (public_key->isEmpty()) {
        key.revoked = true;
        return key;
    }
    const auto decoded = QByteArray::fromBase64Encoding(public_key->toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The key is still returned, with bits unset, so a caller can tell an unreadable key from an
    // absent one.
    if (!decoded)
        return key;
    if (key.key_type == QLatin1String("ed25519")) {
        // An Ed25519 key is published as its raw 32 bytes, with no DER around it.
        if (decoded.decoded.size() == 32)
            key.bits = 256;
        return key;
    }
    key.bits = rsa_key_bits(decoded.decoded);
    return key;
}

std::optional<int> rsa_key_bits(const QByteArray& der) {
    const std::optional<Der> outer = der_at(der, 0, der.size());
    if (!outer || outer->tag != DER_SEQUENCE)
        return std::nullopt;
    const std::optional<Der> first = der_at(der, outer->start, outer->end());
    if (!first)
        return std::nullopt;
    // The first inner element tells the two forms apart: an INTEGER is already the modulus of a
    // bare key, a SEQUENCE is the algorithm identifier.
    if (first->tag == DER_INTEGER)
        return integer_bits(der, *first);
    // SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
    if (first->tag != DER_SEQUENCE)
        return std::nullopt;
    const std::optional<Der> bits = der_at(der, first->end(), outer->end());
    // The first content byte of a BIT STRING counts its unused bits and must be 0 for whole bytes.
    // The length test comes first so that this byte exists.
    if (!bits || bits->tag != DER_BIT_STRING || bits->length < 1 || der[bits->start] != 0)
        return std::nullopt;
    const std::optional<Der> key = der_at(der, bits->start + 1, bits->end());
    if (!key || key->tag != DER_SEQUENCE)
        return std::nullopt;
    return rsa_public_key_bits(der, *key);
}

QStringList domain_and_parents(const QString& domain) {
    const SuffixCheck suffixes;
    QStringList names{domain};
    QString rest = domain;
    for (qsizetype dot = rest.indexOf(u'.'); dot > 0; dot = rest.indexOf(u'.')) {
        rest = rest.mid(dot + 1);
        // A single label ends the walk without asking the suffix list. For "a.b.example.co.uk" the
        // walk adds "b.example.co.uk" and "example.co.uk", then stops at "co.uk", a public suffix.
        if (!rest.contains(u'.') || !suffixes.is_below_public_suffix(rest, domain))
            break;
        names << rest;
    }
    return names;
}

} // namespace zorodi
