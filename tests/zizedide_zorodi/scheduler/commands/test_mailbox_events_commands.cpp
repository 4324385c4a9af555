// What mailbox reading stored, through the controller and the fake view: the "Replies and bounces" window's
// rows and their words, a journal that cannot be read, today's counts in the results panel, and a read that
// comes back after the controller is gone.
#include "tests/support/scheduler_fixture.h"

#include "send_journal/mailbox_journal.h"
#include "send_journal/sqlite_db.h"

#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using Rows = std::vector<zorodi::TableCells>;

namespace {

const QString ACCOUNT = u"sales@alpha.example"_s;

// One stored event; uids go up with each call, so the journal keeps them in the order written.
void store(const SchedulerFixture& f, const QString& kind, const QString& address, const QString& found_at,
           const QString& detail = {}) {
    static std::int64_t uid = 0;
    send_journal::MailboxEvent e;
    e.account_email = ACCOUNT;
    e.folder = u"INBOX"_s;
    e.uid_validity = 1;
    e.uid = ++uid;
    e.kind = kind;
    e.address = address;
    e.detail = detail;
    e.found_at = found_at;
    QCOMPARE(send_journal::record_mailbox_event(f.paths.send_journal_file, e), std::optional(true));
}

// The fixture's clock stands on this day.
QString on_today(const char* time) {
    return FakeClock::default_start().date().toString(Qt::ISODate) + u'T' + QLatin1StringView(time);
}

void make_unreadable(const QString& path) {
    QFile junk(path);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
}

} // namespace

class TestMailboxEventsCommands : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SchedulerFixture> f_;

    FakeRepliesWindow& open_window() {
        f_->app().on_replies_and_bounces();
        return *f_->view.replies_windows.back();
    }

private slots:
    void init() {
        f_ = std::make_unique<SchedulerFixture>();
        auto reading = f_->account(ACCOUNT);
        reading["imap_host"] = "imap.alpha.example";
        reading["imap_port"] = 993;
        f_->write_settings(list({reading}));
        f_->write_queue({});
    }

    void events_are_listed_newest_first_in_words() {
        f_->start_app();
        FakeRepliesWindow& window = open_window();
        QTRY_COMPARE(window.fills, 1);
        QVERIFY(window.rows.empty());
        QVERIFY(window.error.isEmpty());
        QCOMPARE(
            window.request.empty_text,
            u"Nothing recorded yet. Replies, bounces and unsubscribe mails are listed here once a sending "
            "account's mailbox is read: see \"Replies, bounces and unsubscribe mails\" in Troubleshooting."_s);

        // The order is the order stored, whatever the times say.
        store(*f_, u"hard_bounce"_s, u"bob@example.org"_s, u"2024-03-11T23:59:59"_s, u"5.1.1 user unknown"_s);
        store(*f_, u"soft_bounce"_s, u"carol@example.net"_s, on_today("08:05:09"), u"4.2.2 mailbox full"_s);
        store(*f_, u"reply"_s, u"dave@example.org"_s, on_today("07:00:00"), u"Re: Hello"_s);
        store(*f_, u"auto_reply"_s, u"erin@example.org"_s, on_today("09:00:00"));
        store(*f_, u"unsubscribe"_s, u"fay@example.org"_s, on_today("09:30:00"));
        store(*f_, u"forwarded"_s, u"gil@example.org"_s, u"not a time"_s); // a kind no version writes
        window.refresh();
        QTRY_COMPARE(window.fills, 2);
        const QString today = FakeClock::default_start().date().toString(Qt::ISODate);
        QCOMPARE(window.rows,
                 (Rows{{u"not a time"_s, ACCOUNT, u"forwarded"_s, u"gil@example.org"_s, QString()},
                       {today + u" 09:30"_s, ACCOUNT, u"Unsubscribe"_s, u"fay@example.org"_s, QString()},
                       {today + u" 09:00"_s, ACCOUNT, u"Automatic reply"_s, u"erin@example.org"_s, QString()},
                       {today + u" 07:00"_s, ACCOUNT, u"Reply"_s, u"dave@example.org"_s, u"Re: Hello"_s},
                       {today + u" 08:05"_s, ACCOUNT, u"Soft bounce"_s, u"carol@example.net"_s,
                        u"4.2.2 mailbox full"_s},
                       {u"2024-03-11 23:59"_s, ACCOUNT, u"Hard bounce"_s, u"bob@example.org"_s,
                        u"5.1.1 user unknown"_s}}));

        // Asked again while open: the same window, raised and read anew.
        store(*f_, u"reply"_s, u"hal@example.org"_s, on_today("10:00:00"));
        f_->app().on_replies_and_bounces();
        QCOMPARE(f_->view.replies_windows.size(), std::size_t(1));
        QCOMPARE(window.raised, 1);
        QTRY_COMPARE(window.fills, 3);
        QCOMPARE(window.rows.size(), std::size_t(7));
        QCOMPARE(window.rows.front().at(3), u"hal@example.org"_s);

        // Once closed, the command opens a new one.
        window.open = false;
        FakeRepliesWindow& second = open_window();
        QCOMPARE(f_->view.replies_windows.size(), std::size_t(2));
        QTRY_COMPARE(second.fills, 1);
        QCOMPARE(second.rows.size(), std::size_t(7));
    }

    void an_unreadable_journal_says_so_in_place_of_the_list() {
        make_unreadable(f_->paths.send_journal_file);
        f_->start_app();
        FakeRepliesWindow& window = open_window();
        QTRY_COMPARE(window.fills, 1);
        QVERIFY(window.rows.empty());
        QCOMPARE(window.error,
                 u"The send journal could not be read, so there are no replies or bounces to show: "_s +
                     f_->paths.send_journal_file);
        QCOMPARE(f_->view.dashboard.mailbox_today,
                 u"Today's replies and bounces: the send journal could not be read."_s);
    }

    // Read at start-up; automatic replies and unsubscribe mails count as neither, yesterday's not at all.
    void todays_counts_in_the_results_panel_data() {
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QStringList>("kinds"); // stored today, after one reply and one bounce yesterday
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing yet") << true << QStringList{} << u"Today: 0 replies, 0 bounces."_s;
        QTest::newRow("one of each") << true
                                     << QStringList{u"reply"_s, u"soft_bounce"_s, u"auto_reply"_s,
                                                    u"unsubscribe"_s}
                                     << u"Today: 1 reply, 1 bounce."_s;
        QTest::newRow("several") << true
                                 << QStringList{u"reply"_s, u"hard_bounce"_s, u"reply"_s, u"soft_bounce"_s}
                                 << u"Today: 2 replies, 2 bounces."_s;
        QTest::newRow("no account reads its mailbox")
            << false << QStringList{}
            << u"Today: 0 replies, 0 bounces -- no mailbox is read (no account has an IMAP server)."_s;
    }
    void todays_counts_in_the_results_panel() {
        QFETCH(bool, reading);
        QFETCH(QStringList, kinds);
        QFETCH(QString, line);
        if (!reading)
            f_->write_settings(list({f_->account(ACCOUNT)}));
        store(*f_, u"reply"_s, u"old@example.org"_s, u"2024-03-11T23:59:59"_s);
        store(*f_, u"hard_bounce"_s, u"old2@example.org"_s, u"2024-03-11T12:00:00"_s);
        for (const QString& kind : kinds)
            store(*f_, kind, u"lead@example.org"_s, on_today("00:00:00"));
        f_->start_app();
        QCOMPARE(f_->view.dashboard.mailbox_today, line);

        // Past midnight nothing is stored until a scan, and a scan reads the counts again.
        f_->clock.set_now(FakeClock::default_start().addDays(1));
        f_->app()._update_status_bar();
        QVERIFY2(f_->view.dashboard.mailbox_today.startsWith(u"Today: 0 replies, 0 bounces"_s),
                 qPrintable(f_->view.dashboard.mailbox_today));
    }

    // The journal is held locked until the controller that asked is gone, so its answer comes back to
    // nobody; the next controller's answers arrive as usual.
    void a_late_answer_after_the_controller_is_gone_is_dropped() {
        store(*f_, u"reply"_s, u"dave@example.org"_s, on_today("07:00:00"));
        std::shared_ptr<FakeRepliesWindow> old_window;
        std::unique_ptr<send_journal::SqliteDb> lock;
        {
            zorodi::ZizedideApp app(
                f_->view,
                zorodi::AppServices{f_->vault, f_->clock, f_->timers, f_->keep_awake, f_->stub, f_->tester},
                f_->paths);
            lock = std::make_unique<send_journal::SqliteDb>(f_->paths.send_journal_file, 1000);
            QVERIFY(lock->exec("BEGIN EXCLUSIVE"));
            app.on_replies_and_bounces();
            old_window = f_->view.replies_windows.back();
        }
        lock.reset();
        f_->start_app();
        FakeRepliesWindow& new_window = open_window();
        QTRY_COMPARE(new_window.fills, 1);
        QCOMPARE(new_window.rows.size(), std::size_t(1));
        QCOMPARE(old_window->fills, 0);
    }
};

QTEST_GUILESS_MAIN(TestMailboxEventsCommands)
#include "test_mailbox_events_commands.moc"
