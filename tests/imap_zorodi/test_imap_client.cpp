// The IMAP client against a scripted server: each failure class with the server's words, the limits a
// server cannot push past, and what goes on the wire (read-only commands, no login in the clear).
#include "imap_zorodi/imap_client.h"
#include "tests/support/fake_imap_server.h"
#include "tests/support/test_ca.h"

#include <QElapsedTimer>
#include <QtTest>

using imap_zorodi::ImapClient;
using imap_zorodi::ImapFailure;
using Script = FakeImapServer::Script;

// QTest passes table columns through QVariant, so a type of our own has to be declared as a
// metatype, at global scope, before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(ImapFailure)
Q_DECLARE_METATYPE(FakeImapServer::Script)

namespace {

// The working script that each test starts from and then breaks in one place. Certificate and key
// come from the shared test CA, so a client that trusts this CA gets through the handshake unless
// a row swaps the certificate.
Script script(bool implicit_tls = false) {
    Script s;
    s.implicit_tls = implicit_tls;
    s.certificate = TestCa::shared()->serverCertificate();
    s.key = TestCa::shared()->serverKey();
    // Offers AUTH=PLAIN, so the client logs in with AUTHENTICATE; rows that want LOGIN replace the
    // greeting with one that lacks it. Without implicit TLS the fake server's own greeting stays
    // in place.
    if (implicit_tls)
        s.greeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] ready";
    return s;
}

// The default password is the word that failures_are_classified looks for in the reason, so the
// two have to change together.
imap_zorodi::ImapAccount account(quint16 port, const QString& password = QStringLiteral("s3cret")) {
    return {QStringLiteral("127.0.0.1"), port, QStringLiteral("alice@example.com"), password};
}

// The timeout is in seconds. Tests that wait for it to run out pass a small value to stay short.
imap_zorodi::ImapOptions options(bool implicit_tls, int timeout = 10) {
    imap_zorodi::ImapOptions o;
    o.implicit_tls = implicit_tls;
    o.timeout_seconds = timeout;
    return o;
}

// Compares the start of each recorded command, which holds no tag, so a test can leave out
// arguments it does not care about.
bool sent(const FakeImapServer::Record& r, const QByteArray& prefix) {
    for (const QByteArray& c : r.commands) {
        if (c.startsWith(prefix))
            return true;
    }
    return false;
}

// A whole scan's worth of commands on a client that opened.
bool read_everything(ImapClient& client) {
    // Stops at the first command that fails, so the client's failure() and reason() still describe
    // that one when the caller looks. True means that every step got a usable answer.
    const auto folders = client.list_folders();
    if (!folders)
        return false;
    // Has to come before the search and the fetches, because IMAP allows those only while a
    // mailbox is selected.
    const auto state = client.examine("INBOX");
    if (!state)
        return false;
    const auto uids = client.search_uids_from(1);
    if (!uids)
        return false;
    // The && keeps the second fetch from being sent once the first has failed.
    return client.fetch_header_fields(*uids, {"From", "Message-ID"}).has_value() &&
           client.fetch_starts(*uids).has_value();
}

} // namespace

// Each test scripts its own fake server, runs one client against it and then checks both ends:
// what the client returned or gave as its failure, and what the server recorded on the wire. Where
// the record matters, finish() is called last to fetch it.
class TestImapClient : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this before the other tests. The CA has to be trusted before a client connects,
    // or the handshakes with the good certificate would fail as well.
    void initTestCase() {
        QVERIFY(TestCa::shared() && TestCa::shared()->isValid());
        TestCa::shared()->trust();
    }

    // Both transports run through the same checks; only the expected STARTTLS command differs
    // between the rows.
    void a_sound_session_data() {
        QTest::addColumn<bool>("implicit_tls");
        QTest::newRow("implicit TLS") << true;
        QTest::newRow("STARTTLS") << false;
    }
    void a_sound_session() {
        QFETCH(bool, implicit_tls);
        Script s = script(implicit_tls);
        // In the replies {tag} stands for the tag of the command being answered, which the script
        // cannot know in advance.
        s.actions["EXAMINE"] = FakeImapServer::reply(
            "* 3 EXISTS\r\n* OK [UIDVALIDITY 42] v\r\n* OK [UIDNEXT 11] n\r\n{tag} OK [READ-ONLY] done");
        s.actions["UID SEARCH"] = FakeImapServer::reply("* SEARCH 4 9 10\r\n{tag} OK done");
        // The announced length includes the line break: 6 bytes for "From: ", 11 for the address
        // and 2 for CR LF make 19. A wrong number here would shift everything the client reads
        // after it.
        s.actions["UID FETCH"] = FakeImapServer::reply(
            "* 1 FETCH (UID 4 RFC822.SIZE 100 BODY[HEADER.FIELDS (FROM MESSAGE-ID)] {19}\r\nFrom: b@x.example\r\n)\r\n"
            // Not asked for: must not reach the result.
            "* 9 FETCH (UID 99 RFC822.SIZE 5 BODY[HEADER.FIELDS (FROM MESSAGE-ID)] {2}\r\nxx)\r\n"
            "{tag} OK done");
        FakeImapServer server(s);
        QVERIFY(server.listening());
        {
            // The enclosing block destroys the client before finish() is called. No logout() is
            // called in it, so the LOGOUT expected further down has to come from the end of the
            // client's life.
            ImapClient client(account(server.port(), QStringLiteral("pässwörd")), options(implicit_tls));
            QVERIFY2(client.open(), qPrintable(client.reason()));
            const auto folders = client.list_folders();
            QVERIFY(folders);
            QCOMPARE(folders->size(), 2);
            QVERIFY(folders->at(1).has_attribute("\\junk"));
            const auto state = client.examine("INBOX");
            QVERIFY(state);
            QCOMPARE(state->uid_validity, 42u);
            QCOMPARE(state->uid_next, 11u);
            QCOMPARE(state->exists, 3u);
            // The scripted answer also holds 4, which is below the requested 5 and has to be
            // dropped. Real servers do this too: in IMAP 5:* matches the highest UID even when
            // that is smaller than 5.
            QCOMPARE(client.search_uids_from(5), (std::optional(QList<quint32>{9, 10})));
            // "bad field" cannot be a header name because of its blank. It has to be left out of
            // the command rather than sent, as the expected UID FETCH line below shows with only
            // FROM and MESSAGE-ID.
            const auto headers = client.fetch_header_fields({4, 9, 10}, {"From", "Message-ID", "bad field"});
            QVERIFY(headers);
            // Of the three requested messages the server answers only for UID 4. The missing 9 and
            // 10 do not make the fetch fail, and the answer for 99 is thrown away.
            QCOMPARE(headers->size(), 1);
            QCOMPARE(headers->at(0).uid, 4u);
            QCOMPARE(headers->at(0).size, 100);
            QCOMPARE(headers->at(0).content, QByteArray("From: b@x.example\r\n"));
        }
        const auto seen = server.finish();
        QVERIFY(seen.tls_established);
        // UTF-8 password, as the SMTP login sends it, and only once encrypted.
        QCOMPARE(seen.auth_password, QByteArray("pässwörd"));
        QVERIFY(seen.auth_over_tls);
        // With implicit TLS the line is encrypted from the start, so STARTTLS must be absent; on
        // the plain port it must be there.
        QCOMPARE(sent(seen, "STARTTLS"), !implicit_tls);
        QVERIFY(sent(seen, "LIST \"\" \"*\" RETURN (SPECIAL-USE)"));
        QVERIFY(sent(seen, "EXAMINE INBOX"));
        QVERIFY(sent(seen, "UID SEARCH UID 5:*"));
        // The UIDs 4, 9 and 10 shrink to 4,9:10. BODY.PEEK matters: a fetch of plain BODY[ would
        // set \Seen on the message.
        QVERIFY(sent(seen, "UID FETCH 4,9:10 (UID RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM MESSAGE-ID)])"));
        QVERIFY(sent(seen, "LOGOUT"));
        // Read-only: nothing that selects for writing, stores a flag, copies, moves or expunges.
        for (const QByteArray& c : seen.commands) {
            // Matched as prefixes, so a command with any arguments is caught. EXAMINE opens a
            // mailbox read-only, which is why SELECT is on the list.
            for (const char* writer : {"SELECT", "STORE", "UID STORE", "COPY", "MOVE", "UID MOVE", "EXPUNGE",
                                       "DELETE", "APPEND", "FETCH 4 (BODY["})
                QVERIFY2(!c.startsWith(writer), c.constData());
        }
    }

    // Each row builds its script in a lambda that is called on the spot: it takes the working
    // script, spoils one answer and hands over the result. The reason column holds only the part
    // that must appear, so wording around it may change.
    void failures_are_classified_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("implicit_tls");
        QTest::addColumn<ImapFailure>("failure");
        QTest::addColumn<QString>("reason"); // a part of the reason
        QTest::addColumn<bool>("logged_in"); // the scan commands are attempted

        QTest::newRow("NO on LOGIN, the server's words kept")
            << [] {
                   Script s = script(true);
                   s.greeting = "* OK [CAPABILITY IMAP4rev1] ready"; // no AUTH=PLAIN: LOGIN is used
                   s.actions["LOGIN"] = FakeImapServer::reply("{tag} NO [AUTHENTICATIONFAILED] Authentication failed.");
                   return s;
               }()
            << true << ImapFailure::LoginRefused
            << u"Login rejected by the mail server. Double-check the username/password -- some providers (Gmail, "
               u"Microsoft 365, Zoho) require a separate 'app password' instead of your normal account password. "
               u"Server said: NO [AUTHENTICATIONFAILED] Authentication failed."_qs
            << false;
        // The greeting from script(true) offers AUTH=PLAIN, so the refusal meets AUTHENTICATE here
        // and has to end in the same class as one on LOGIN.
        QTest::newRow("NO on AUTHENTICATE")
            << [] {
                   Script s = script(true);
                   s.actions["AUTHENTICATE"] = FakeImapServer::reply("{tag} NO bad password");
                   return s;
               }()
            << true << ImapFailure::LoginRefused << u"Server said: NO bad password"_qs << false;
        // Login and LIST still succeed, so the failure first shows inside read_everything. The
        // reason names the command before the server's words.
        QTest::newRow("BAD on EXAMINE")
            << [] {
                   Script s = script(true);
                   s.actions["EXAMINE"] = FakeImapServer::reply("{tag} BAD Error in IMAP command");
                   return s;
               }()
            << true << ImapFailure::ServerError << u"EXAMINE INBOX: BAD Error in IMAP command"_qs << true;
        // The search has to return UIDs so that there is something to fetch. The literal then
        // promises 400 bytes, and the connection closes after a handful of them.
        QTest::newRow("dropped in the middle of a FETCH")
            << [] {
                   Script s = script(true);
                   s.actions["UID SEARCH"] = FakeImapServer::reply("* SEARCH 1 2\r\n{tag} OK done");
                   s.actions["UID FETCH"] = FakeImapServer::reply_and_close(
                       "* 1 FETCH (UID 1 BODY[HEADER.FIELDS (FROM)] {400}\r\nFrom: a");
                   return s;
               }()
            << true << ImapFailure::ServerError << u"connection closed"_qs << true;
        // The announced bytes never follow. The client has to refuse on the number alone; one that
        // waited for the data would end with TimedOut instead of ServerError.
        QTest::newRow("a huge literal is refused before it is read")
            << [] {
                   Script s = script(true);
                   s.actions["UID SEARCH"] = FakeImapServer::reply("* SEARCH 1\r\n{tag} OK done");
                   s.actions["UID FETCH"] =
                       FakeImapServer::reply("* 1 FETCH (UID 1 BODY[HEADER.FIELDS (FROM)] {2000000000}");
                   return s;
               }()
            << true << ImapFailure::ServerError << u"announced 2000000000 bytes of data"_qs << true;
        // The folder name lacks its closing quote.
        QTest::newRow("a response that does not parse")
            << [] {
                   Script s = script(true);
                   s.actions["LIST"] = FakeImapServer::reply("* LIST (\\Junk \"/\" \"Junk\r\n{tag} OK done");
                   return s;
               }()
            << true << ImapFailure::ServerError << u"cannot be read"_qs << true;
        // BYE is the server's own notice that it ends the session, so the reason says that rather
        // than reporting a lost connection.
        QTest::newRow("BYE instead of an answer")
            << [] {
                   Script s = script(true);
                   s.actions["LIST"] = FakeImapServer::reply_and_close("* BYE going down");
                   return s;
               }()
            << true << ImapFailure::ServerError << u"closed the session"_qs << true;
        // An SMTP greeting, as from a wrong port. TLS itself succeeds, yet the class is
        // CouldNotConnect because no IMAP session came about.
        QTest::newRow("a greeting that is not IMAP")
            << [] {
                   Script s = script(true);
                   s.greeting = "220 smtp.example ESMTP";
                   return s;
               }()
            << true << ImapFailure::CouldNotConnect << u"Could not connect to 127.0.0.1:"_qs << false;
        // AUTH=PLAIN is on offer but STARTTLS is not, so a client that only looked for a login
        // method would send the password unencrypted.
        QTest::newRow("STARTTLS not offered: no login in the clear")
            << [] {
                   Script s = script(false);
                   s.greeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready";
                   return s;
               }()
            << false << ImapFailure::TlsRefused << u"STARTTLS not offered"_qs << false;
        // PREAUTH means that the server regards the client as logged in already. IMAP allows
        // STARTTLS only before login, so this session could no longer be encrypted and has to be
        // given up.
        QTest::newRow("PREAUTH on a plain line")
            << [] {
                   Script s = script(false);
                   s.greeting = "* PREAUTH [CAPABILITY IMAP4rev1] welcome";
                   return s;
               }()
            << false << ImapFailure::TlsRefused << u"logged in before TLS"_qs << false;
        // Only "TLS" is compared because the rest of the text comes from Qt and its TLS backend.
        QTest::newRow("untrusted certificate")
            << [] {
                   Script s = script(true);
                   s.certificate = TestCa::shared()->untrustedCertificate();
                   return s;
               }()
            << true << ImapFailure::TlsRefused << u"TLS"_qs << false;
        // The connection begins in the clear here, and the host name still has to be checked once
        // STARTTLS has led to the handshake.
        QTest::newRow("certificate for another host, after STARTTLS")
            << [] {
                   Script s = script(false);
                   s.certificate = TestCa::shared()->wrongHostCertificate();
                   return s;
               }()
            << false << ImapFailure::TlsRefused << u"Server refused STARTTLS"_qs << false;
    }
    void failures_are_classified() {
        QFETCH(Script, script);
        QFETCH(bool, implicit_tls);
        QFETCH(ImapFailure, failure);
        QFETCH(QString, reason);
        QFETCH(bool, logged_in);
        FakeImapServer server(script);
        QVERIFY(server.listening());
        {
            ImapClient client(account(server.port()), options(implicit_tls));
            const bool opened = client.open();
            // Tells apart when a failure shows: up to and including the login open() must return
            // false, after it open() must succeed and a later command must fail.
            QCOMPARE(opened, logged_in);
            if (opened)
                QVERIFY(!read_everything(client));
            QCOMPARE(client.failure(), failure);
            QVERIFY2(client.reason().contains(reason), qPrintable(client.reason()));
            // The reason is shown to users, so it must not carry the password, not even when the
            // login itself was refused.
            QVERIFY(!client.reason().contains(u"s3cret"_qs));
        }
        const auto seen = server.finish();
        // The password goes nowhere but over TLS.
        if (!seen.auth_password.isEmpty())
            QVERIFY(seen.auth_over_tls);
    }

    // One row is silent before the login and one after it, so both the wait in open() and the wait
    // for a command's answer are covered.
    void silent_server_times_out_data() {
        QTest::addColumn<bool>("silent_greeting");
        QTest::newRow("no greeting") << true;
        QTest::newRow("no answer to LIST") << false;
    }
    void silent_server_times_out() {
        QFETCH(bool, silent_greeting);
        Script s = script(true);
        s.silent_greeting = silent_greeting;
        // Set for both rows, though without a greeting the client does not get as far as LIST.
        s.actions["LIST"] = FakeImapServer::silence();
        FakeImapServer server(s);
        ImapClient client(account(server.port()), options(true, 1));
        QElapsedTimer timer;
        timer.start();
        const bool opened = client.open();
        QCOMPARE(opened, !silent_greeting);
        if (opened)
            QVERIFY(!client.list_folders());
        QCOMPARE(client.failure(), ImapFailure::TimedOut);
        QVERIFY2(client.reason().contains(u"timed out after 1 s"_qs), qPrintable(client.reason()));
        // Generous against the 1 s timeout, to allow for a slow machine, yet below the 10 s that
        // options() gives by default, so a client that ignored its setting would fail here.
        QVERIFY(timer.elapsed() < 8000);
    }

    void nothing_listens() {
        quint16 port = 0;
        {
            // Borrows a port: the probe server listens just long enough to learn a number, and
            // once the block ends nobody answers on it.
            FakeImapServer probe(script(true));
            port = probe.port();
        }
        ImapClient client(account(port), options(true, 2));
        QVERIFY(!client.open());
        QCOMPARE(client.failure(), ImapFailure::CouldNotConnect);
        // Only the start is compared, since what follows the dash is the reason for the failed
        // connection and can differ between systems.
        QVERIFY2(client.reason().startsWith(u"Could not connect to 127.0.0.1:%1 \u2014 "_qs.arg(port)),
                 qPrintable(client.reason()));
    }

    // A password that a quoted string cannot carry goes as a literal, after the server's go-ahead.
    void login_with_a_literal_password() {
        // Without AUTH=PLAIN in the greeting the client uses LOGIN, the command in which the
        // password is an IMAP string argument.
        Script s = script(true);
        s.greeting = "* OK [CAPABILITY IMAP4rev1] ready";
        s.actions["LOGIN"] = FakeImapServer::reply("+ go ahead");
        FakeImapServer server(s);
        ImapClient client(account(server.port(), QStringLiteral("pä\"ss")), options(true, 2));
        QVERIFY(!client.open()); // the fake stops after the go-ahead; what matters is the line
        const auto seen = server.finish();
        // The length counts UTF-8 bytes, not characters: p, the quote and two s take one byte each
        // and ä takes two, which makes 6. The quote alone could be escaped; ä is what a quoted
        // string, limited to 7 bits, cannot hold.
        QVERIFY(sent(seen, "LOGIN alice@example.com {6}"));
        QVERIFY(seen.lines.contains(QByteArray("pä\"ss")));
    }
};

QTEST_GUILESS_MAIN(TestImapClient)
#include "test_imap_client.moc"
