// The message reader against the fixture mailbox: eight bounce forms, a reply, an automatic reply, an
// unsubscribe mail and unrelated mail, plus the decoding pieces and input cut short.
#include "imap_zorodi/message_reader.h"

#include <QFile>
#include <QtTest>

using imap_zorodi::ReadMessage;

// QTest keeps table cells by Qt meta type, so addColumn and QFETCH need this enum known there. The
// macro specialises a Qt template and has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(ReadMessage::TextBounce)

namespace {

// Written without the angle brackets a mail header puts round a Message-ID: the comparisons below
// are exact, so the reader has to hand ids out bare.
const QString ORIGINAL_ID = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0@example.com");

// A file that cannot be opened reads as empty. Without QIODevice::Text the line endings arrive as
// stored, which the search for CRLF in cut_short_messages_read_safely relies on.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(ZORODI_SOURCE_DIR "/tests/imap_zorodi/fixtures/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "recipient action status" of each delivery report.
QStringList reports_of(const ReadMessage& m) {
    // One string per report, in the reader's order, so a single list comparison checks number,
    // order and the three fields. An empty field still leaves its space and so fails to match.
    QStringList out;
    for (const auto& r : m.reports)
        out << r.final_recipient + u' ' + r.action + u' ' + r.status;
    return out;
}

} // namespace

class TestMessageReader : public QObject {
    Q_OBJECT

private slots:
    // Cells are streamed by position and must follow the column order. `failed` lists addresses
    // that have to be found, not the full set, and an empty `text_status` leaves that value
    // unchecked.
    void bounces_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<ReadMessage::TextBounce>("text_bounce");
        QTest::addColumn<QString>("text_status");
        using TB = ReadMessage::TextBounce;
        QTest::newRow("Postfix DSN with headers part")
            << u"bounce_postfix_dsn.eml"_qs << QStringList{u"bob@example.org failed 5.1.1"_qs}
            << QStringList{} << TB::Failed << u"5.1.1"_qs;
        QTest::newRow("Exchange DSN with the message attached, base64 text")
            << u"bounce_exchange_dsn.eml"_qs << QStringList{u"carol@example.net failed 5.1.10"_qs}
            << QStringList{u"carol@example.net"_qs} << TB::Failed << QString();
        QTest::newRow("Exim plain text, X-Failed-Recipients")
            << u"bounce_exim.eml"_qs << QStringList{} << QStringList{u"dave@example.org"_qs} << TB::Failed
            << u"5.1.1"_qs;
        QTest::newRow("qmail plain text") << u"bounce_qmail.eml"_qs << QStringList{}
                                          << QStringList{u"erin@example.net"_qs} << TB::Failed << u"5.1.1"_qs;
        QTest::newRow("Gmail, quoted-printable")
            << u"bounce_gmail.eml"_qs << QStringList{} << QStringList{u"frank@example.com"_qs} << TB::Failed
            << u"5.1.1"_qs;
        QTest::newRow("Microsoft plain text, encoded subject")
            << u"bounce_microsoft.eml"_qs << QStringList{} << QStringList{u"grace@example.org"_qs} << TB::Failed
            << u"5.1.10"_qs;
        QTest::newRow("Yahoo plain text, reply code only")
            << u"bounce_yahoo.eml"_qs << QStringList{} << QStringList{u"heidi@example.net"_qs} << TB::Failed
            << u"554"_qs;
        // A delay is reported but is no failure: the report keeps its action "delayed" while
        // text_bounce has to stay None, or a message still being tried would read as failed.
        QTest::newRow("delayed DSN") << u"bounce_delayed_dsn.eml"_qs
                                     << QStringList{u"ivan@example.org delayed 4.4.7"_qs} << QStringList{}
                                     << TB::None << QString();
    }
    void bounces() {
        QFETCH(QString, file);
        QFETCH(QStringList, reports);
        QFETCH(QStringList, failed);
        QFETCH(ReadMessage::TextBounce, text_bounce);
        QFETCH(QString, text_status);
        const QByteArray raw = fixture(file);
        // A missing fixture stops the row here instead of showing up as misleading mismatches
        // further down.
        QVERIFY(!raw.isEmpty());
        const ReadMessage m = imap_zorodi::read_message(raw);
        QCOMPARE(reports_of(m), reports);
        // Every form carries our Message-ID back, in a headers part, an attached message or quoted text.
        QCOMPARE(m.original_message_ids, QStringList{ORIGINAL_ID});
        for (const QString& address : failed)
            QVERIFY2(m.failed_recipients.contains(address), qPrintable(m.failed_recipients.join(u',')));
        // Nothing but the failed recipient is named: not our own address, not a server's.
        QVERIFY2(!m.failed_recipients.contains(u"alice@example.com"_qs), qPrintable(m.failed_recipients.join(u',')));
        QCOMPARE(m.text_bounce, text_bounce);
        if (!text_status.isEmpty())
            QCOMPARE(m.text_status, text_status);
    }

    void decoded_texts() {
        const ReadMessage exchange = imap_zorodi::read_message(fixture(u"bounce_exchange_dsn.eml"_qs));
        QCOMPARE(exchange.subject, u"Unzustellbar: Hello"_qs);
        QVERIFY2(exchange.text.contains(u"Grüße vom Server."_qs), qPrintable(exchange.text));
        QCOMPARE(exchange.content_type, u"multipart/report"_qs);
        QCOMPARE(exchange.report_type, u"delivery-status"_qs);
        // value(0) gives a default report when the list is empty, so a lost report fails the
        // comparison instead of indexing out of range. The expected text holds a semicolon itself
        // and must survive whole.
        QCOMPARE(exchange.reports.value(0).diagnostic,
                 u"550 5.1.10 RESOLVER.ADR.RecipientNotFound; Recipient not found by SMTP address lookup"_qs);

        const ReadMessage microsoft = imap_zorodi::read_message(fixture(u"bounce_microsoft.eml"_qs));
        QCOMPARE(microsoft.subject, u"Undeliverable: Hello"_qs);

        const ReadMessage unrelated = imap_zorodi::read_message(fixture(u"unrelated.eml"_qs));
        QCOMPARE(unrelated.text.trimmed(), u"Lunch at noon? Café downstairs."_qs);
        QCOMPARE(unrelated.text_bounce, ReadMessage::TextBounce::None);
        QVERIFY(unrelated.reports.isEmpty() && unrelated.original_message_ids.isEmpty());
    }

    void reply_names_our_message() {
        const ReadMessage m = imap_zorodi::read_message(fixture(u"reply.eml"_qs));
        QCOMPARE(m.from, u"bob@example.org"_qs);
        QCOMPARE(m.from_name, u"Bob Builder"_qs);
        QCOMPARE(m.in_reply_to, QStringList{ORIGINAL_ID});
        // The order of the header is kept, with our id last. The extra parentheses keep the comma
        // inside the braces from splitting the macro's arguments.
        QCOMPARE(m.references, (QStringList{u"older@example.com"_qs, ORIGINAL_ID}));
        QCOMPARE(m.message_id, u"reply-1@example.org"_qs);
        // The absence of these marks separates this mail from the automatic reply in the next
        // test; both name our message in in_reply_to.
        QVERIFY(m.auto_submitted.isEmpty() && m.precedence.isEmpty() && !m.x_autoreply);
        QCOMPARE(m.text_bounce, ReadMessage::TextBounce::None);
    }

    void automatic_reply_is_marked() {
        const ReadMessage m = imap_zorodi::read_message(fixture(u"auto_reply.eml"_qs));
        QCOMPARE(m.auto_submitted, u"auto-replied"_qs);
        QCOMPARE(m.precedence, u"auto_reply"_qs);
        QVERIFY(m.x_autoreply);
        QVERIFY(m.x_auto_response_suppress);
        QCOMPARE(m.in_reply_to, QStringList{ORIGINAL_ID});
    }

    void unsubscribe_mail() {
        const ReadMessage m = imap_zorodi::read_message(fixture(u"unsubscribe.eml"_qs));
        QCOMPARE(m.from, u"judy@example.com"_qs);
        QCOMPARE(m.to, QStringList{u"alice@example.com"_qs});
        QCOMPARE(m.subject, u"unsubscribe"_qs);
    }

    void header_words_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("plain") << QByteArray("Hello") << u"Hello"_qs;
        // In Q encoding an underscore stands for a space and =C3=BC gives the two UTF-8 bytes of
        // ü. The space before Bonn borders on plain text, so it stays.
        QTest::newRow("Q with underscore") << QByteArray("=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus?= Bonn")
                                           << u"Grüße aus Bonn"_qs;
        // White space between two adjacent encoded words is dropped, so the halves join without a
        // gap.
        QTest::newRow("two words joined") << QByteArray("=?utf-8?B?R3LDvA==?= =?utf-8?B?w59l?=") << u"Grüße"_qs;
        QTest::newRow("Latin-1") << QByteArray("=?iso-8859-1?q?Caf=E9?=") << u"Café"_qs;
        // X is neither B nor Q, the two standard encodings, so the text comes through untouched
        // rather than empty.
        QTest::newRow("broken word stays") << QByteArray("=?utf-8?X?abc?=") << u"=?utf-8?X?abc?="_qs;
    }
    void header_words() {
        QFETCH(QByteArray, value);
        QFETCH(QString, decoded);
        QCOMPARE(imap_zorodi::decode_header_words(value), decoded);
    }

    // A bounce fetched only up to 64 KiB, cut anywhere, still reads without harm; a cut after the
    // delivery-status part keeps its report.
    void cut_short_messages_read_safely() {
        const QByteArray raw = fixture(u"bounce_postfix_dsn.eml"_qs);
        // The boundary line that ends the delivery-status part. indexOf gives -1 if it is absent,
        // also for a fixture that failed to load, so the check below covers both.
        const qsizetype report_end = raw.indexOf("--B1.mail.example.com\r\nContent-Type: text/rfc822-headers");
        QVERIFY(report_end > 0);
        // Steps of 7 bytes land at shifting places within lines, and cut 0 gives an empty message.
        // Below report_end reading merely has to return; from there on the report is whole, even
        // with its closing boundary missing.
        for (qsizetype cut = 0; cut <= raw.size(); cut += 7) {
            const ReadMessage m = imap_zorodi::read_message(raw.left(cut));
            if (cut >= report_end)
                QCOMPARE(reports_of(m), QStringList{u"bob@example.org failed 5.1.1"_qs});
        }
    }

    // Many nested parts and a flood of headers stay within bounds.
    void hostile_structure_is_bounded() {
        QByteArray nested;
        // Each round opens a multipart and its first part, whose headers come from the next round:
        // b0 holds b1, up to b199. No boundary is closed, so the reader meets depth and a cut-off
        // end together.
        for (int i = 0; i < 200; ++i)
            nested += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b" +
                      QByteArray::number(i) + "\r\n";
        const ReadMessage deep = imap_zorodi::read_message(nested);
        QVERIFY(deep.reports.isEmpty());

        QByteArray flood = "From: a@b.example\r\n";
        // The addresses all differ, r0 to r19999, so dropping duplicates could not bring the
        // number down to 50; it takes a limit.
        for (int i = 0; i < 20000; ++i)
            flood += "X-Failed-Recipients: r" + QByteArray::number(i) + "@x.example\r\n";
        const ReadMessage many = imap_zorodi::read_message(flood + "\r\n");
        QVERIFY(many.failed_recipients.size() <= 50);
    }
};

QTEST_GUILESS_MAIN(TestMessageReader)
#include "test_message_reader.moc"
