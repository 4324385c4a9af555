/*
 * Runs one IMAP session that reads mail without changing it: connect, get TLS in place, log in,
 * then list folders, examine one, search its UIDs and fetch headers or message starts. open() has
 * to succeed before the other calls, and a search or fetch works on the folder last examined.
 * Commands other than LOGOUT go through run(), which sends a tagged line, hands untagged responses
 * to the caller's callback and stops at the tagged end. Results come back as optionals or bools,
 * while failure_ and reason_ hold the cause of the latest failure. capabilities_ steers the choice
 * of STARTTLS, login method and LIST form, so it is refreshed whenever the session changes state.
 */
#include "imap_zorodi/imap_client.h"

#include "imap_zorodi/imap_connection.h"
#include "imap_zorodi/imap_log.h"
#include "imap_zorodi/imap_response.h"
#include "smtp_zorodi/printable_text.h"

#include <QSslConfiguration>

#include <algorithm>
#include <functional>
#include <limits>

namespace imap_zorodi {

namespace {

// Counted in QString units before the dots are added, so a shortened text can reach 303.
constexpr qsizetype MAX_SERVER_WORDS = 300;

// The upper clamp keeps the product within int: 2147483 seconds gives 2147483000 ms. Zero or a
// negative setting becomes one second, so there is no way to ask for an endless wait here.
int timeout_ms(int seconds) {
    return std::clamp(seconds, 1, std::numeric_limits<int>::max() / 1000) * 1000;
}

QSslConfiguration tls_configuration() {
    // The process default carries the operating system's trust store.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // With VerifyPeer the handshake fails when the server's certificate does not check out, which
    // open() then reports as a TLS refusal or a failed connection.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

// A server's words, one line and of a size a log line can hold.
QString server_words(const QByteArray& status, const QByteArray& code, const QByteArray& text) {
    // Builds the parts in the order the server sent them: status NO, code ALERT and text "try
    // later" become "NO [ALERT] try later". Empty parts leave no brackets or doubled space behind.
    QString words = QString::fromUtf8(status);
    if (!code.isEmpty())
        words += QStringLiteral(" [") + QString::fromUtf8(code) + u']';
    if (!text.isEmpty())
        words += u' ' + QString::fromUtf8(text);
    // Line breaks go before the length is measured, so the cut applies to the text that is really
    // shown.
    words = smtp_zorodi::without_line_splitters(words).trimmed();
    if (words.size() > MAX_SERVER_WORDS)
        words = words.left(MAX_SERVER_WORDS) + QStringLiteral("...");
    return words;
}

QString server_words(const ParsedResponse& r) {
    return server_words(r.status, r.code, r.text);
}

// Leaves *value untouched on failure, so callers keep the default they started with. "4294967295"
// is accepted; "4294967296", "-1" and an empty text are refused.
bool parse_uint32(const QByteArray& text, quint32* value) {
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok);
    if (!ok || v > std::numeric_limits<quint32>::max())
        return false;
    *value = static_cast<quint32>(v);
    return true;
}

// True for an empty text as well, so an empty password is sent as a quoted string. A name with an
// accented letter fails, since its UTF-8 bytes are 0x80 or above.
bool is_printable_ascii(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f;
    });
}

} // namespace

// One command in flight: what to do with each untagged response, and the tagged end.
struct ImapClient::Command {
    std::function<bool(const ParsedResponse&)> on_untagged; // false: the response is not acceptable
    // Left unset for commands that expect no continuation; run() then treats one as a server
    // error. Returning nullopt has the same effect.
    std::function<std::optional<QByteArray>(const ParsedResponse&)> on_continuation; // the line to send
    // Filled only when the tagged response arrives. After a false from run() it describes the
    // refusal only if failure_ is still None.
    ParsedResponse done;
    QByteArray name; // for the reason text
};

// Attribute names are compared without regard to case, so "\sent" from a server matches "\Sent".
// The backslash is part of the name and has to be passed in.
bool MailboxFolder::has_attribute(const char* attribute) const {
    return std::any_of(attributes.begin(), attributes.end(), [&](const QByteArray& a) {
        return a.compare(QByteArray(attribute), Qt::CaseInsensitive) == 0;
    });
}

QString imap_failure_name(ImapFailure failure) {
    switch (failure) {
    case ImapFailure::None:
        return QStringLiteral("none");
    case ImapFailure::CouldNotConnect:
        return QStringLiteral("could not connect");
    case ImapFailure::TlsRefused:
        return QStringLiteral("TLS refused");
    case ImapFailure::LoginRefused:
        return QStringLiteral("login refused");
    case ImapFailure::ServerError:
        return QStringLiteral("server error");
    case ImapFailure::TimedOut:
        return QStringLiteral("time-out");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new failure kind is not named.
    return QStringLiteral("server error");
}

// Joins neighbouring UIDs into ranges to keep the command short: 3, 4, 5, 9 becomes "3:5,9". It
// only looks at the next element, so the list should be ascending; 5, 4 would come out as "5,4".
// An empty list gives an empty text, which is not a valid set, and fetch() never asks for one.
QByteArray uid_set(const QList<quint32>& uids) {
    QByteArray out;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        // j stops at the last UID of the run that starts at i; when j equals i the UID stands
        // alone and gets no colon.
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uids[i]);
        if (j > i)
            out += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return out;
}

ImapClient::ImapClient(ImapAccount account, ImapOptions options)
    : account_(std::move(account)), options_(options),
      connection_(std::make_unique<ImapConnection>(tls_configuration(), timeout_ms(options.timeout_seconds))) {}

// Says good-bye if the connection is still open, so destroying the client can block while it waits
// for the server's answer.
ImapClient::~ImapClient() {
    logout();
}

// Returns false in all cases, so that callers can record the failure and leave in one statement.
// The last call wins: a caller that wants to keep a more exact reason must first check that
// failure_ is None.
bool ImapClient::fail(ImapFailure kind, const QString& reason) {
    failure_ = kind;
    reason_ = reason;
    qCDebug(lcImap).noquote() << "session with" << account_.host << "failed:" << imap_failure_name(kind) << '-'
                              << reason;
    return false;
}

// A failure of the line itself, after the connection was made.
bool ImapClient::fail_connection(const char* during) {
    const QString what = QString::fromLatin1(during) + QStringLiteral(": ") + connection_->error();
    switch (connection_->failure()) {
    case ImapConnection::Failure::TimedOut:
        return fail(ImapFailure::TimedOut,
                    QStringLiteral("The IMAP server %1:%2 stopped answering").arg(account_.host).arg(account_.port) +
                        smtp_zorodi::REASON_SEPARATOR + what);
    case ImapConnection::Failure::Tls:
        return fail(ImapFailure::TlsRefused, QStringLiteral("Server refused STARTTLS") +
                                                 smtp_zorodi::REASON_SEPARATOR + connection_->error());
    default:
        return fail(ImapFailure::ServerError,
                    QStringLiteral("IMAP server error") + smtp_zorodi::REASON_SEPARATOR + what);
    }
}

// Returns true only for a tagged OK. On false, failure_ tells two cases apart: still None means
// the server answered NO or BAD and cmd.done holds its words, which the caller must turn into a
// failure of its own; anything else has already been recorded here and should not be overwritten.
bool ImapClient::run(const QByteArray& command, Command& cmd) {
    // Each command's outcome is its own; a refused EXAMINE of one folder does not spoil the next command.
    failure_ = ImapFailure::None;
    reason_.clear();
    const QByteArray tag = 'z' + QByteArray::number(next_tag_++);
    // Only the verb is kept for reasons and logs, so the arguments of LOGIN or AUTHENTICATE, which
    // carry the password, do not get into them.
    cmd.name = command.left(command.indexOf(' ') < 0 ? command.size() : command.indexOf(' '));
    // UID commands need their second word to be told apart. The search starts at 4, just past "UID
    // ", so "UID FETCH 3:5 (UID)" is named "UID FETCH".
    if (cmd.name == "UID")
        cmd.name = command.left(command.indexOf(' ', 4) < 0 ? command.size() : command.indexOf(' ', 4));
    if (!connection_->send_line(tag + ' ' + command))
        return fail_connection(cmd.name.constData());
    // Counts a command once, however many continuation lines it takes.
    ++round_trips_;
    for (;;) {
        RawResponse raw;
        if (!connection_->read_response(raw))
            return fail_connection(cmd.name.constData());
        // After an unreadable response there is no telling where the command stands, so the
        // command ends here instead of skipping ahead. At most 80 bytes of the first piece are
        // quoted in the reason.
        const std::optional<ParsedResponse> parsed = parse_response(raw);
        if (!parsed) {
            return fail(ImapFailure::ServerError,
                        QStringLiteral("IMAP server error") + smtp_zorodi::REASON_SEPARATOR +
                            QString::fromLatin1(cmd.name) +
                            QStringLiteral(": the server sent a response that cannot be read: '%1'")
                                .arg(smtp_zorodi::without_line_splitters(
                                    QString::fromUtf8(raw.pieces.value(0).left(80)))));
        }
        switch (parsed->kind) {
        case ParsedResponse::Kind::Tagged:
            // Commands are not pipelined, so the only tag that can rightly arrive is the one just
            // sent. A different one means that client and server are out of step.
            if (parsed->tag != tag)
                return fail(ImapFailure::ServerError, QStringLiteral("IMAP server error") +
                                                          smtp_zorodi::REASON_SEPARATOR +
                                                          QStringLiteral("the server answered a command never sent"));
            cmd.done = *parsed;
            if (parsed->status == "OK")
                return true;
            return false; // the caller classifies the refusal
        case ParsedResponse::Kind::Continuation: {
            // The callback supplies the next line, such as a login token or a literal. Without one
            // the server would wait for data that this command does not have, so the command fails
            // at once.
            std::optional<QByteArray> line =
                cmd.on_continuation ? cmd.on_continuation(*parsed) : std::optional<QByteArray>();
            if (!line)
                return fail(ImapFailure::ServerError, QStringLiteral("IMAP server error") +
                                                          smtp_zorodi::REASON_SEPARATOR +
                                                          QStringLiteral("unexpected continuation during ") +
                                                          QString::fromLatin1(cmd.name));
            if (!connection_->send_line(*line))
                return fail_connection(cmd.name.constData());
            break;
        }
        case ParsedResponse::Kind::Untagged:
            if (parsed->status == "BYE") {
                // Clearing this together with the recorded failure makes logout() skip the LOGOUT
                // command and just close.
                logged_in_ = false;
                return fail(ImapFailure::ServerError, QStringLiteral("The IMAP server closed the session") +
                                                          smtp_zorodi::REASON_SEPARATOR + server_words(*parsed));
            }
            // Capabilities may arrive as an untagged response or as a response code, and during a
            // command that did not ask for them; both forms are taken up here, before the
            // command's own callback sees the response.
            if (parsed->status.isEmpty() && parsed->values.size() >= 1 && parsed->values[0].is_atom("CAPABILITY"))
                read_capabilities(*parsed);
            if (parsed->code.startsWith("CAPABILITY "))
                read_capabilities(*parsed);
            if (cmd.on_untagged && !cmd.on_untagged(*parsed))
                return false;
            break;
        }
    }
}

// Replaces the old list instead of adding to it, since a server may offer different things before
// and after TLS or login. Words are stored in upper case, so lookups must use upper case too.
bool ImapClient::read_capabilities(const ParsedResponse& r) {
    capabilities_.clear();
    if (!r.code.isEmpty()) {
        const QList<QByteArray> words = r.code.split(' ');
        // Word 0 is CAPABILITY itself. Doubled spaces in the code produce empty words, which are
        // dropped.
        for (qsizetype i = 1; i < words.size(); ++i)
            if (!words[i].isEmpty())
                capabilities_ << words[i].toUpper();
        return true;
    }
    for (qsizetype i = 1; i < r.values.size(); ++i)
        capabilities_ << r.values[i].text.toUpper();
    return true;
}

// The order matters: greeting, STARTTLS where needed, the encryption check, fresh capabilities,
// then the login. On false, failure_ and reason_ are set and the connection may still be open;
// logout() or the destructor closes it.
bool ImapClient::open() {
    // An explicit option wins; otherwise port 993 means TLS from the first byte and any other
    // port, such as 143, means STARTTLS.
    const bool implicit = options_.implicit_tls.value_or(account_.port == 993);
    const QString host = account_.host.trimmed();
    const QString where = QStringLiteral("%1:%2").arg(host).arg(account_.port);
    auto could_not_connect = [&](const QString& error) {
        return fail(connection_->failure() == ImapConnection::Failure::TimedOut ? ImapFailure::TimedOut
                    : connection_->failure() == ImapConnection::Failure::Tls   ? ImapFailure::TlsRefused
                                                                               : ImapFailure::CouldNotConnect,
                    QStringLiteral("Could not connect to ") + where + smtp_zorodi::REASON_SEPARATOR + error);
    };
    if (host.isEmpty() || account_.port == 0)
        return fail(ImapFailure::CouldNotConnect, QStringLiteral("Could not connect to ") + where +
                                                      smtp_zorodi::REASON_SEPARATOR +
                                                      QStringLiteral("no IMAP host or port"));
    if (!(implicit ? connection_->connect_encrypted(host, account_.port)
                   : connection_->connect_plain(host, account_.port)))
        return could_not_connect(connection_->error());

    RawResponse raw;
    if (!connection_->read_response(raw))
        return could_not_connect(connection_->error());
    const std::optional<ParsedResponse> greeting = parse_response(raw);
    // Only an untagged OK or PREAUTH opens a session. A BYE is a server turning the client away,
    // and anything else suggests that another protocol is listening on the port.
    if (!greeting || greeting->kind != ParsedResponse::Kind::Untagged || greeting->status == "BYE" ||
        (greeting->status != "OK" && greeting->status != "PREAUTH"))
        return fail(ImapFailure::CouldNotConnect,
                    QStringLiteral("Could not connect to ") + where + smtp_zorodi::REASON_SEPARATOR +
                        QStringLiteral("not an IMAP greeting: ") +
                        (greeting ? server_words(*greeting)
                                  : smtp_zorodi::without_line_splitters(QString::fromUtf8(raw.pieces.value(0).left(80)))));
    // Logged in before any encryption: nothing can make that session safe.
    if (greeting->status == "PREAUTH" && !implicit)
        return fail(ImapFailure::TlsRefused, QStringLiteral("Server refused STARTTLS") +
                                                 smtp_zorodi::REASON_SEPARATOR +
                                                 QStringLiteral("the server logged in before TLS was set up"));
    if (greeting->code.startsWith("CAPABILITY "))
        read_capabilities(*greeting);

    auto ask_capabilities = [&]() {
        Command cmd;
        if (run("CAPABILITY", cmd))
            return true;
        // run() leaves None when the server refused the command; a broken connection already has
        // its own reason, which must not be replaced.
        if (failure_ == ImapFailure::None)
            fail(ImapFailure::ServerError, QStringLiteral("IMAP server error") + smtp_zorodi::REASON_SEPARATOR +
                                               QStringLiteral("CAPABILITY: ") + server_words(cmd.done));
        return false;
    };

    if (!implicit) {
        if (capabilities_.isEmpty() && !ask_capabilities())
            return false;
        // There is no fallback to plain text: without STARTTLS the session ends before the name
        // and password are sent. A server that answers CAPABILITY with no list ends up here as
        // well.
        if (!capabilities_.contains("STARTTLS"))
            return fail(ImapFailure::TlsRefused, QStringLiteral("Server refused STARTTLS") +
                                                     smtp_zorodi::REASON_SEPARATOR +
                                                     QStringLiteral("STARTTLS not offered by the server"));
        Command cmd;
        if (!run("STARTTLS", cmd)) {
            if (failure_ == ImapFailure::None)
                fail(ImapFailure::TlsRefused,
                     QStringLiteral("Server refused STARTTLS") + smtp_zorodi::REASON_SEPARATOR + server_words(cmd.done));
            return false;
        }
        if (!connection_->start_tls())
            return fail(connection_->failure() == ImapConnection::Failure::TimedOut ? ImapFailure::TimedOut
                                                                                     : ImapFailure::TlsRefused,
                        QStringLiteral("Server refused STARTTLS") + smtp_zorodi::REASON_SEPARATOR +
                            connection_->error());
        // What the server said before TLS may have been tampered with; ask again.
        capabilities_.clear();
    }
    // Both ways of connecting pass this point before log_in(), so the credentials are sent only
    // over a connection that reports itself as encrypted.
    if (!connection_->is_encrypted())
        return fail(ImapFailure::TlsRefused, QStringLiteral("Server refused STARTTLS") +
                                                 smtp_zorodi::REASON_SEPARATOR +
                                                 QStringLiteral("the connection is not encrypted"));
    // The server has already accepted the client, for instance by its address, so the account's
    // name and password are not sent.
    if (greeting->status == "PREAUTH") {
        logged_in_ = true;
        return capabilities_.isEmpty() ? ask_capabilities() : true;
    }
    if (capabilities_.isEmpty() && !ask_capabilities())
        return false;
    if (!log_in())
        return false;
    logged_in_ = true;
    return true;
}

bool ImapClient::log_in() {
    const QByteArray user = account_.username.toUtf8();
    const QByteArray password = account_.password.toUtf8();
    auto rejected = [&](const ParsedResponse& r) {
        return fail(ImapFailure::LoginRefused,
                    QStringLiteral("Login rejected by the mail server. Double-check the username/password -- "
                                   "some providers (Gmail, Microsoft 365, Zoho) require a separate 'app "
                                   "password' instead of your normal account password. Server said: ") +
                        server_words(r));
    };
    // Common end of the login methods. ok is what run() returned, and cmd.done must still hold
    // that same command's tagged response.
    auto finish = [&](Command& cmd, bool ok) {
        if (ok) {
            // The capabilities read before login may no longer hold. A list in the tagged OK is
            // used directly; without one the old list is dropped and a new one is asked for.
            if (cmd.done.code.startsWith("CAPABILITY "))
                read_capabilities(cmd.done);
            else
                capabilities_.clear();
            if (capabilities_.isEmpty()) {
                Command caps;
                // A server that merely refuses CAPABILITY does not undo the login; the list stays
                // empty and list_folders() then uses the plain LIST. Only a recorded failure, such
                // as a lost connection, counts.
                if (!run("CAPABILITY", caps) && failure_ != ImapFailure::None)
                    return false;
            }
            return true;
        }
        if (failure_ != ImapFailure::None)
            return false;
        return rejected(cmd.done);
    };

    if (capabilities_.contains("AUTH=PLAIN")) {
        // SASL PLAIN is an empty authorization identity, the user and the password, separated by
        // zero bytes. User "a" with password "b" gives the bytes 00 61 00 62, sent as "AGEAYg==".
        const QByteArray token = QByteArray(QByteArray(1, '\0') + user + '\0' + password).toBase64();
        Command cmd;
        bool sent = false;
        cmd.on_continuation = [&](const ParsedResponse&) -> std::optional<QByteArray> {
            if (sent)
                return QByteArray("*"); // a second challenge: cancel rather than guess
            sent = true;
            return token;
        };
        // With SASL-IR the token travels on the command line and saves a round trip. It is marked
        // as sent, so a challenge that still comes is cancelled with "*" instead of getting the
        // token twice.
        if (capabilities_.contains("SASL-IR")) {
            sent = true;
            return finish(cmd, run("AUTHENTICATE PLAIN " + token, cmd));
        }
        return finish(cmd, run("AUTHENTICATE PLAIN", cmd));
    }
    if (capabilities_.contains("LOGINDISABLED"))
        return fail(ImapFailure::LoginRefused, QStringLiteral("Login failed") + smtp_zorodi::REASON_SEPARATOR +
                                                   QStringLiteral("the server offers no password login"));

    // LOGIN takes strings: a name or password that a quoted string cannot carry goes as a literal.
    QList<QByteArray> literals;
    // Returns what goes on the command line and, for a literal, queues the bytes in literals. The
    // user has to be converted before the password, because the callbacks below send the queue in
    // order. The announced size counts UTF-8 bytes, not characters: "jö" is announced as {3}.
    auto argument = [&](const QByteArray& value) -> QByteArray {
        if (is_printable_ascii(value))
            return *quoted_argument(value);
        literals << value;
        return '{' + QByteArray::number(value.size()) + '}';
    };
    const QByteArray user_arg = argument(user);
    const QByteArray password_arg = argument(password);
    Command cmd;
    QByteArray line = "LOGIN " + user_arg;
    QByteArray after_user = ' ' + password_arg;
    // A quoted string starts with a double quote, so a leading brace means a literal. The line
    // must then end right after the size and wait for the server's go-ahead. For user "jö" and
    // password "pw" the client sends LOGIN {3}, and after the continuation the three bytes
    // followed by a space and "pw" in quotes.
    if (user_arg.startsWith('{')) {
        // The rest of the command follows the user's literal.
        cmd.on_continuation = [&, step = 0](const ParsedResponse&) mutable -> std::optional<QByteArray> {
            if (step >= literals.size())
                return std::nullopt;
            QByteArray next = literals[step];
            // If the password is a literal too, this line ends in its size, and the server's next
            // continuation fetches it as step 1.
            if (step == 0)
                next += after_user;
            ++step;
            return next;
        };
        return finish(cmd, run(line, cmd));
    }
    // The user was quoted here, so the password is the only entry in literals. A second
    // continuation gets nullopt and fails the command.
    if (password_arg.startsWith('{')) {
        cmd.on_continuation = [&, step = 0](const ParsedResponse&) mutable -> std::optional<QByteArray> {
            if (step++ > 0)
                return std::nullopt;
            return literals[0];
        };
    }
    return finish(cmd, run(line + after_user, cmd));
}

std::optional<QList<MailboxFolder>> ImapClient::list_folders() {
    QList<MailboxFolder> folders;
    Command cmd;
    bool too_many = false;
    cmd.on_untagged = [&](const ParsedResponse& r) {
        // A LIST response holds the word LIST, the attributes, the hierarchy delimiter and the
        // name, in that order. Other untagged responses may arrive in between and are passed over.
        if (r.values.size() < 4 || !r.values[0].is_atom("LIST") || !r.values[1].is_list())
            return true;
        if (folders.size() >= MAX_FOLDERS) {
            // Still accepted, so that run() reads on to the tagged end; stopping early would leave
            // the remaining lines to be taken for the next command's answer.
            too_many = true;
            return true;
        }
        MailboxFolder folder;
        for (const ImapValue& a : r.values[1].items)
            folder.attributes << a.text;
        // Keep this name as the server sent it, because examine() sends it back; display_name is
        // for people and may differ.
        folder.name = r.values[3].string();
        folder.display_name = display_mailbox_name(folder.name);
        // A SPECIAL-USE answer may add its attributes in an extended-data list after the name.
        for (qsizetype i = 4; i < r.values.size(); ++i)
            if (r.values[i].is_list())
                for (const ImapValue& a : r.values[i].items)
                    if (a.kind == ImapValue::Kind::Atom && a.text.startsWith('\\'))
                        folder.attributes << a.text;
        folders << folder;
        return true;
    };
    // The RETURN option is LIST-EXTENDED syntax, so it is used only when both capabilities are
    // present. Elsewhere the attributes are whatever a plain LIST reports.
    const bool special_use = capabilities_.contains("SPECIAL-USE") && capabilities_.contains("LIST-EXTENDED");
    const QByteArray command = special_use ? QByteArray("LIST \"\" \"*\" RETURN (SPECIAL-USE)")
                                           : QByteArray("LIST \"\" \"*\"");
    if (!run(command, cmd)) {
        if (failure_ == ImapFailure::None)
            fail(ImapFailure::ServerError, QStringLiteral("IMAP server error") + smtp_zorodi::REASON_SEPARATOR +
                                               QStringLiteral("LIST: ") + server_words(cmd.done));
        return std::nullopt;
    }
    if (too_many)
        qCDebug(lcImap) << "the server listed more than" << MAX_FOLDERS << "folders; the rest are ignored";
    return folders;
}

// EXAMINE opens the folder read-only and makes it the one that later searches and fetches refer
// to. Numbers that the server does not report, or that do not fit 32 bits, keep the initial values
// of FolderState.
std::optional<FolderState> ImapClient::examine(const QByteArray& folder) {
    const std::optional<QByteArray> name = quoted_argument(folder);
    if (!name) {
        fail(ImapFailure::ServerError, QStringLiteral("IMAP server error") + smtp_zorodi::REASON_SEPARATOR +
                                           QStringLiteral("a folder name that cannot be sent back"));
        return std::nullopt;
    }
    FolderState state;
    Command cmd;
    cmd.on_untagged = [&](const ParsedResponse& r) {
        // The count comes before the word, as in "* 12 EXISTS", so the number is value 0.
        if (r.values.size() >= 2 && r.values[1].is_atom("EXISTS"))
            parse_uint32(r.values[0].text, &state.exists);
        // 12 is the length of "UIDVALIDITY " with its space, as 8 is for "UIDNEXT " below;
        // changing a prefix means changing its number. UIDs remembered from an earlier session
        // stay meaningful only while UIDVALIDITY is the same.
        if (r.code.startsWith("UIDVALIDITY "))
            parse_uint32(r.code.mid(12).trimmed(), &state.uid_validity);
        if (r.code.startsWith("UIDNEXT "))
            parse_uint32(r.code.mid(8).trimmed(), &state.uid_next);
        return true;
    };
    if (!run("EXAMINE " + *name, cmd)) {
        if (failure_ == ImapFailure::None)
            fail(ImapFailure::ServerError, QStringLiteral("IMAP server error") + smtp_zorodi::REASON_SEPARATOR +
                                               QStringLiteral("EXAMINE %1: ").arg(display_mailbox_name(folder)) +
                                               server_words(cmd.done));
        return std::nullopt;
    }
    return state;
}

// Returns the UIDs from first_uid upward, ascending and without duplicates; an empty list means
// that nothing new was found, while nullopt means failure. A first_uid of 0 is asked for as 1,
// since UIDs start there.
std::optional<QList<quint32>> ImapClient::search_uids_from(quint32 first_uid) {
    QList<quint32> uids;
    Command cmd;
    cmd.on_untagged = [&](const ParsedResponse& r) {
        if (r.values.isEmpty() || !r.values[0].is_atom("SEARCH"))
            return true;
        for (qsizetype i = 1; i < r.values.size(); ++i) {
            quint32 uid = 0;
            // "n:*" names the last message even when its UID is below n.
            if (parse_uint32(r.values[i].text, &uid) && uid >= first_uid)
                uids << uid;
        }
        return true;
    };
    if (!run("UID SEARCH UID " + QByteArray::number(qMax<quint32>(first_uid, 1)) + ":*", cmd)) {
        if (failure_ == ImapFailure::None)
            fail(ImapFailure::ServerError, QStringLiteral("IMAP server error") + smtp_zorodi::REASON_SEPARATOR +
                                               QStringLiteral("UID SEARCH: ") + server_words(cmd.done));
        return std::nullopt;
    }
    // Servers may answer in any order and spread the result over several SEARCH responses, so
    // sorting has to come before unique(), which removes only neighbouring duplicates.
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

// uids must be ascending, for the binary search and the ranges in uid_set(), and batch must be
// above zero or the loop would not advance. Messages that the server leaves out are simply absent
// and the rest keep its order, so match results by uid and not by position. If one batch fails,
// the earlier ones are discarded with it.
std::optional<QList<FetchedMessage>> ImapClient::fetch(const QList<quint32>& uids, int batch,
                                                       const QByteArray& items, const QByteArray& content_prefix) {
    QList<FetchedMessage> out;
    for (qsizetype start = 0; start < uids.size(); start += batch) {
        // mid() shortens the last part by itself: 5 UIDs in batches of 2 give parts of 2, 2 and 1.
        const QList<quint32> part = uids.mid(start, batch);
        QList<FetchedMessage> got;
        Command cmd;
        cmd.on_untagged = [&](const ParsedResponse& r) {
            if (r.values.size() < 3 || !r.values[1].is_atom("FETCH") || !r.values[2].is_list())
                return true;
            FetchedMessage message;
            const QList<ImapValue>& kv = r.values[2].items;
            // The list alternates between item name and value, in an order the server chooses. A
            // name left without a value at the end is ignored.
            for (qsizetype i = 0; i + 1 < kv.size(); i += 2) {
                const QByteArray key = kv[i].text.toUpper();
                if (key == "UID")
                    parse_uint32(kv[i + 1].text, &message.uid);
                else if (key == "RFC822.SIZE")
                    message.size = kv[i + 1].text.toLongLong();
                else if (key.startsWith(content_prefix))
                    message.content = kv[i + 1].string();
            }
            // Only what was asked for: a server cannot grow the result with messages nobody named.
            if (message.uid != 0 && std::binary_search(part.begin(), part.end(), message.uid) &&
                got.size() < part.size())
                got << message;
            return true;
        };
        if (!run("UID FETCH " + uid_set(part) + ' ' + items, cmd)) {
            if (failure_ == ImapFailure::None)
                fail(ImapFailure::ServerError, QStringLiteral("IMAP server error") + smtp_zorodi::REASON_SEPARATOR +
                                                   QStringLiteral("UID FETCH: ") + server_words(cmd.done));
            return std::nullopt;
        }
        out << got;
    }
    return out;
}

// Fetches only the named header lines and the full message size. PEEK keeps the server from
// marking the messages as read.
std::optional<QList<FetchedMessage>> ImapClient::fetch_header_fields(const QList<quint32>& uids,
                                                                     const QList<QByteArray>& fields) {
    QList<quint32> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    QByteArray names;
    for (const QByteArray& field : fields) {
        // The names go into the command unquoted, so one with a space, bracket or line break could
        // change the command. Such names are left out without an error.
        if (field.isEmpty() || !std::all_of(field.begin(), field.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            }))
            continue;
        names += (names.isEmpty() ? "" : " ") + field.toUpper();
    }
    return fetch(sorted, FETCH_BATCH, "(UID RFC822.SIZE BODY.PEEK[HEADER.FIELDS (" + names + ")])",
                 "BODY[HEADER.FIELDS");
}

std::optional<QList<FetchedMessage>> ImapClient::fetch_starts(const QList<quint32>& uids, qint64 max_bytes) {
    QList<quint32> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    // The upper limit is the largest literal that the connection takes, so the requested part does
    // not exceed it. Zero or a negative value asks for one byte.
    const qint64 bytes = std::clamp<qint64>(max_bytes, 1, ImapConnection::MAX_LITERAL);
    return fetch(sorted, BODY_BATCH, "(UID BODY.PEEK[]<0." + QByteArray::number(bytes) + ">)", "BODY[]");
}

// Does nothing without an open connection. After a failure before login the goodbye is skipped and
// the connection is closed at once, so a server that has stopped answering is not waited for
// again.
void ImapClient::logout() {
    if (!connection_->is_open())
        return;
    if (logged_in_ || failure_ == ImapFailure::None) {
        Command cmd;
        cmd.on_untagged = [](const ParsedResponse&) { return true; };
        const ImapFailure failure = failure_;
        const QString reason = reason_;
        // Sends and reads directly instead of through run(), which would clear failure_ and
        // reason_ and would report the BYE that normally answers LOGOUT as a server error.
        const QByteArray tag = 'z' + QByteArray::number(next_tag_++);
        // A good-bye that fails changes nothing of the session's outcome.
        if (connection_->send_line(tag + " LOGOUT")) {
            RawResponse raw;
            // A server normally sends an untagged BYE and then the tagged OK. The limit of four
            // responses keeps a talkative server from holding up the close.
            for (int i = 0; i < 4 && connection_->read_response(raw); ++i) {
                const auto parsed = parse_response(raw);
                if (parsed && parsed->kind == ParsedResponse::Kind::Tagged)
                    break;
            }
            ++round_trips_;
        }
        failure_ = failure;
        reason_ = reason;
    }
    logged_in_ = false;
    connection_->close();
}

} // namespace imap_zorodi
