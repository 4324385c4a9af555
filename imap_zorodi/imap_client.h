#pragma once
// Public interface of the IMAP reading client: one read-only session with a mailbox, blocking the calling
// (worker) thread. It never changes a flag, moves or deletes a message: folders are opened with EXAMINE and
// bodies fetched with BODY.PEEK.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace imap_zorodi {

class ImapConnection;
struct ParsedResponse;

struct ImapAccount {
    QString host;
    quint16 port = 993;
    QString username;
    QString password;
};

struct ImapOptions {
    std::optional<bool> implicit_tls; // absent: implicit TLS exactly when the port is 993, else STARTTLS
    int timeout_seconds = 20;
};

// How a session failed, in the same classes as a send's account errors.
enum class ImapFailure { None, CouldNotConnect, TlsRefused, LoginRefused, ServerError, TimedOut };

struct MailboxFolder {
    QByteArray name;      // as the server spells it; sent back unchanged
    QString display_name; // modified UTF-7 decoded
    QList<QByteArray> attributes;
    bool has_attribute(const char* attribute) const; // case-insensitive, e.g. "\\Junk"
    bool selectable() const { return !has_attribute("\\Noselect") && !has_attribute("\\NonExistent"); }
};

struct FolderState {
    quint32 uid_validity = 0;
    quint32 uid_next = 0; // 0 when the server did not say
    quint32 exists = 0;
};

struct FetchedMessage {
    quint32 uid = 0;
    qint64 size = -1;   // RFC822.SIZE when asked for, else -1
    QByteArray content; // the header fields or the start of the message asked for
};

class ImapClient {
public:
    explicit ImapClient(ImapAccount account, ImapOptions options = {});
    ~ImapClient(); // logs out when still logged in
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // Connects, greets, encrypts (never a login in the clear), asks the capabilities and logs in with
    // AUTHENTICATE PLAIN where offered, else LOGIN.
    bool open();

    // Every folder with its attributes; SPECIAL-USE ones (\Junk, \Sent) where the server has them.
    std::optional<QList<MailboxFolder>> list_folders();
    // Opens a folder read-only.
    std::optional<FolderState> examine(const QByteArray& folder);
    // UIDs of the open folder from first_uid on, ascending.
    std::optional<QList<quint32>> search_uids_from(quint32 first_uid);
    // The named header fields (and the size) of each UID; UIDs that no longer exist are left out.
    std::optional<QList<FetchedMessage>> fetch_header_fields(const QList<quint32>& uids,
                                                             const QList<QByteArray>& fields);
    // At most max_bytes from the start of each message, headers included.
    std::optional<QList<FetchedMessage>> fetch_starts(const QList<quint32>& uids, qint64 max_bytes = 64 * 1024);
    void logout();

    ImapFailure failure() const { return failure_; }
    // The failure for a person, with the server's own words where it gave some.
    const QString& reason() const { return reason_; }
    const QList<QByteArray>& capabilities() const { return capabilities_; }
    // Commands sent and answered: the cost of a scan that latency multiplies.
    int round_trips() const { return round_trips_; }

    static constexpr int MAX_FOLDERS = 10000;
    static constexpr int FETCH_BATCH = 1000;
    static constexpr int BODY_BATCH = 16;

private:
    struct Command;
    bool run(const QByteArray& command, Command& cmd);
    bool fail(ImapFailure kind, const QString& reason);
    bool fail_connection(const char* during);
    bool read_capabilities(const ParsedResponse& response);
    bool log_in();
    std::optional<QList<FetchedMessage>> fetch(const QList<quint32>& uids, int batch, const QByteArray& items,
                                               const QByteArray& content_prefix);

    ImapAccount account_;
    ImapOptions options_;
    std::unique_ptr<ImapConnection> connection_;
    QList<QByteArray> capabilities_;
    int next_tag_ = 1;
    int round_trips_ = 0;
    bool logged_in_ = false;
    ImapFailure failure_ = ImapFailure::None;
    QString reason_;
};

// A short name of the class ("could not connect", "TLS refused", ...) for diagnostics and the self-test.
QString imap_failure_name(ImapFailure failure);

// "1:5,7,9:12" for ascending UIDs.
QByteArray uid_set(const QList<quint32>& ascending_uids);

} // namespace imap_zorodi
