// What each fixture message means for the sender, given what the journal knows of the account's sends.
#include "imap_zorodi/message_reader.h"
#include "zizedide_zorodi/scheduler/engine/mailbox_classifier.h"

#include <QFile>
#include <QSet>
#include <QtTest>

using zorodi::MailboxEventKind;

// Feeds stored or hand-written mails through read_message and then classify_message, and checks
// the event that comes out, or that none does. The journal is replaced by a small lookup with two
// questions: who was sent a given Message-ID, and whether an address was ever written to. Changing
// those answers for the same mail shows which knowledge makes it count as ours. An event carries a
// kind, the address concerned, a detail text and the Message-ID it refers to.
Q_DECLARE_METATYPE(MailboxEventKind)

namespace {

// The account whose mailbox is read; mail from this address counts as our own.
const QString ACCOUNT = QStringLiteral("alice@example.com");
// Kept without angle brackets, the form in which the classifier reports it and asks the lookup for
// it.
const QString ORIGINAL_ID = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0@example.com");

// A file that cannot be opened gives empty bytes and no error of its own, so a wrong name shows up
// only in what the classifier makes of an empty message.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(ZORODI_SOURCE_DIR "/tests/imap_zorodi/fixtures/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first function knows ORIGINAL_ID alone, and an empty recipient makes it unknown too. The
// second answers from the set. Both capture by value, so they stay valid after this function
// returns.
zorodi::SentLookup lookup(QSet<QString> sent_to, QString recipient_of_original = QStringLiteral("bob@example.org")) {
    return {[recipient_of_original](const QString& id) -> std::optional<QString> {
                if (id == ORIGINAL_ID && !recipient_of_original.isEmpty())
                    return recipient_of_original;
                return std::nullopt;
            },
            [sent_to](const QString& address) { return sent_to.contains(address); }};
}

const QSet<QString> EVERYONE = {u"bob@example.org"_qs,   u"carol@example.net"_qs, u"dave@example.org"_qs,
                                u"erin@example.net"_qs,  u"frank@example.com"_qs, u"grace@example.org"_qs,
                                u"heidi@example.net"_qs, u"ivan@example.org"_qs,  u"colleague@example.com"_qs};

} // namespace

class TestMailboxClassifier : public QObject {
    Q_OBJECT

private slots:
    // The detail_part column is only a piece of the expected detail, so the wording around it may
    // change.
    void fixtures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<MailboxEventKind>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("detail_part");
        QTest::newRow("Postfix DSN") << u"bounce_postfix_dsn.eml"_qs << true << MailboxEventKind::HardBounce
                                     << u"bob@example.org"_qs << u"5.1.1 550 5.1.1"_qs;
        QTest::newRow("Exchange DSN") << u"bounce_exchange_dsn.eml"_qs << true << MailboxEventKind::HardBounce
                                      << u"carol@example.net"_qs << u"5.1.10"_qs;
        QTest::newRow("Exim") << u"bounce_exim.eml"_qs << true << MailboxEventKind::HardBounce
                              << u"dave@example.org"_qs << u"550 5.1.1"_qs;
        QTest::newRow("qmail") << u"bounce_qmail.eml"_qs << true << MailboxEventKind::HardBounce
                               << u"erin@example.net"_qs << u"User unknown"_qs;
        QTest::newRow("Gmail") << u"bounce_gmail.eml"_qs << true << MailboxEventKind::HardBounce
                               << u"frank@example.com"_qs << u"5.1.1"_qs;
        QTest::newRow("Microsoft") << u"bounce_microsoft.eml"_qs << true << MailboxEventKind::HardBounce
                                   << u"grace@example.org"_qs << u"RecipientNotFound"_qs;
        QTest::newRow("Yahoo") << u"bounce_yahoo.eml"_qs << true << MailboxEventKind::HardBounce
                               << u"heidi@example.net"_qs << u"554"_qs;
        // The one soft bounce: its status begins with 4, the class for temporary trouble, where 5
        // means permanent.
        QTest::newRow("delayed DSN") << u"bounce_delayed_dsn.eml"_qs << true << MailboxEventKind::SoftBounce
                                     << u"ivan@example.org"_qs << u"4.4.7"_qs;
        QTest::newRow("reply") << u"reply.eml"_qs << true << MailboxEventKind::Reply << u"bob@example.org"_qs
                               << u"Re: Hello"_qs;
        QTest::newRow("automatic reply") << u"auto_reply.eml"_qs << true << MailboxEventKind::AutoReply
                                         << u"carol@example.net"_qs << u"Automatic reply"_qs;
        QTest::newRow("unsubscribe") << u"unsubscribe.eml"_qs << true << MailboxEventKind::Unsubscribe
                                     << u"judy@example.com"_qs << u"unsubscribe"_qs;
        // The subject has nothing to do with our mail; having written to the sender is enough. The
        // same file gives nothing in the strangers test.
        QTest::newRow("unrelated, from someone sent to") << u"unrelated.eml"_qs << true << MailboxEventKind::Reply
                                                         << u"colleague@example.com"_qs << u"Lunch?"_qs;
    }
    void fixtures() {
        QFETCH(QString, file);
        QFETCH(bool, ours);
        QFETCH(MailboxEventKind, kind);
        QFETCH(QString, address);
        QFETCH(QString, detail_part);
        const auto m = imap_zorodi::read_message(fixture(file));
        // The lookup names bob as recipient of the original message, so a row that expects carol
        // or dave shows that the address was taken from the mail itself.
        const auto got = zorodi::classify_message(m, ACCOUNT, lookup(EVERYONE));
        // QCOMPARE leaves the test when it fails, so an empty result is not dereferenced below. A
        // row added here must have ours set to true; mail that yields no event belongs in the
        // strangers test.
        QCOMPARE(got.has_value(), ours);
        QCOMPARE(got->kind, kind);
        QCOMPARE(got->address, address);
        QVERIFY2(got->detail.contains(detail_part), qPrintable(got->detail));
    }

    // Mail that does not concern our sends is nothing: a bounce or a reply for someone never written to
    // and not naming our Message-ID, unrelated mail from a stranger.
    void strangers_are_nothing_data() {
        QTest::addColumn<QString>("file");
        // The file name serves as the row name too, so a failure names the mail.
        for (const char* f : {"bounce_postfix_dsn.eml", "bounce_exim.eml", "bounce_gmail.eml", "bounce_delayed_dsn.eml",
                              "reply.eml", "auto_reply.eml", "unrelated.eml"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void strangers_are_nothing() {
        QFETCH(QString, file);
        const auto m = imap_zorodi::read_message(fixture(file));
        // Both answers are switched off: no address was written to and the Message-ID is unknown.
        QVERIFY(!zorodi::classify_message(m, ACCOUNT, lookup({}, QString())));
    }

    // Our Message-ID alone is enough: a reply naming it from an address never written to is a reply, and a
    // plain-text bounce without an address falls back to the recipient of that message.
    void our_message_id_alone() {
        // The set of addresses is empty, so only the Message-ID can tie this reply to a send.
        const auto reply = zorodi::classify_message(imap_zorodi::read_message(fixture(u"reply.eml"_qs)), ACCOUNT,
                                                    lookup({}, u"bob@example.org"_qs));
        QVERIFY(reply);
        QCOMPARE(reply->kind, MailboxEventKind::Reply);
        QCOMPARE(reply->message_id_header, ORIGINAL_ID);

        // Both places where the bounce names its recipient are blanked, which leaves only the
        // lookup to supply the address. The patterns must match the fixture's text, since a
        // replace that finds nothing changes nothing.
        QByteArray bare = fixture(u"bounce_qmail.eml"_qs);
        bare.replace("<erin@example.net>:", "(address withheld):");
        bare.replace("<erin@example.net>...", "...");
        const auto bounce = zorodi::classify_message(imap_zorodi::read_message(bare), ACCOUNT,
                                                     lookup({}, u"erin@example.net"_qs));
        QVERIFY(bounce);
        QCOMPARE(bounce->kind, MailboxEventKind::HardBounce);
        QCOMPARE(bounce->address, u"erin@example.net"_qs);
    }

    // A person's text that happens to read like a bounce does not suppress anyone.
    void a_person_quoting_a_bounce_is_no_bounce() {
        // Taken as a bounce this would blame carol; the expected event is a reply from bob, the
        // sender.
        const QByteArray text = "From: bob@example.org\r\nTo: alice@example.com\r\nSubject: fwd\r\n\r\n"
                                "Delivery to the following recipient failed permanently:\r\n\r\n  carol@example.net\r\n";
        const auto got = zorodi::classify_message(imap_zorodi::read_message(text), ACCOUNT, lookup(EVERYONE));
        QVERIFY(got);
        QCOMPARE(got->kind, MailboxEventKind::Reply);
        QCOMPARE(got->address, u"bob@example.org"_qs);
    }

    // Everything else speaks for a reply here: the mail names our Message-ID and every address is
    // known. The sender being the account itself must win, and the capitals in ALICE show that the
    // comparison ignores case.
    void our_own_mail_is_nothing() {
        const QByteArray text = "From: Alice <ALICE@example.com>\r\nTo: bob@example.org\r\nSubject: Hello\r\n"
                                "In-Reply-To: <" + ORIGINAL_ID.toLatin1() + ">\r\n\r\nhi\r\n";
        QVERIFY(!zorodi::classify_message(imap_zorodi::read_message(text), ACCOUNT, lookup(EVERYONE)));
    }
};

// No GUI is needed to read and classify messages, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestMailboxClassifier)
#include "test_mailbox_classifier.moc"
