/*
 * Turns the published JSON into a manifest and supplies the rules an update is judged by: version
 * order, permitted addresses, the form of a digest and the digest of a file. Parsing is strict
 * about the body as a whole, which throws UpdateError, and lenient about single members, which
 * fall back to empty or 0. It does not judge the address or the checksum it reads; the separate
 * predicates do that.
 */
#include "zizedide_zorodi/update/update_manifest.h"

#include "zizedide_zorodi/update/executable_format.h"
#include "zizedide_zorodi/update/update_urls.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace zorodi {

namespace {

constexpr qint64 HASH_CHUNK_BYTES = 1048576;

// The type is tested before get, which throws on a mismatch, so a missing member, a null or a
// number all read as empty text.
QString text_member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

QString digits_of(QStringView piece) {
    QString digits;
    for (const QChar ch : piece) {
        // Only ASCII digits are taken; QChar::isDigit would let in digits of other scripts, whose
        // text order says nothing about their value against these.
        if (ch >= u'0' && ch <= u'9')
            digits.append(ch);
    }
    qsizetype first = 0;
    // Stops at the last digit so that a zero survives: 007 becomes 7 and 000 becomes 0.
    while (first + 1 < digits.size() && digits.at(first) == u'0')
        ++first;
    return digits.isEmpty() ? QStringLiteral("0") : digits.mid(first);
}

// Numbers as digit strings without leading zeros: the longer is the greater, else the text decides.
int compare_numbers(const QString& a, const QString& b) {
    // 10 beats 9 by length although its text sorts first. Without a conversion to an integer, no
    // number can overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

UpdateManifest parse_update_manifest(const QByteArray& body) {
    return parse_update_manifest(body, this_platform().key);
}

UpdateManifest parse_update_manifest(const QByteArray& body, const QString& platform_key) {
    // Stateless makes a multi-byte sequence cut off at the end of the body an error; a decoder
    // with state would hold it back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(body);
    if (utf8.hasError())
        throw UpdateError(QStringLiteral("the update information is not UTF-8 text"));
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(decoded.toStdString());
    } catch (const nlohmann::json::exception& e) {
        throw UpdateError(
            QStringLiteral("the update information is not valid JSON (%1)").arg(QString::fromUtf8(e.what())));
    }
    if (!document.is_object())
        throw UpdateError(QStringLiteral("the update information is not a JSON object"));
    UpdateManifest manifest;
    manifest.version = text_member(document, "version").trimmed();
    manifest.notes = text_member(document, "notes").trimmed();
    // Points into document, at the top level unless this platform has an entry. All three reads
    // below go through it, so an entry without sha256 gives an empty checksum, not the top-level
    // one.
    const nlohmann::json* file = &document;
    if (const auto platforms = document.find("platforms");
        platforms != document.end() && platforms->is_object()) {
        const auto own = platforms->find(platform_key.toStdString());
        if (own != platforms->end() && own->is_object())
            file = &*own;
    }
    manifest.download_url = text_member(*file, "download_url");
    manifest.sha256 = text_member(*file, "sha256").trimmed().toLower();
    // Text, a negative number or a floating-point value such as 5.0 leaves size at 0, which the
    // download treats as no size stated.
    if (const auto size = file->find("size");
        size != file->end() && size->is_number_integer() && size->get<std::int64_t>() > 0)
        manifest.size = size->get<std::int64_t>();
    return manifest;
}

QStringList _version_tuple(const QString& version) {
    QStringList numbers;
    // The pieces are views into this string, so it must outlive the loop. Empty pieces count too:
    // 1..2 gives 1, 0, 2.
    const QString trimmed = version.trimmed();
    for (const QStringView piece : QStringView(trimmed).split(u'.'))
        numbers.append(digits_of(piece));
    return numbers;
}

bool is_newer_version(const QString& remote_version, const QString& local_version) {
    const QStringList remote = _version_tuple(remote_version);
    const QStringList local = _version_tuple(local_version);
    const qsizetype common = std::min(remote.size(), local.size());
    for (qsizetype i = 0; i < common; ++i) {
        // The first difference decides: 1.10 beats 1.9 at the second number.
        if (const int order = compare_numbers(remote.at(i), local.at(i)); order != 0)
            return order > 0;
    }
    // The common numbers are all equal here, so 1.2.0 is newer than 1.2, while equal versions give
    // false.
    return remote.size() > local.size();
}

bool _is_allowed_update_url(const QString& url, const QSet<QString>& allowed_hosts) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
        return false;
    // The parsed host is compared whole, so a listed name in the path, in the user information or
    // inside a longer host does not count. Lower case is needed because the set lookup is
    // case-sensitive.
    const QString host = parsed.host(QUrl::FullyDecoded).toLower();
    return !host.isEmpty() && allowed_hosts.contains(host);
}

bool _is_allowed_update_url(const QString& url) {
    return _is_allowed_update_url(url, ALLOWED_UPDATE_HOSTS());
}

bool _is_valid_sha256(const QString& value) {
    if (value.isNull())
        return false;
    const QString digest = value.trimmed().toLower();
    // 32 bytes make 64 hex digits. This also refuses empty text, which the loop below would let
    // through.
    if (digest.size() != 64)
        return false;
    for (const QChar ch : digest) {
        if (!((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f')))
            return false;
    }
    return true;
}

QString _sha256_of_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UpdateError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk;
    for (;;) {
        chunk = file.read(HASH_CHUNK_BYTES);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    // Without this test, a read that fails halfway would return the digest of just the bytes
    // before it.
    if (file.error() != QFileDevice::NoError)
        throw UpdateError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace zorodi
