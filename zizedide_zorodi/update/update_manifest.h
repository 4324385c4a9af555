#pragma once
// The stateless building blocks of the self-update: the manifest, version numbers, the trusted-address
// rule and checksums. Free of shared state; callable from any thread.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace zorodi {

// The version of this build.
inline constexpr const char* APP_VERSION = ZORODI_APP_VERSION;

// A download shorter than this (a decimal million) is not a real build of the application.
inline constexpr qint64 UPDATE_SIZE_FLOOR = 1000000;
// A download longer than this is refused while it arrives, when the manifest states no size of its own.
inline constexpr qint64 UPDATE_SIZE_CEILING = qint64(512) * 1024 * 1024;

// Every refusal of the update path; what() is the text shown to the person, in UTF-8.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The published manifest, as the update flow reads it; other members are ignored.
struct UpdateManifest {
    QString version;      // trimmed; empty when absent
    QString download_url; // as published
    QString sha256;       // trimmed, lower case; empty when absent or null
    QString notes;        // trimmed; empty when absent or null
    qint64 size = 0;      // the download's length in bytes; 0 when absent or not a positive whole number
};

// Reads a manifest reply body. Throws UpdateError when it is not UTF-8, not JSON, or not a JSON object.
// A member of another type than text reads as empty. When "platforms" holds an object under
// platform_key, its download_url, sha256 and size are read instead of the top-level ones, all three
// together, so that one file's address never meets another's checksum.
UpdateManifest parse_update_manifest(const QByteArray& body);
UpdateManifest parse_update_manifest(const QByteArray& body, const QString& platform_key);

// The numbers of a version string, each as decimal digits without leading zeros ("0" for none), so that
// a number of any size compares correctly: "1.2-beta3" gives 1, 23; "" gives 0.
QStringList _version_tuple(const QString& version);

// Whether remote_version's numbers are greater than local_version's: element by element from the left,
// the longer sequence winning when one begins the other.
bool is_newer_version(const QString& remote_version,
                      const QString& local_version = QString::fromLatin1(APP_VERSION));

// Whether url parses, uses "https" (any case) and names one of allowed_hosts (lower case) as its host,
// ignoring user information and port.
bool _is_allowed_update_url(const QString& url, const QSet<QString>& allowed_hosts);
// The same against the hosts of this build's service.
bool _is_allowed_update_url(const QString& url);

// Whether value, trimmed and in lower case, is exactly 64 hexadecimal digits. A null string is not.
bool _is_valid_sha256(const QString& value);

// The SHA-256 digest of a file as 64 lower-case hexadecimal digits, read in 1 MiB chunks. Throws
// UpdateError with the file system's description when the file cannot be read.
QString _sha256_of_file(const QString& path);

} // namespace zorodi
