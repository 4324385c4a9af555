// The encodings of the message builder decode back to what was given.
#include "smtp_zorodi/message_builder.h"
#include "smtp_zorodi/message_id.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QtTest>

namespace {

// RFC 2047 B words of one header value, joined.
QString decode_words(const QByteArray& value) {
    QByteArray bytes;
    // A folded header holds one encoded word per line, and trimming removes the CR and the blank
    // that begins a continuation line.
    for (QByteArray word : value.split('\n')) {
        word = word.trimmed();
        // The marker text can never equal a real subject of these tests, so the comparison fails
        // and shows the offending piece.
        if (!word.startsWith("=?utf-8?B?") || !word.endsWith("?="))
            return QStringLiteral("<not an encoded-word: %1>").arg(QString::fromLatin1(word));
        // The prefix is 10 characters and the suffix 2, so 12 in all are not payload.
        // "=?utf-8?B?SGk=?=" has 16, which leaves the 4 characters "SGk=", and those decode to
        // "Hi".
        bytes += QByteArray::fromBase64(word.mid(10, word.size() - 12));
    }
    return QString::fromUtf8(bytes);
}

// Undoes quoted-printable: "=3D" becomes '=', and a '=' at the end of a line vanishes together
// with its line break. Works on bytes, as one UTF-8 character may take several escapes.
QByteArray decode_qp(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Must be tested before the hex case, where the CRLF would be parsed as a number, give 0
        // and add a NUL byte. The 2 added here and the loop's own step pass over all three
        // characters.
        if (text[i] == '=' && text.mid(i + 1, 2) == "\r\n") {
            i += 2;
        } else if (text[i] == '=') {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// Most tests build a value or a whole message, then either decode it or look for exact header
// lines. Nothing is sent.
class TestMessageBuilder : public QObject {
    Q_OBJECT

private slots:
    void subject_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("encoded");
        QTest::newRow("plain ASCII") << QStringLiteral("Quick question about your site") << false;
        QTest::newRow("em dash") << QStringLiteral("Corvane Zizedide Zorodi \u2014 SMTP test") << true;
        // Plain ASCII, but sent as it stands a mail program would show it as "Hi". It has to be
        // encoded once more so that the reader sees the literal text.
        QTest::newRow("looks like an encoded-word") << QStringLiteral("=?utf-8?B?SGk=?=") << true;
        QTest::newRow("long, non-ASCII")
            << QString(QStringLiteral("Grüße aus Köln \u2014 ")).repeated(12) << true;
        // 30 emoji are 120 bytes in UTF-8 and 160 characters in Base64, so they cannot fit in one
        // encoded word and must be split.
        QTest::newRow("emoji at word edges") << QString(QStringLiteral("\U0001F600")).repeated(30) << true;
    }

    void subject() {
        QFETCH(QString, subject);
        QFETCH(bool, encoded);
        const QByteArray value = smtp_zorodi::encode_subject(subject);
        if (!encoded) {
            QCOMPARE(value, subject.toUtf8());
            return;
        }
        // 75 characters is the limit RFC 2047 sets for one encoded word. Trimming leaves out the
        // fold's blank and CR, which do not count.
        for (const QByteArray& line : value.split('\n'))
            QVERIFY2(line.trimmed().size() <= 75, line.constData());
        QCOMPARE(decode_words(value), subject);
    }

    void date_has_local_offset_data() {
        QTest::addColumn<int>("offset_seconds");
        QTest::addColumn<QByteArray>("expected");
        // 5 hours and 30 minutes are 19800 seconds, written as +0530: hours and minutes, not a
        // decimal fraction.
        QTest::newRow("east") << 5 * 3600 + 30 * 60 << QByteArray("Tue, 3 Mar 2026 09:05:07 +0530");
        QTest::newRow("west") << -8 * 3600 << QByteArray("Tue, 3 Mar 2026 09:05:07 -0800");
        QTest::newRow("UTC") << 0 << QByteArray("Tue, 3 Mar 2026 09:05:07 +0000");
    }

    void date_has_local_offset() {
        QFETCH(int, offset_seconds);
        QFETCH(QByteArray, expected);
        // A fixed offset makes the result independent of the computer's time zone. The small
        // numbers show the padding: the day stays "3", the time becomes "09:05:07".
        const QDateTime when(QDate(2026, 3, 3), QTime(9, 5, 7), QTimeZone(offset_seconds));
        QCOMPARE(smtp_zorodi::rfc5322_date(when), expected);
    }

    void body_encoding_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("ASCII, short lines") << QStringLiteral("Hi,\n\nthanks.") << QByteArray("7bit");
        // Holds what quoted-printable has to escape beyond the umlauts: a literal '=' and blanks
        // or tabs at the end of a line, which could be lost on the way.
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße \u2014 und = Zeichen \t\nzweite Zeile ")
                                   << QByteArray("quoted-printable");
        // ASCII alone does not qualify for 7bit, because a mail line may have at most 998
        // characters.
        QTest::newRow("ASCII, a 2000-character line")
            << QString(2000, u'a') << QByteArray("quoted-printable");
    }

    void body_encoding() {
        QFETCH(QString, body);
        QFETCH(QByteArray, encoding);
        const QByteArray message = smtp_zorodi::build_message(
            {QStringLiteral("a@example.com"), QStringLiteral("b@example.org"), QStringLiteral("s"), body});
        const qsizetype split = message.indexOf("\r\n\r\n");
        // Keeping 2 bytes of the blank line leaves the last header its CRLF, so the search can ask
        // for a complete line wherever the header stands.
        QVERIFY(message.left(split + 2).contains(
            QByteArray("\r\nContent-Transfer-Encoding: " + encoding + "\r\n")));
        const QByteArray wire = message.mid(split + 4);
        // Splitting at '\n' leaves the CR on each line, hence 998 + 1 for 7bit and 76 + 1 for
        // quoted-printable.
        for (const QByteArray& line : wire.split('\n'))
            QVERIFY(line.size() <= (encoding == "7bit" ? 999 : 77));
        const QByteArray decoded = encoding == "7bit" ? wire : decode_qp(wire);
        // The body comes back with CRLF line ends and one more at the close. replace() changes a
        // string in place, so it works on a copy.
        QCOMPARE(QString::fromUtf8(decoded),
                 QString(body).replace(u'\n', QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }

    void list_unsubscribe_data() {
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<QByteArray>("header"); // empty: none expected
        QTest::newRow("none asked for") << QString() << QByteArray();
        QTest::newRow("plain") << QStringLiteral("a@example.com")
                               << QByteArray("List-Unsubscribe: <mailto:a@example.com?subject=unsubscribe>");
        QTest::newRow("plus and apostrophe stay")
            << QStringLiteral("o'neil+news@example.com")
            << QByteArray("List-Unsubscribe: <mailto:o'neil+news@example.com?subject=unsubscribe>");
        // '>' would close the link early and '?' would start its parameters, so they become %3E
        // and %3F. The ö is two bytes in UTF-8 and gives %C3%B6, while the '@' stays.
        QTest::newRow("non-ASCII and brackets encoded")
            << QStringLiteral("j\u00f6rg>x?@example.de")
            << QByteArray("List-Unsubscribe: <mailto:j%C3%B6rg%3Ex%3F@example.de?subject=unsubscribe>");
    }

    void list_unsubscribe() {
        QFETCH(QString, mailbox);
        QFETCH(QByteArray, header);
        const QByteArray message =
            smtp_zorodi::build_message({QStringLiteral("a@example.com"), QStringLiteral("b@example.org"),
                                        QStringLiteral("s"), QStringLiteral("Hi"), mailbox});
        const QByteArray head = message.left(message.indexOf("\r\n\r\n") + 2);
        if (header.isEmpty()) {
            QVERIFY(!head.contains("List-Unsubscribe"));
            return;
        }
        // After the existing headers: the last line of the head.
        const QByteArray last = "Content-Transfer-Encoding: 7bit\r\n" + header + "\r\n";
        QVERIFY2(head.endsWith(last), head.constData());
    }

    // The host part is the sending address's domain, never this computer's name.
    void message_id_uses_the_sending_domain_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("domain");
        QTest::newRow("bare address") << QStringLiteral("alice@Example.COM") << QStringLiteral("example.com");
        QTest::newRow("display name") << QStringLiteral("Alice <alice@mail.example.org>")
                                      << QStringLiteral("mail.example.org");
        // The header is ASCII, so the domain appears in its Punycode form. The non-ASCII local
        // part does not matter, as it is not used.
        QTest::newRow("international domain")
            << QStringLiteral("jörg@bücher.de") << QStringLiteral("xn--bcher-kva.de");
        // Without a usable domain the id still needs something after the '@', and "localhost"
        // fills in instead of an error.
        QTest::newRow("no domain") << QStringLiteral("alice") << QStringLiteral("localhost");
        QTest::newRow("domain with a blank") << QStringLiteral("a@ex ample.com") << QStringLiteral("localhost");
    }
    void message_id_uses_the_sending_domain() {
        QFETCH(QString, from);
        QFETCH(QString, domain);
        const QString id = smtp_zorodi::new_message_id_header(from);
        // The domain is escaped so that its dots match only dots.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}@") + QRegularExpression::escape(domain) +
                                    u'$')
                     .match(id)
                     .hasMatch(),
                 qPrintable(id));
        QVERIFY(id != smtp_zorodi::new_message_id_header(from));
        // The generator must satisfy the same check that build_message applies to an id it is
        // given, or the two could not be used together.
        QVERIFY(smtp_zorodi::is_usable_message_id(id));

        // The builder makes the same kind when none is given.
        const QByteArray message = smtp_zorodi::build_message(
            {from, QStringLiteral("b@example.org"), QStringLiteral("s"), QStringLiteral("Hi")});
        const QRegularExpressionMatch header =
            QRegularExpression(QStringLiteral("\\r\\nMessage-ID: <([0-9a-f]{32})@([^>]+)>\\r\\n"))
                .match(QString::fromLatin1(message));
        QVERIFY2(header.hasMatch(), message.constData());
        QCOMPARE(header.captured(2), domain);
    }

    void message_id_given_is_sent_as_given() {
        const QByteArray message =
            smtp_zorodi::build_message({QStringLiteral("a@example.com"), QStringLiteral("b@example.org"),
                                        QStringLiteral("s"), QStringLiteral("Hi"), QString(),
                                        QStringLiteral("0123456789abcdef@example.com")});
        // Checks the place as well as the text: directly before MIME-Version, and without a second
        // id being generated there.
        QVERIFY(message.contains("\r\nMessage-ID: <0123456789abcdef@example.com>\r\nMIME-Version: 1.0\r\n"));
    }

    void unusable_message_id_is_refused_data() {
        QTest::addColumn<QString>("id");
        // Taken over unchanged, this would end the Message-ID line and add a Bcc recipient to the
        // message.
        QTest::newRow("line break") << QStringLiteral("x@example.com\r\nBcc: c@x.org");
        QTest::newRow("angle bracket") << QStringLiteral("x>@example.com");
        QTest::newRow("blank") << QStringLiteral("x y@example.com");
        QTest::newRow("no at-sign") << QStringLiteral("xexample.com");
        QTest::newRow("two at-signs") << QStringLiteral("x@y@example.com");
        QTest::newRow("non-ASCII") << QStringLiteral("x@bücher.de");
    }
    void unusable_message_id_is_refused() {
        QFETCH(QString, id);
        QVERIFY(!smtp_zorodi::is_usable_message_id(id));
        // Callers that skip is_usable_message_id still cannot get such an id into a message: the
        // builder throws instead of replacing it.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 smtp_zorodi::build_message({QStringLiteral("a@example.com"),
                                                             QStringLiteral("b@example.org"),
                                                             QStringLiteral("s"), QStringLiteral("Hi"),
                                                             QString(), id}));
    }

    void list_unsubscribe_refuses_a_line_break() {
        // A line break is refused outright, unlike '>' or '?' in the mailbox, which are
        // percent-encoded.
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument,
            smtp_zorodi::build_message({QStringLiteral("a@example.com"), QStringLiteral("b@example.org"),
                                        QStringLiteral("s"), QStringLiteral("Hi"),
                                        QStringLiteral("a@example.com\r\nBcc: c@x.org")}));
    }
};

QTEST_GUILESS_MAIN(TestMessageBuilder)
#include "test_message_builder.moc"
