/*
 * Carries one SMTP conversation as blocking steps: connect, start_tls where wanted, commands and
 * replies in turn, then quit. Incoming bytes go from the socket into buffer_, are cut into lines
 * by read_line and gathered by read_reply; outgoing bytes go through send_raw, which waits until
 * the socket has passed them on. A failing step stores its kind and text through fail and returns
 * false. A later success does not clear them, so failure() and error() describe the latest step
 * that failed.
 */
#include "smtp_zorodi/smtp_connection.h"

#include "smtp_zorodi/printable_text.h"

#include <cctype>

namespace smtp_zorodi {

namespace {

QString printable(const QByteArray& bytes) {
    return without_line_splitters(QString::fromUtf8(bytes));
}

} // namespace

QString SmtpReply::describe() const {
    QString text = QString::number(code);
    const QString joined = lines.join(u' ').trimmed();
    if (!joined.isEmpty())
        text += u' ' + joined;
    return text;
}

SmtpConnection::SmtpConnection(const QSslConfiguration& tls, int timeout_ms) : timeout_ms_(timeout_ms) {
    socket_.setSslConfiguration(tls);
    // Bounds what Qt buffers for us whatever the server sends.
    socket_.setReadBufferSize(MAX_REPLY);
}

SmtpConnection::~SmtpConnection() {
    socket_.abort();
}

bool SmtpConnection::is_open() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

// Returns false in every case, so that a caller can record the failure and leave in one statement.
bool SmtpConnection::fail(Failure kind, const QString& message) {
    failure_ = kind;
    error_ = message;
    return false;
}

bool SmtpConnection::fail(const tls_socket::Failure& failure) {
    using Kind = tls_socket::Failure::Kind;
    // A time-out is one more network failure to the sending side.
    const Failure kind = failure.kind == Kind::Tls        ? Failure::Tls
                         : failure.kind == Kind::Protocol ? Failure::Protocol
                                                          : Failure::Network;
    return fail(kind, failure.message);
}

bool SmtpConnection::fail_from_socket(const QString& waiting_for) {
    return fail(tls_socket::from_socket(socket_, timeout_ms_, waiting_for));
}

bool SmtpConnection::connect_plain(const QString& host, quint16 port) {
    const auto failure = tls_socket::connect_plain(socket_, host, port, timeout_ms_);
    return failure ? fail(*failure) : true;
}

bool SmtpConnection::connect_encrypted(const QString& host, quint16 port) {
    const auto failure = tls_socket::connect_encrypted(socket_, host, port, timeout_ms_);
    return failure ? fail(*failure) : true;
}

bool SmtpConnection::start_tls() {
    // The socket cannot know what read_line has already taken from it, so bytes waiting in buffer_
    // must be reported separately.
    const auto failure = tls_socket::start_tls(socket_, !buffer_.isEmpty(), timeout_ms_);
    return failure ? fail(*failure) : true;
}

// Takes the next line from buffer_, reading from the socket only while no newline is there; bytes
// after the newline stay for the next call. The line is returned without its LF or CRLF.
bool SmtpConnection::read_line(QByteArray& line) {
    for (;;) {
        const qsizetype newline = buffer_.indexOf('\n');
        if (newline >= 0) {
            line = buffer_.left(newline);
            buffer_.remove(0, newline + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.size() > MAX_LINE)
                return fail(
                    Failure::Protocol,
                    QStringLiteral("the server sent a reply line longer than %1 bytes").arg(MAX_LINE));
            return true;
        }
        // Stops a line that never ends. Past this check the buffer holds at most 4096 bytes, so
        // the read below asks for at least 2: just enough for the CRLF of a line of the greatest
        // length.
        if (buffer_.size() > MAX_LINE)
            return fail(Failure::Protocol,
                        QStringLiteral("the server sent a reply line longer than %1 bytes").arg(MAX_LINE));
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(timeout_ms_))
            return fail_from_socket(QStringLiteral("the server's reply"));
        // Never more than one line's worth at a time, so the buffer stays small.
        buffer_ += socket_.read(MAX_LINE + 2 - buffer_.size());
    }
}

// Collects lines until one has a blank after its code: "250-SIZE" continues the reply and "250 OK"
// ends it. After a failure, reply may hold the lines read so far.
bool SmtpConnection::read_reply(SmtpReply& reply) {
    reply = SmtpReply{};
    qsizetype total = 0;
    for (;;) {
        QByteArray line;
        if (!read_line(line))
            return false;
        const bool digits = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                            std::isdigit(static_cast<unsigned char>(line[1])) &&
                            std::isdigit(static_cast<unsigned char>(line[2]));
        // A bare "250" counts as a final line with empty text.
        const char mark = line.size() > 3 ? line[3] : ' ';
        if (!digits || (mark != ' ' && mark != '-'))
            return fail(
                Failure::Protocol,
                QStringLiteral("the server sent a malformed reply: '%1'").arg(printable(line.left(80))));
        const int code = line.left(3).toInt();
        // Code 0 means that no line has been taken yet; after that, "250-" followed by "550 " is
        // an error.
        if (reply.code != 0 && code != reply.code)
            return fail(Failure::Protocol,
                        QStringLiteral("the server changed the reply code within one reply (%1 after %2)")
                            .arg(code)
                            .arg(reply.code));
        reply.code = code;
        total += line.size();
        if (total > MAX_REPLY)
            return fail(Failure::Protocol,
                        QStringLiteral("the server sent a reply longer than %1 bytes").arg(MAX_REPLY));
        reply.lines << printable(line.mid(4));
        if (mark == ' ')
            return true;
    }
}

bool SmtpConnection::flush() {
    // On an encrypted socket, data already taken from the plain queue can still wait as
    // ciphertext, so both counts must reach zero.
    while (socket_.bytesToWrite() > 0 || socket_.encryptedBytesToWrite() > 0) {
        if (!socket_.waitForBytesWritten(timeout_ms_))
            return fail_from_socket(QStringLiteral("the server to take the data"));
    }
    return true;
}

bool SmtpConnection::send_raw(const QByteArray& bytes) {
    if (!is_open())
        return fail(Failure::Network, QStringLiteral("connection closed by the server"));
    if (socket_.write(bytes) != bytes.size())
        return fail_from_socket(QStringLiteral("the server to take the data"));
    return flush();
}

bool SmtpConnection::send_command(const QByteArray& line) {
    return send_raw(line + "\r\n");
}

void SmtpConnection::quit() {
    if (quit_done_)
        return;
    // Set before anything is sent, so a second call does nothing even if the first found the
    // connection closed.
    quit_done_ = true;
    if (!is_open())
        return;
    // The sends and reads below may overwrite both fields through fail, so they are kept here and
    // put back at the end.
    const Failure failure = failure_;
    const QString error = error_;
    SmtpReply ignored;
    if (send_command("QUIT"))
        read_reply(ignored);
    socket_.disconnectFromHost();
    // The close may already be complete, and Qt does not allow waiting for it in the unconnected
    // state.
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.waitForDisconnected(timeout_ms_);
    // The outcome belongs to the conversation, not to the good-bye.
    failure_ = failure;
    error_ = error;
}

} // namespace smtp_zorodi
