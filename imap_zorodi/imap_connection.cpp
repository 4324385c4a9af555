/*
 * Moves command lines out and whole responses in over one blocking socket, with received bytes
 * passing through a single buffer. The private fill step appends what the socket has, and the
 * response reader cuts lines and literals off the front, leaving any surplus for the next call.
 * STARTTLS looks at that same buffer, because leftovers there arrived before encryption. Each
 * failed operation records its kind and message before it returns false, so the caller can ask for
 * both afterwards.
 */
#include "imap_zorodi/imap_connection.h"

namespace imap_zorodi {

namespace tls_socket = smtp_zorodi::tls_socket;

namespace {

// What Qt may buffer under us; reads take from it in pieces.
constexpr qint64 SOCKET_BUFFER = 256 * 1024;

} // namespace

ImapConnection::ImapConnection(const QSslConfiguration& tls, int timeout_ms) : timeout_ms_(timeout_ms) {
    socket_.setSslConfiguration(tls);
    // Without a limit Qt would keep taking in whatever the server sends, even while nobody reads,
    // and the size checks in read_response would come too late to bound memory.
    socket_.setReadBufferSize(SOCKET_BUFFER);
}

ImapConnection::~ImapConnection() {
    socket_.abort();
}

bool ImapConnection::is_open() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

// Returns false so that callers can record and leave in one statement. A later success does not
// clear the stored failure, so it means something only after an operation returned false.
bool ImapConnection::fail(Failure kind, const QString& message) {
    failure_ = kind;
    error_ = message;
    return false;
}

bool ImapConnection::fail(const tls_socket::Failure& failure) {
    using Kind = tls_socket::Failure::Kind;
    // Any kind not named here counts as a network failure.
    const Failure kind = failure.kind == Kind::Tls        ? Failure::Tls
                         : failure.kind == Kind::Protocol ? Failure::Protocol
                         : failure.kind == Kind::TimedOut ? Failure::TimedOut
                                                          : Failure::Network;
    return fail(kind, failure.message);
}

bool ImapConnection::fail_from_socket(const QString& waiting_for) {
    return fail(tls_socket::from_socket(socket_, timeout_ms_, waiting_for));
}

bool ImapConnection::connect_plain(const QString& host, quint16 port) {
    // An empty result means connected; a filled one carries the failure to translate.
    const auto failure = tls_socket::connect_plain(socket_, host, port, timeout_ms_);
    return failure ? fail(*failure) : true;
}

bool ImapConnection::connect_encrypted(const QString& host, quint16 port) {
    const auto failure = tls_socket::connect_encrypted(socket_, host, port, timeout_ms_);
    return failure ? fail(*failure) : true;
}

bool ImapConnection::start_tls() {
    const auto failure = tls_socket::start_tls(socket_, !buffer_.isEmpty(), timeout_ms_);
    return failure ? fail(*failure) : true;
}

// Reads until the buffer holds `wanted` bytes or a line break beyond them, whichever the caller looks for.
bool ImapConnection::fill(qsizetype wanted, const QString& waiting_for) {
    if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(timeout_ms_))
        return fail_from_socket(waiting_for);
    // Takes what has already arrived, up to the wanted size, so one call may deliver less than
    // asked and callers loop until they have enough. The time-out therefore limits each wait, not
    // the whole response.
    const QByteArray got = socket_.read(qMax<qint64>(1, qMin<qint64>(wanted, SOCKET_BUFFER)));
    bytes_read_ += got.size();
    buffer_ += got;
    return true;
}

bool ImapConnection::read_response(RawResponse& response) {
    response = RawResponse{};
    qsizetype total = 0;
    const QString waiting = QStringLiteral("the server's response");
    for (;;) {
        // One line piece.
        qsizetype newline;
        qsizetype searched = 0;
        while ((newline = buffer_.indexOf('\n', searched)) < 0) {
            // The next search starts where this one ended, so a long line arriving in small parts
            // is not scanned from its beginning each time.
            searched = buffer_.size();
            if (buffer_.size() > MAX_LINE || total + buffer_.size() > MAX_RESPONSE)
                return fail(Failure::Protocol,
                            QStringLiteral("the server sent a response line longer than %1 bytes").arg(MAX_LINE));
            // The buffer holds at most MAX_LINE bytes here, so at least 2 are asked for: room for
            // the CR and LF of a line of exactly the maximum length.
            if (!fill(MAX_LINE + 2 - buffer_.size(), waiting))
                return false;
        }
        QByteArray piece = buffer_.left(newline);
        buffer_.remove(0, newline + 1);
        if (piece.endsWith('\r'))
            piece.chop(1);
        // Checked again because those two spare bytes let a line ending in a bare LF reach
        // MAX_LINE + 1.
        if (piece.size() > MAX_LINE)
            return fail(Failure::Protocol,
                        QStringLiteral("the server sent a response line longer than %1 bytes").arg(MAX_LINE));
        total += piece.size();
        // A line ending in "{5}" is followed by 5 raw bytes and then by more of the same response.
        // Each literal thus sits between two pieces, and a complete response has one piece more
        // than it has literals.
        const std::optional<qint64> literal = announced_literal(piece);
        response.pieces.append(std::move(piece));
        if (!literal)
            return true;

        // Refused before a byte of it is read: the size alone says it is not something we asked for.
        if (*literal > MAX_LITERAL || total + *literal > MAX_RESPONSE)
            return fail(Failure::Protocol,
                        QStringLiteral("the server announced %1 bytes of data, more than %2 bytes are read")
                            .arg(*literal)
                            .arg(*literal > MAX_LITERAL ? MAX_LITERAL : MAX_RESPONSE));
        // Part of the literal may already have come in with the line, so only the remainder is
        // requested. Literal bytes are counted, never searched for line breaks.
        while (buffer_.size() < *literal) {
            if (!fill(*literal - buffer_.size(), waiting))
                return false;
        }
        response.literals.append(buffer_.left(*literal));
        buffer_.remove(0, *literal);
        total += *literal;
    }
}

bool ImapConnection::send_line(const QByteArray& line) {
    if (!is_open())
        return fail(Failure::Network, QStringLiteral("connection closed by the server"));
    const QByteArray bytes = line + "\r\n";
    if (socket_.write(bytes) != bytes.size())
        return fail_from_socket(QStringLiteral("the server to take the command"));
    // A write only queues the bytes. Under TLS they pass through two queues, plain and encrypted,
    // and both must drain before the command has left.
    while (socket_.bytesToWrite() > 0 || socket_.encryptedBytesToWrite() > 0) {
        if (!socket_.waitForBytesWritten(timeout_ms_))
            return fail_from_socket(QStringLiteral("the server to take the command"));
    }
    return true;
}

void ImapConnection::close() {
    if (socket_.state() == QAbstractSocket::UnconnectedState)
        return;
    socket_.disconnectFromHost();
    // The polite shutdown gets 2 seconds at most, even with a longer time-out; after that the
    // connection is dropped.
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.waitForDisconnected(qMin(timeout_ms_, 2000));
    socket_.abort();
}

} // namespace imap_zorodi
