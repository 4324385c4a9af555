#pragma once
// Readers of the DNS records the pre-flight looks at. Pure functions over what the resolver returned.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorodi {

// One TXT record as its text: a record longer than 255 bytes comes as several strings, joined without a
// separator (RFC 7208 3.3).
QString joined_txt(const QList<QByteArray>& strings);

// An SPF record (starts with "v=spf1", in any case, followed by a space or nothing).
bool is_spf_record(const QString& text);

struct SpfRecord {
    int lookups = 0;         // terms of this record that make a receiver query DNS
    QStringList includes;    // include: targets, in order
    QString redirect;        // the redirect= target when it applies (no "all" in the record)
    bool has_all = false;
    QChar all_qualifier;     // '+', '-', '~' or '?' when has_all
    bool has_macros = false; // a target holds a macro and cannot be followed from here
};
// The terms of an SPF record. A target with a macro is counted but neither listed nor followed.
SpfRecord parse_spf(const QString& text);

// A DMARC record (first tag "v=DMARC1").
bool is_dmarc_record(const QString& text);
// The policy tag's value in lower case ("none", "quarantine", "reject"); nullopt without a valid one.
std::optional<QString> dmarc_policy(const QString& text);

// What a DKIM key record publishes.
struct DkimKey {
    bool revoked = false;       // an empty p=
    QString key_type;           // "rsa" (the default) or "ed25519", in lower case
    std::optional<int> bits;    // the key's length when it could be read
};
// nullopt when the text is not a key record (no p= tag).
std::optional<DkimKey> read_dkim_key(const QString& text);
// The modulus length of an RSA public key in DER, either SubjectPublicKeyInfo or bare RSAPublicKey.
std::optional<int> rsa_key_bits(const QByteArray& der);

// The domain and its parents down to the registrable one (its public suffix plus one label), nearest
// first: "a.b.example.co.uk" gives itself, "b.example.co.uk" and "example.co.uk".
QStringList domain_and_parents(const QString& domain);

} // namespace zorodi
