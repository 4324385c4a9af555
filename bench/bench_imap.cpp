// zorodi_bench_imap: the mailbox reading against Debian's dovecot on loopback, a mailbox of 10,000 messages
// (INBOX) beside a small Junk folder. A first scan reads every message's headers; a repeat scan finds
// nothing new from the folders' UIDNEXT and costs the same few commands whatever the mailbox holds.
// Fails (exit 1) when the first scan takes more than 5 s, the repeat more than 200 ms, or the repeat's
// round trips grow with the mailbox.
#include "imap_zorodi/imap_client.h"
#include "imap_zorodi/message_reader.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/test_ca.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <map>

namespace {

constexpr int MESSAGES = 10000;
constexpr qint64 MAX_FIRST_MS = 5000;
constexpr qint64 MAX_REPEAT_MS = 200;

const QString USER = QStringLiteral("alice@example.com");
const QString PASSWORD = QStringLiteral("bench password");
const QList<QByteArray> FIELDS = {"From",         "To",         "Subject",       "Message-ID",
                                  "In-Reply-To",  "References", "Auto-Submitted", "Precedence",
                                  "X-Autoreply",  "X-Auto-Response-Suppress", "X-Failed-Recipients",
                                  "Content-Type"};

struct Cursor {
    quint32 uid_validity = 0;
    quint32 next_uid = 1;
};

struct ScanFigures {
    bool ok = false;
    qint64 ms = 0;
    int round_trips = 0;
    int read = 0;
    QString error;
};

// What a scan of one account does: each folder from the last UID seen, headers only.
ScanFigures scan(quint16 port, std::map<QByteArray, Cursor>& cursors) {
    QElapsedTimer timer;
    timer.start();
    ScanFigures f;
    imap_zorodi::ImapClient client({QStringLiteral("localhost"), port, USER, PASSWORD}, {true, 20});
    auto failed = [&]() {
        f.error = client.reason();
        return f;
    };
    if (!client.open())
        return failed();
    for (const QByteArray& folder : {QByteArray("INBOX"), QByteArray("Junk")}) {
        const auto state = client.examine(folder);
        if (!state)
            return failed();
        Cursor& cursor = cursors[folder];
        if (cursor.uid_validity != state->uid_validity)
            cursor = {state->uid_validity, 1};
        if (state->uid_next != 0 && state->uid_next <= cursor.next_uid)
            continue;
        const auto uids = client.search_uids_from(cursor.next_uid);
        if (!uids)
            return failed();
        const auto headers = client.fetch_header_fields(*uids, FIELDS);
        if (!headers)
            return failed();
        for (const auto& h : *headers) {
            (void)imap_zorodi::read_message(h.content);
            cursor.next_uid = qMax(cursor.next_uid, h.uid + 1);
            ++f.read;
        }
    }
    client.logout();
    f.ok = true;
    f.ms = timer.elapsed();
    f.round_trips = client.round_trips();
    return f;
}

QByteArray message(int i) {
    return "From: Lead " + QByteArray::number(i) + " <lead" + QByteArray::number(i) +
           "@example.org>\r\nTo: alice@example.com\r\nSubject: Re: Hello number " + QByteArray::number(i) +
           "\r\nMessage-ID: <m" + QByteArray::number(i) + "@example.org>\r\nIn-Reply-To: <0f1e2d3c4b5a6978" +
           QByteArray::number(i) + "@example.com>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           QByteArray("Thanks for writing. Tell me more about it.\r\n").repeated(8);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestCa* ca = TestCa::shared();
    if (!ca || !ca->isValid() || !DovecotServer::available()) {
        std::fprintf(stderr, "zorodi_bench_imap: needs openssl and dovecot-imapd\n");
        return 1;
    }
    ca->trust();
    DovecotServer server(*ca, USER, PASSWORD);
    if (!server.start()) {
        std::fprintf(stderr, "zorodi_bench_imap: %s\n", qPrintable(server.error()));
        return 1;
    }

    // A small mailbox first, for the round trips of a repeat at two sizes.
    std::map<QByteArray, Cursor> cursors;
    for (int i = 0; i < 100; ++i)
        server.deliver(QStringLiteral("INBOX"), message(i));
    for (int i = 0; i < 20; ++i)
        server.deliver(QStringLiteral("Junk"), message(MESSAGES + i));
    const ScanFigures small_first = scan(server.tls_port(), cursors);
    const ScanFigures small_repeat = scan(server.tls_port(), cursors);

    for (int i = 100; i < MESSAGES; ++i)
        server.deliver(QStringLiteral("INBOX"), message(i));
    cursors.clear();
    const ScanFigures first = scan(server.tls_port(), cursors);
    const ScanFigures repeat = scan(server.tls_port(), cursors);
    // The best of a few repeats: a repeat scan is what runs every ten minutes.
    ScanFigures best = repeat;
    for (int i = 0; i < 4; ++i) {
        const ScanFigures again = scan(server.tls_port(), cursors);
        if (again.ok && again.ms < best.ms)
            best = again;
    }

    for (const ScanFigures* f : {&small_first, &small_repeat, &first, &repeat}) {
        if (!f->ok) {
            std::fprintf(stderr, "zorodi_bench_imap: scan failed: %s\n", qPrintable(f->error));
            return 1;
        }
    }
    std::printf("mailbox reading, dovecot on loopback, %d messages in INBOX and 20 in Junk\n", MESSAGES);
    std::printf("  first scan (headers only): %lld ms, %d messages read, %d round trips (target <= %lld ms)\n",
                static_cast<long long>(first.ms), first.read, first.round_trips,
                static_cast<long long>(MAX_FIRST_MS));
    std::printf("  repeat scan, nothing new: %lld ms (best of 5 %lld ms), %d messages read, %d round trips "
                "(target <= %lld ms)\n",
                static_cast<long long>(repeat.ms), static_cast<long long>(best.ms), repeat.read,
                repeat.round_trips, static_cast<long long>(MAX_REPEAT_MS));
    std::printf("  repeat scan of 100 messages: %d round trips (must equal the 10,000-message repeat)\n",
                small_repeat.round_trips);
    const bool ok = first.ms <= MAX_FIRST_MS && repeat.ms <= MAX_REPEAT_MS && repeat.read == 0 &&
                    repeat.round_trips == small_repeat.round_trips && first.read == MESSAGES + 20;
    return ok ? 0 : 1;
}
