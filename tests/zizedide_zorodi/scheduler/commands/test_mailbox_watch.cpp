// Mailbox reading in the engine, end to end against dovecot on loopback: the scheduler sends (to a stub),
// a bounce for the first recipient and a reply from the second arrive in the sending mailbox, and after the
// scan neither is chosen again, the log says why, and the results panel and the open "Replies and bounces"
// window show them; a rescan changes nothing; the first pass of a Start waits for its read; the bounce-rate
// guard.
#include "send_journal/dns_check_store.h"
#include "send_journal/mailbox_journal.h"
#include "send_journal/send_journal.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/test_ca.h"
#include "zizedide_zorodi/health/dns_texts.h"
#include "zizedide_zorodi/scheduler/commands/mailbox_watch.h"

#include <QtTest>

#include <memory>

using smtp_zorodi::SendStatus;
using namespace Qt::StringLiterals;

namespace {

// Used three ways that must agree: the sending account in the settings, the login the dovecot
// server is built with, and the address the two mail builders below write into their headers.
const QString ACCOUNT = u"alice@example.com"_s;

// Builds a delivery report in three parts: a text for people, the machine-readable status, and the
// headers of the returned message. %1 is the sending account, %2 the failed recipient, in both
// Final-Recipient and the returned To, and %3 the id of the message that bounced. The blank lines
// matter: each ends a block of headers, and without them the fields after it would be read as part
// of the block before.
QByteArray bounce_for(const QString& recipient, const QString& message_id) {
    return QStringLiteral("From: MAILER-DAEMON@mx.example.net (Mail Delivery System)\r\nTo: %1\r\n"
                          "Subject: Undelivered Mail Returned to Sender\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/report; report-type=delivery-status; boundary=\"B\"\r\n\r\n"
                          "--B\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n"
                          "--B\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.net\r\n"
                          "\r\nFinal-Recipient: rfc822; %2\r\nAction: failed\r\nStatus: 5.1.1\r\n"
                          "Diagnostic-Code: smtp; 550 5.1.1 user unknown\r\n\r\n"
                          "--B\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: %1\r\nTo: %2\r\nMessage-ID: <%3>\r\n"
                          "\r\n--B--\r\n")
        .arg(ACCOUNT, recipient, message_id)
        .toUtf8();
}

// The sent message's id goes in twice: as it stands in In-Reply-To, which ties the reply to that
// message, and with "r-" in front as the reply's own id, so the two mails never share one. The
// sender is written as given, so a display name and capitals reach the reader unchanged.
QByteArray reply_from(const QString& sender, const QString& message_id) {
    return QStringLiteral("From: %1\r\nTo: %2\r\nSubject: Re: Hello\r\nIn-Reply-To: <%3>\r\n"
                          "Message-ID: <r-%3>\r\n\r\nSounds good, call me.\r\n")
        .arg(sender, ACCOUNT, message_id)
        .toUtf8();
}

} // namespace

// One server serves all the tests here and its mailbox is not emptied between them, while each
// test has its own SchedulerFixture. Mail delivered by one test is therefore still on the server
// when a later one reads it.
class TestMailboxWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<DovecotServer> server_;

    // The port comes from the running server, so this may be called only after initTestCase has
    // started it. The two IMAP fields are what makes an account's mailbox one to read.
    nlohmann::ordered_json reading_account(SchedulerFixture& f) {
        auto acct = f.account(ACCOUNT);
        acct["imap_host"] = "localhost";
        acct["imap_port"] = server_->starttls_port();
        return acct;
    }

private slots:
    // QtTest runs this once before the test functions, and a skip or a failure here keeps them
    // from running, so none of them needs to check for a missing server.
    void initTestCase() {
        if (!DovecotServer::available())
            QSKIP("dovecot-imapd is not installed (scripts/install-deps.sh installs it)");
        // The test authority is trusted before the server is built on it, so that it is in place
        // before any mailbox connection is made.
        QVERIFY(TestCa::shared() && TestCa::shared()->isValid());
        TestCa::shared()->trust();
        server_ = std::make_unique<DovecotServer>(*TestCa::shared(), ACCOUNT, u"secret"_s);
        QVERIFY2(server_->start(), qPrintable(server_->error()));
    }
    void cleanupTestCase() { server_.reset(); }

    // Five rows go to bob, carol, bob, carol and dave. The first two are sent, then bob's message
    // bounces and carol replies. The third send must therefore skip rows three and four and go to
    // dave.
    void bounce_and_reply_stop_further_sends() {
        SchedulerFixture f;
        // The journal stamps what a scan finds with the computer's clock, and the panel counts today's.
        f.clock.set_now(QDateTime::currentDateTime());
        auto acct = reading_account(f);
        // No wait between sends and a cap far above the five rows: neither can hold back a third
        // send, so what the scan found is what decides who gets it.
        acct["interval_hours"] = 0.0;
        acct["daily_cap"] = 50;
        f.write_settings(list({acct}));
        f.write_queue({f.row(u"bob@example.org"_s), f.row(u"carol@example.net"_s), f.row(u"bob@example.org"_s),
                       f.row(u"carol@example.net"_s), f.row(u"dave@example.org"_s)});
        auto& app = f.start_app();
        app.on_start();
        // The first pass waits for the read at Start, which finds an empty mailbox.
        QCOMPARE(f.stub.sent.size(), std::size_t(0));
        // The read runs against a real server, so its end cannot be fired by the fake timers. The
        // due timers are fired once, then the wait below lets the event loop run for up to 30
        // seconds until the first message reaches the stub.
        f.timers.fire_due();
        QTRY_COMPARE_WITH_TIMEOUT(f.stub.sent.size(), std::size_t(1), 30000);
        f.stub.deliver(0, SendStatus::Accepted, u"ok"_s);
        QCOMPARE(f.view.dashboard.mailbox_today, u"Today: 0 replies, 0 bounces."_s);
        app.on_replies_and_bounces();
        FakeRepliesWindow& window = *f.view.replies_windows.back();
        QTRY_COMPARE(window.fills, 1);
        // Fires timers one at a time until the second message is out. When no timer is left,
        // fire_next returns false and the loop ends, so a missing send fails the compare below and
        // does not hang the test.
        while (f.stub.sent.size() < 2 && f.timers.fire_next()) {
        }
        QCOMPARE(f.stub.sent.size(), std::size_t(2));
        f.stub.deliver(1, SendStatus::Accepted, u"ok"_s);
        // The ids are taken from the requests that were really sent, since the bounce and the
        // reply must name those very messages.
        const QString bob_id = f.stub.sent[0].request.message_id;
        const QString carol_id = f.stub.sent[1].request.message_id;
        QCOMPARE(f.stub.sent[1].request.to_addr, u"carol@example.net"_s);

        QVERIFY(server_->deliver(u"INBOX"_s, bounce_for(u"bob@example.org"_s, bob_id)));
        QVERIFY(server_->deliver(u"Junk"_s, reply_from(u"Carol <Carol@Example.NET>"_s, carol_id)));

        // The next Start reads them before its first pass, which passes over both for dave.
        app.on_pause();
        app.on_start();
        f.timers.fire_due();
        QTRY_COMPARE_WITH_TIMEOUT(f.stub.sent.size(), std::size_t(3), 30000);
        QCOMPARE(f.stub.sent[2].request.to_addr, u"dave@example.org"_s);
        f.stub.deliver(2, SendStatus::Accepted, u"ok"_s);
        QCOMPARE(f.view.count_starting(u"Reply from carol@example.net -- suppressed so it gets no further messages."_s), 1);
        // The line is made from the report's own fields: 5.1.1 from Status, then the
        // Diagnostic-Code text without its leading "smtp;".
        QCOMPARE(f.view.count_starting(u"Hard bounce for bob@example.org (sent from alice@example.com): 5.1.1 550 5.1.1 user unknown -- added to the suppression list."_s), 1);
        QCOMPARE(f.view.dashboard.mailbox_today, u"Today: 1 reply, 1 bounce."_s);
        QTRY_COMPARE(window.rows.size(), std::size_t(2));
        // The kinds are sorted before the compare because the two mails lie in different folders,
        // and the test does not fix which folder is read first.
        QStringList kinds{window.rows[0].at(2), window.rows[1].at(2)};
        kinds.sort();
        QCOMPARE(kinds, (QStringList{u"Hard bounce"_s, u"Reply"_s}));

        // Neither is chosen again in the passes that follow.
        for (int pass = 0; pass < 5; ++pass)
            QVERIFY(f.timers.fire_next());
        // Still three after five more passes: two rows are sent, two have addresses that are now
        // suppressed, and dave's is sent.
        QCOMPARE(f.stub.sent.size(), std::size_t(3));
        const QByteArray suppressed = read_file_bytes(f.paths.suppression_file);
        QVERIFY2(suppressed.contains("bob@example.org") && suppressed.contains("carol@example.net"),
                 suppressed.constData());
        // The rows keep the status the server gave them: it did accept the messages.
        QCOMPARE(f.saved_queue()[0].status, u"sent"_s);

        // A rescan finds the same messages and changes nothing.
        QCOMPARE(send_journal::mailbox_events(f.paths.send_journal_file)->size(), std::size_t(2));
        // Overwrites the position the earlier scans reached in INBOX, so that the next scan meets
        // the recorded bounce again. The last check of this test shows that the scan moved the
        // position forward once more.
        QVERIFY(send_journal::save_mailbox_cursor(f.paths.send_journal_file, ACCOUNT, u"INBOX"_s, {0, 1}));
        app.on_pause();
        app.on_start();
        f.timers.fire_due();
        // No send is to be expected here, so the test waits for the number of running scans to
        // drop to zero instead.
        QTRY_COMPARE_WITH_TIMEOUT(app.mailbox_scans_running(), 0, 30000);
        QCOMPARE(send_journal::mailbox_events(f.paths.send_journal_file)->size(), std::size_t(2));
        QCOMPARE(f.view.count_starting(u"Hard bounce for bob@example.org"_s), 1);
        QVERIFY(send_journal::read_mailbox_cursor(f.paths.send_journal_file, ACCOUNT, u"INBOX"_s)->next_uid > 1);
    }

    // A Start that waited for the answer about the domain's DNS reads the mailbox all the same.
    void a_start_after_the_dns_question_reads_first() {
        SchedulerFixture f;
        f.write_settings(list({reading_account(f)}));
        f.write_queue({f.row(u"bob@example.org"_s)});
        std::vector<zorodi::DnsLine> lines = zorodi::unchecked_dns_lines();
        // One stored finding, a missing SPF record, is enough to make Start ask. It is stamped
        // with the fixture's clock, so at Start the check is as fresh as it can be.
        lines[1] = {zorodi::DnsRecordKind::SPF, zorodi::DnsVerdict::Missing, u"no SPF record"_s};
        const QString checked_at = f.clock.now().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s);
        QVERIFY(send_journal::save_dns_checks(
            f.paths.send_journal_file,
            {{u"example.com"_s, checked_at, QString::fromStdString(zorodi::dns_lines_to_json(lines)), {}}}));
        auto& app = f.start_app();
        // With answers held, on_start returns while the question is still open. The yes arrives at
        // release_all, and the start goes on from there, outside the original call.
        f.view.hold_answers = true;
        f.view.answers = {true};
        app.on_start();
        QCOMPARE(f.view.held_count(), 1);
        f.view.release_all();
        QVERIFY(app.is_running());
        // Running but nothing sent: the first pass is still waiting for the mailbox read, as in a
        // Start without a question. The cursor checked at the end exists because that read took
        // place.
        QCOMPARE(f.stub.sent.size(), std::size_t(0));
        f.timers.fire_due();
        QTRY_COMPARE_WITH_TIMEOUT(f.stub.sent.size(), std::size_t(1), 30000);
        QVERIFY(send_journal::read_mailbox_cursor(f.paths.send_journal_file, ACCOUNT, u"INBOX"_s));
    }

    // The vault's password is replaced before Start, so the server refuses the login. The queue is
    // empty, which shows that a Start reads the mailbox even with nothing to send. The scan must
    // still end, and warn once.
    void a_wrong_password_is_a_warning() {
        SchedulerFixture f;
        f.write_settings(list({reading_account(f)}));
        f.write_queue({});
        auto& app = f.start_app();
        f.vault.put(ACCOUNT, u"not the password"_s);
        app.on_start();
        f.timers.fire_due();
        QTRY_COMPARE_WITH_TIMEOUT(app.mailbox_scans_running(), 0, 30000);
        QCOMPARE(f.view.count_starting(u"WARNING: could not read the mailbox of alice@example.com -- Login rejected"_s), 1);
    }

    // More than 3% hard bounces of at least 20 accepted sends in 7 days: the account is turned off.
    void bounce_rate_guard_data() {
        // The rows sit on both sides of each limit. One bounce in 19 is over 5%, but 19 sends are
        // too few to judge; one in 20 is 5% and enough. Three in 100 is exactly 3%, which does not
        // count as more; four is.
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("bounces");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("1 of 19: too few sends") << 19 << 1 << false;
        QTest::newRow("1 of 20: 5%") << 20 << 1 << true;
        QTest::newRow("3 of 100: 3%, not more") << 100 << 3 << false;
        QTest::newRow("4 of 100") << 100 << 4 << true;
    }
    void bounce_rate_guard() {
        QFETCH(int, accepted);
        QFETCH(int, bounces);
        QFETCH(bool, disabled);
        SchedulerFixture f;
        f.write_settings(list({reading_account(f)}));
        f.write_queue({});
        // The history is written straight into the journal, as begun and then accepted attempts to
        // r0, r1 and so on; nothing goes through the stub.
        for (int i = 0; i < accepted; ++i) {
            const auto id = send_journal::begin_attempt(f.paths.send_journal_file, u"m%1"_s.arg(i), f.paths.default_csv,
                                                        ACCOUNT, u"r%1@example.org"_s.arg(i), u"s"_s, u"b"_s);
            QVERIFY(id && send_journal::complete_attempt(f.paths.send_journal_file, *id,
                                                         send_journal::JournalState::Accepted, u"ok"_s));
        }
        for (int i = 0; i < bounces; ++i) {
            send_journal::MailboxEvent e;
            e.account_email = ACCOUNT;
            // A folder name of its own keeps these invented uids, counted from 1, apart from those
            // of the mails on the server. The addresses are the first ones used above, so each
            // bounce belongs to an accepted send.
            e.folder = u"OLD"_s;
            e.uid_validity = 1;
            e.uid = i + 1;
            e.kind = u"hard_bounce"_s;
            e.address = u"r%1@example.org"_s.arg(i);
            QVERIFY(send_journal::record_mailbox_event(f.paths.send_journal_file, e));
        }
        auto& app = f.start_app();
        app.on_start();
        f.timers.fire_due();
        QTRY_COMPARE_WITH_TIMEOUT(app.mailbox_scans_running(), 0, 30000);
        // Read from the settings on disk, so the account is still off after a restart and not just
        // in memory.
        QCOMPARE(f.saved_settings()["accounts"][0]["enabled"].get<bool>(), !disabled);
        QCOMPARE(f.view.count_starting(u"WARNING: Disabling alice@example.com -- "_s), disabled ? 1 : 0);
        QCOMPARE(f.view.attention_line.contains(u"1 account(s) turned off for too many hard bounces -- see the log"_s),
                 disabled);
        if (disabled)
            QVERIFY(f.view.messages_starting(u"WARNING: Disabling"_s).first().contains(
                u"%1 hard bounces of %2 accepted sends in the last 7 days (more than 3%)"_s.arg(bounces).arg(accepted)));
    }
};

// The main without a GUI still creates an application object, and so the event loop that the QTRY
// waits depend on.
QTEST_GUILESS_MAIN(TestMailboxWatch)
#include "test_mailbox_watch.moc"
