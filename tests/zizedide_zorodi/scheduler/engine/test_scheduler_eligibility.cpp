// Day reset, due test and row choice of the scheduler, against a test clock.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QTimeZone>
#include <QtTest>

using zorodi::SendingAccount;

namespace {

// A time field given as minutes before now; a text stands for itself (empty or unreadable).
std::string time_value(const QVariant& minutes_ago, const QDateTime& now) {
    // An invalid variant becomes an empty field, which is how a time that was never recorded is
    // written here.
    if (!minutes_ago.isValid())
        return "";
    // Text has to be caught before the conversion to a number, where "yesterday" would become 0
    // and so mean now.
    if (minutes_ago.typeId() == QMetaType::QString)
        return minutes_ago.toString().toStdString();
    // Working in milliseconds keeps fractions of a minute. A negative value lies ahead: -60 gives
    // now plus 3,600,000 ms.
    return zorodi::format_iso_micro(now.addMSecs(qint64(-minutes_ago.toDouble() * 60000.0))).toStdString();
}

// The text has no offset and is first read as local time. Setting the zone keeps the clock reading
// and makes it UTC, and the conversion then keeps the instant, so the tests hold in whatever zone
// the machine uses.
QDateTime local_at_utc(const char* text) {
    QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    at.setTimeZone(QTimeZone::utc());
    return at.toLocalTime();
}

QStringList texts(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

} // namespace

// Checks when an account may send and which row it gets. Rules for one account are tested by
// building a record and calling the app's own methods with it, without a pass. Rules that join
// several accounts, or that depend on loading the files, go through on_start and the stub, which
// keeps sends in flight until a test delivers their results. Times are set relative to the
// fixture's clock, and a test moves that clock before firing a timer.
class TestSchedulerEligibility : public QObject {
    Q_OBJECT

private slots:
    // Three accounts at one domain capped at 2 a day, and one at another. a1 sent ten minutes ago, so its
    // interval keeps it back at first.
    void domain_cap_holds_across_the_domain_s_accounts() {
        SchedulerFixture f;
        nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
        // The second address spells the domain with capitals and still has to count towards the
        // same cap.
        for (const char* email : {"a1@one.example", "a2@One.Example", "a3@one.example", "b@two.example"}) {
            auto acct = f.account(QString::fromUtf8(email));
            acct["interval_hours"] = 1.0;
            accounts.push_back(acct);
        }
        // 600 seconds of a 3600-second interval have passed, so a1 sits out the first pass.
        accounts[0]["last_send_time"] = zorodi::format_iso_micro(f.clock.now().addSecs(-600)).toStdString();
        f.write_settings(accounts);
        // The caps stand beside the accounts at the top level of the settings, so they are added
        // to the file that was just written.
        auto doc = nlohmann::ordered_json::parse(read_file_bytes(f.paths.settings_file).toStdString());
        // The key's capitals and trailing blank must not keep the cap from matching. The second
        // domain has no account here and must add nothing to the capacity. The nested braces
        // become a JSON object because each inner pair starts with a string.
        doc["domain_daily_caps"] = {{"One.Example ", 2}, {"other.example", 1}};
        QVERIFY(write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2))));
        std::vector<QueueRow> rows;
        // The three passes send 3 + 1 + 3 = 7 messages, so with eight rows a missing sender is
        // never due to an empty queue.
        for (int i = 0; i < 8; ++i)
            rows.push_back(f.row(QStringLiteral("r%1@x.org").arg(i)));
        f.write_queue(rows);
        // Lists the sending addresses in dispatch order from a given index, so each pass can be
        // checked apart from the earlier ones.
        const auto senders = [&f](std::size_t from) {
            QStringList out;
            for (std::size_t i = from; i < f.stub.sent.size(); ++i)
                out << f.stub.sent[i].request.from_addr;
            return out;
        };

        auto& app = f.start_app();
        // 3 + 3 + 3 of the capped domain count 2; b's 3 count in full.
        QVERIFY2(f.view.capacity_line.startsWith(
                     QStringLiteral("Combined daily capacity across enabled accounts: 5/day ")),
                 qPrintable(f.view.capacity_line));
        // The daily total uses the capped capacity too: 2 for the shared domain plus 3 for the
        // other.
        QVERIFY2(f.view.status_line.contains(QStringLiteral("Today: 0/5")), qPrintable(f.view.status_line));
        app.on_start();
        // A send still out counts: a3 goes while a2's is out, and the cap is then full.
        QCOMPARE(senders(0), texts({"a2@One.Example", "a3@one.example", "b@two.example"}));
        for (std::size_t i = 0; i < f.stub.sent.size(); ++i)
            f.stub.deliver(i, smtp_zorodi::SendStatus::Accepted);
        // a1 has sent nothing itself today, so this label comes from the domain's count and not
        // from its own cap.
        QCOMPARE(f.view.account_rows.at(0).at(8), QStringLiteral("Cap reached"));

        // a1's interval is over, but its domain has sent its 2 today.
        f.clock.set_now(f.clock.now().addSecs(3600));
        // b sent exactly 3600 seconds ago, and an interval that has just run out counts as over.
        // a2 and a3 have also waited long enough but share the full domain.
        QVERIFY(f.timers.fire_next());
        QCOMPARE(senders(3), texts({"b@two.example"}));

        // The next day the counts of accounts not yet reset are yesterday's and do not hold a1 back.
        f.stub.deliver(3, smtp_zorodi::SendStatus::Accepted);
        // a1 comes first in the new pass, while a2 and a3 may still carry one send each from
        // yesterday. Counted as today's, those two would fill the cap.
        f.clock.set_now(f.clock.now().addDays(1));
        QVERIFY(f.timers.fire_next());
        // a3 is missing because a1 and a2 have already taken the new day's 2.
        QCOMPARE(senders(4), texts({"a1@one.example", "a2@One.Example", "b@two.example"}));
    }

    // The window rule next to the interval and the stagger; the clock is Tuesday 2024-03-12 10:00 UTC.
    void send_window_holds_the_account_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("due");
        QTest::addColumn<QString>("label");

        // An empty object changes nothing in the record, so this row shows that the account is
        // otherwise ready and that the window alone holds it in the closed cases.
        QTest::newRow("no window") << "{}" << true << "Ready now";
        QTest::newRow("inside")
            << R"({"send_window_start": "09:00", "send_window_end": "17:00", "time_zone": "UTC"})" << true
            << "Ready now";
        QTest::newRow("before the opening")
            << R"({"send_window_start": "10:30", "send_window_end": "17:00", "time_zone": "UTC"})" << false
            << "Outside window (opens Tue 10:30)";
        // An end earlier than the start means the window runs past midnight. 10:00 lies in the gap
        // between 06:00 and 22:00, so the next opening is still today.
        QTest::newRow("over midnight, closed")
            << R"({"send_window_start": "22:00", "send_window_end": "06:00", "time_zone": "UTC"})" << false
            << "Outside window (opens Tue 22:00)";
        // Without start and end times an allowed day is open from midnight, so on a Tuesday the
        // next opening is Wednesday at 00:00.
        QTest::newRow("weekday excluded") << R"({"send_days": ["mon", "wed"], "time_zone": "UTC"})" << false
                                          << "Outside window (opens Wed 00:00)";
        // 10:00 UTC is 23:00 in Auckland (UTC+13 in March).
        QTest::newRow("another zone, after its end")
            << R"({"send_window_start": "08:00", "send_window_end": "18:00", "time_zone": "Pacific/Auckland"})"
            << false << "Outside window (opens Wed 08:00)";
        // 23:00 in Auckland lies between 21:00 and the 01:00 end on the following day.
        QTest::newRow("another zone, over its midnight")
            << R"({"send_window_start": "21:00", "send_window_end": "01:00", "time_zone": "Pacific/Auckland"})"
            << true << "Ready now";
        // A window that cannot be read holds the account back. Unreadable times in the due test
        // below do the opposite and count as satisfied.
        QTest::newRow("unreadable") << R"({"send_window_start": "9 am", "send_window_end": "17:00"})" << false
                                    << "Send window unreadable";
    }

    // The due test and the label are checked on the same account, because the table must not
    // promise a send that the pass would refuse.
    void send_window_holds_the_account() {
        QFETCH(QString, window);
        QFETCH(bool, due);
        QFETCH(QString, label);

        SchedulerFixture f;
        f.clock.set_now(local_at_utc("2024-03-12T10:00:00"));
        auto& app = f.start_app();
        nlohmann::ordered_json record = f.account(QStringLiteral("a@example.com"));
        // Merges the window fields over the fixture's account, so the rows differ in nothing else.
        record.update(nlohmann::ordered_json::parse(window.toStdString()));
        const SendingAccount acct(record);
        QCOMPARE(app._due_to_send(acct), due);
        QCOMPARE(app._next_send_label(acct), label);
    }

    // The day reset was at midnight; the window opens at 09:00 Berlin time (08:00 UTC), and the 30-minute
    // stagger counts from then.
    void stagger_counts_from_the_window_opening() {
        SchedulerFixture f;
        // Berlin is one hour ahead of UTC on this date, so it is 08:00 there and the window is
        // still closed.
        f.clock.set_now(local_at_utc("2024-03-12T07:00:00"));
        auto& app = f.start_app();
        nlohmann::ordered_json record = f.account(QStringLiteral("a@example.com"));
        record["stagger_minutes"] = 30;
        record["day_reset_time"] =
            zorodi::format_iso_micro(local_at_utc("2024-03-12T00:00:00")).toStdString();
        record.update(nlohmann::ordered_json::parse(
            R"({"send_window_start": "09:00", "send_window_end": "17:00", "time_zone": "Europe/Berlin"})"));
        const SendingAccount acct(record);
        // While the window is closed the label gives its opening in the account's own zone and
        // leaves out the stagger.
        QCOMPARE(app._next_send_label(acct), QStringLiteral("Outside window (opens Tue 09:00)"));
        f.clock.set_now(local_at_utc("2024-03-12T08:10:00"));
        // Only 10 of the 30 minutes have passed since the opening. Counted from the midnight reset
        // it would be 490 minutes, and the account would wrongly be due.
        QVERIFY(!app._due_to_send(acct));
        QCOMPARE(app._next_send_label(acct), QStringLiteral("in 20m"));
        f.clock.set_now(local_at_utc("2024-03-12T08:30:00"));
        // Exactly 30 minutes after the opening is enough.
        QVERIFY(app._due_to_send(acct));

        // A reset later than the opening (a day begun inside the window) is what the stagger counts from.
        record["day_reset_time"] =
            zorodi::format_iso_micro(local_at_utc("2024-03-12T08:20:00")).toStdString();
        QVERIFY(!app._due_to_send(SendingAccount(record)));
        // The clock still stands at 08:30, ten minutes after the new reset time, which leaves 20
        // of the 30 minutes.
        QCOMPARE(app._next_send_label(SendingAccount(record)), QStringLiteral("in 20m"));
    }

    // Some columns are variants because a hand-edited record may hold a number, a text or nothing
    // in those fields.
    void due_test_data() {
        QTest::addColumn<int>("sent_today");
        QTest::addColumn<QVariant>("interval_hours");
        QTest::addColumn<QVariant>("last_send_ago"); // minutes; invalid: none
        QTest::addColumn<double>("stagger_minutes");
        QTest::addColumn<QVariant>("reset_ago"); // minutes; invalid: none
        QTest::addColumn<bool>("due");

        const QVariant none;
        // With no reset time there is nothing for the stagger to count from, so it does not hold
        // the account.
        QTest::newRow("first send, nothing recorded") << 0 << QVariant(3.0) << none << 30.0 << none << true;
        QTest::newRow("stagger 29 of 30 minutes")
            << 0 << QVariant(3.0) << none << 30.0 << QVariant(29) << false;
        QTest::newRow("stagger 30 of 30 minutes")
            << 0 << QVariant(3.0) << none << 30.0 << QVariant(30) << true;
        // The interval also applies to the first send of a day: only 120 of its 180 minutes have
        // passed since the last one.
        QTest::newRow("stagger over, yesterday's interval not")
            << 0 << QVariant(3.0) << QVariant(120) << 30.0 << QVariant(60) << false;
        // 174 minutes are 2.9 hours, just under the interval.
        QTest::newRow("interval 2.9 of 3 hours")
            << 1 << QVariant(3.0) << QVariant(174) << 0.0 << QVariant(600) << false;
        // After the first send of the day the stagger is ignored, even though only 1 of its 600
        // minutes has passed.
        QTest::newRow("interval 3 of 3 hours, stagger no longer counts")
            << 1 << QVariant(3.0) << QVariant(180) << 600.0 << QVariant(1) << true;
        // A negative stagger acts like none and does not put the account off.
        QTest::newRow("negative stagger") << 0 << QVariant(3.0) << none << -15.0 << QVariant(0) << true;
        QTest::newRow("zero stagger") << 0 << QVariant(3.0) << none << 0.0 << QVariant(0) << true;
        // The last send lies 60 minutes ahead, so the time passed is negative and below the
        // interval. The account waits instead of sending early.
        QTest::newRow("last send in the future (clock put back)")
            << 1 << QVariant(3.0) << QVariant(-60) << 0.0 << QVariant(0) << false;
        QTest::newRow("unreadable last send counts as satisfied")
            << 1 << QVariant(3.0) << QVariant(QStringLiteral("yesterday")) << 0.0 << QVariant(0) << true;
        // Ten minutes would be far too short for 3 hours, so the account is due only because the
        // interval cannot be read as a number.
        QTest::newRow("interval not a number counts as satisfied")
            << 1 << QVariant(QStringLiteral("three")) << QVariant(10) << 0.0 << QVariant(0) << true;
        QTest::newRow("unreadable reset time counts as satisfied")
            << 0 << QVariant(3.0) << none << 30.0 << QVariant(QStringLiteral("noon")) << true;
    }

    // Builds one record from the row's values and asks the due test directly, so neither row
    // choice nor dispatch can affect the answer.
    void due_test() {
        QFETCH(int, sent_today);
        QFETCH(QVariant, interval_hours);
        QFETCH(QVariant, last_send_ago);
        QFETCH(double, stagger_minutes);
        QFETCH(QVariant, reset_ago);
        QFETCH(bool, due);

        SchedulerFixture f;
        auto& app = f.start_app();
        nlohmann::ordered_json record = f.account(QStringLiteral("a@example.com"));
        record["sent_today"] = sent_today;
        // A text is stored as a JSON string, so the record really holds the wrong type.
        if (interval_hours.typeId() == QMetaType::QString)
            record["interval_hours"] = interval_hours.toString().toStdString();
        else
            record["interval_hours"] = interval_hours.toDouble();
        record["stagger_minutes"] = stagger_minutes;
        // Both times are counted from the clock the app itself uses, so the cases at the exact
        // limit are not upset by the running time of the test.
        record["last_send_time"] = time_value(last_send_ago, f.clock.now());
        record["day_reset_time"] = time_value(reset_ago, f.clock.now());
        QCOMPARE(app._due_to_send(SendingAccount(record)), due);
    }

    // A last send or day reset 10 minutes ago, written the way a person or another system may write it,
    // still holds a 3-hour interval and a 30-minute stagger.
    void pacing_holds_for_every_time_form_data() {
        // The first three values are Qt format strings, while the last two are suffixes that the
        // test recognises and appends itself.
        QTest::addColumn<QString>("form");
        QTest::newRow("blank separator") << QStringLiteral("yyyy-MM-dd HH:mm:ss");
        QTest::newRow("blank, fraction") << QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
        QTest::newRow("no seconds") << QStringLiteral("yyyy-MM-ddTHH:mm");
        QTest::newRow("UTC with Z") << QStringLiteral("Z");
        QTest::newRow("UTC offset +05:30") << QStringLiteral("+05:30");
    }

    // A form that could not be read would count as satisfied and let the account send too early,
    // so both times have to be understood in every form.
    void pacing_holds_for_every_time_form() {
        QFETCH(QString, form);
        SchedulerFixture f;
        auto& app = f.start_app();
        const QDateTime ten_ago = f.clock.now().addSecs(-600);
        QString text;
        // Both suffix forms write the same instant in another zone. 19800 seconds are 5.5 hours,
        // so the clock reading differs from local time and only the suffix tells by how much.
        if (form == u"Z")
            text = ten_ago.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + form;
        else if (form == u"+05:30")
            text =
                ten_ago.toTimeZone(QTimeZone(19800)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + form;
        else
            text = ten_ago.toString(form);

        nlohmann::ordered_json record = f.account(QStringLiteral("a@example.com"));
        // One send today takes the stagger out of play, so only the interval can hold the account.
        record["sent_today"] = 1;
        record["last_send_time"] = text.toStdString();
        QVERIFY(!app._due_to_send(SendingAccount(record)));
        // 180 minutes less the 10 that have passed leave 170, which is 2 hours 50 minutes.
        QCOMPARE(app._next_send_label(SendingAccount(record)), QStringLiteral("in 2h 50m"));

        // Starting from a fresh record drops the last send, so now only the stagger can hold the
        // account: 30 less 10 leaves 20 minutes.
        record = f.account(QStringLiteral("a@example.com"));
        record["stagger_minutes"] = 30;
        record["day_reset_time"] = text.toStdString();
        QVERIFY(!app._due_to_send(SendingAccount(record)));
        QCOMPARE(app._next_send_label(SendingAccount(record)), QStringLiteral("in 20m"));
    }

    // Numbers a hand edit may write (a fractional stagger, whole numbers with a point) keep the account in
    // the pass, in the table and in its pacing.
    void hand_written_numbers_keep_the_account_sending_data() {
        QTest::addColumn<double>("stagger");
        QTest::addColumn<int>("reset_minutes_ago");
        QTest::addColumn<bool>("with_points");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("next_send");
        // Eight minutes are past 7.5, so the account is ready.
        QTest::newRow("stagger 7.5, reset 8 minutes ago")
            << 7.5 << 8 << false << true << QStringLiteral("Ready now");
        // 7.25 less 6 leaves 1.25 minutes, which the label shows as 1 while the account is still
        // held.
        QTest::newRow("stagger 7.25, reset 6 minutes ago")
            << 7.25 << 6 << false << false << QStringLiteral("in 1m");
        QTest::newRow("cap, sent_today and port with a point")
            << 0.0 << 60 << true << true << QStringLiteral("Ready now");
    }

    // The record goes through the settings file and a whole pass, so loading, table and dispatch
    // all have to accept the numbers.
    void hand_written_numbers_keep_the_account_sending() {
        QFETCH(double, stagger);
        QFETCH(int, reset_minutes_ago);
        QFETCH(bool, with_points);
        QFETCH(bool, sends);
        QFETCH(QString, next_send);
        SchedulerFixture f;
        nlohmann::ordered_json record = f.account(QStringLiteral("a@example.com"));
        record["stagger_minutes"] = stagger;
        record["day_reset_time"] =
            zorodi::format_iso_micro(f.clock.now().addSecs(-60 * reset_minutes_ago)).toStdString();
        // Written with a point, these reach the file as JSON floating-point numbers. One of five
        // sends is used, so the cap leaves room for the send.
        if (with_points) {
            record["daily_cap"] = 5.0;
            record["sent_today"] = 1.0;
            record["port"] = 2525.0;
        }
        f.write_settings(nlohmann::ordered_json::array({record}));
        f.write_queue({f.row(QStringLiteral("r@x.org"))});
        auto& app = f.start_app();
        QCOMPARE(f.view.account_rows.at(0).at(8), next_send);
        app.on_start();
        // A skipped account would also send nothing, so the log is checked to tell that from an
        // account held by its stagger.
        QCOMPARE(f.view.count_starting(QStringLiteral("WARNING: skipping")), 0);
        QCOMPARE(f.stub.sent.size(), std::size_t(sends ? 1 : 0));
        const zorodi::TableCells& cells = f.view.account_rows.at(0);
        // The fraction has to survive in the table: 7.5 is shown as 7.5 and not cut to 7.
        QCOMPARE(cells.at(4), with_points ? QStringLiteral("0") : QString::number(stagger));
        if (with_points) {
            // The port must reach the request as plain digits, without the point.
            QCOMPARE(f.stub.sent[0].request.port, QStringLiteral("2525"));
            QCOMPARE(cells.at(2), QStringLiteral("5"));
            // The count still reads 1 because the stub has not delivered a result for the new
            // send.
            QCOMPARE(cells.at(5), QStringLiteral("1"));
        }
    }

    // A value of -1 puts the last reset on tomorrow's date, as after a clock is put back. Whenever
    // the stored date differs from today, earlier or later, the count is reset.
    void day_reset_data() {
        QTest::addColumn<int>("last_reset_days_ago"); // 999: never reset
        QTest::addColumn<bool>("resets");
        QTest::newRow("already reset today") << 0 << false;
        QTest::newRow("reset yesterday") << 1 << true;
        QTest::newRow("clock put back to the previous day") << -1 << true;
        QTest::newRow("never reset") << 999 << true;
    }

    void day_reset() {
        QFETCH(int, last_reset_days_ago);
        QFETCH(bool, resets);
        SchedulerFixture f;
        auto& app = f.start_app();
        nlohmann::ordered_json record = f.account(QStringLiteral("a@example.com"));
        record["last_reset_date"] =
            last_reset_days_ago == 999
                ? std::string()
                : zorodi::format_iso_date(f.clock.now().date().addDays(-last_reset_days_ago)).toStdString();
        record["sent_today"] = 2;
        SendingAccount acct(record);
        // Taken before the call, so the row without a reset can show that the time was left alone.
        const QString old_reset_time = acct.day_reset_time();
        app._reset_daily_count_if_needed(acct);
        QCOMPARE(acct.last_reset_date(), zorodi::format_iso_date(f.clock.now().date()));
        QCOMPARE(acct.sent_today(), resets ? 0 : 2);
        // The reset time moves only with a real reset. If it moved on each call, the stagger would
        // start over every time and might never run out.
        QCOMPARE(acct.day_reset_time(), resets ? zorodi::format_iso_micro(f.clock.now()) : old_reset_time);
    }

    // The expected value is the row's place in the queue, so the cases also show that the first
    // suitable row wins.
    void row_choice_data() {
        QTest::addColumn<QStringList>("rows"); // "status|email|preferred"
        QTest::addColumn<QByteArray>("suppression");
        QTest::addColumn<int>("chosen"); // index, -1 for none

        QTest::newRow("first approved row")
            << texts({"draft|a@x.org|", "approved|b@x.org|", "approved|c@x.org|"}) << QByteArray() << 1;
        // The test asks with other capitals and another blank than the row has, so both sides have
        // to be trimmed and compared without regard to case.
        QTest::newRow("preferred account written in capitals")
            << texts({"approved|a@x.org| ALICE@Example.COM "}) << QByteArray() << 0;
        // A row reserved for another account is left for that account, even when nothing else can
        // be sent.
        QTest::newRow("reserved for another account")
            << texts({"approved|a@x.org|bob@example.com"}) << QByteArray() << -1;
        // The address has to be taken out of the display-name form and put in lower case before it
        // matches the list.
        QTest::newRow("suppressed address passed over")
            << texts({"approved|Dana <DANA@x.org>|", "approved|e@x.org|"}) << QByteArray("dana@x.org\n") << 1;
        // Two addresses in one field count as invalid too, so the third row is chosen.
        QTest::newRow("invalid addresses passed over")
            << texts({"approved|not an address|", "approved|f@x.org, g@x.org|", "approved|h@x.org|"})
            << QByteArray() << 2;
        // The first row differs from the wanted status only in its capital letter and is still not
        // taken.
        QTest::newRow("only approved exactly")
            << texts({"Approved|a@x.org|", "sent|b@x.org|", "unknown|c@x.org|", "error|d@x.org|",
                      "skip|e@x.org|"})
            << QByteArray() << -1;
    }

    void row_choice() {
        QFETCH(QStringList, rows);
        QFETCH(QByteArray, suppression);
        QFETCH(int, chosen);
        SchedulerFixture f;
        f.write_suppression(suppression);
        std::vector<QueueRow> queue;
        for (const QString& spec : rows) {
            // The split keeps empty parts, so a spec that ends in a bar still has a third part,
            // the empty preferred account.
            const QStringList parts = spec.split(u'|');
            QueueRow r = f.row(parts[1], parts[0]);
            r.preferred_account = parts[2];
            queue.push_back(r);
        }
        f.write_queue(queue);
        auto& app = f.start_app();
        // The statuses are noted after loading, so that a change made on loading would not be
        // blamed on the row choice.
        QStringList loaded;
        for (std::size_t i = 0; i < app.row_count(); ++i)
            loaded.append(app.row(i).status);
        const zorodi::RowPtr row = app._next_approved_row(QStringLiteral("Alice@example.com "));
        // Compares addresses and not contents, so the result has to be the app's own row at that
        // place, or null when none fits.
        QCOMPARE(row.get(), chosen < 0 ? nullptr : &app.row(std::size_t(chosen)));
        // Passing over changes nothing.
        for (std::size_t i = 0; i < app.row_count(); ++i)
            QCOMPARE(app.row(i).status, loaded[qsizetype(i)]);
    }

    // With a single account the pass sends one message, which leaves row 0 out and row 1 free.
    // Offering row 0 again before its result is in could send it twice.
    void row_in_flight_is_passed_over() {
        SchedulerFixture f;
        f.write_settings(list({f.account(QStringLiteral("alice@example.com"))}));
        f.write_queue({f.row(QStringLiteral("a@x.org")), f.row(QStringLiteral("b@x.org"))});
        auto& app = f.start_app();
        app.on_start();
        QCOMPARE(f.stub.sent.size(), std::size_t(1));
        QVERIFY(app.is_row_in_flight(app.row(0)));
        QCOMPARE(app._next_approved_row(QStringLiteral("alice@example.com")).get(), &app.row(1));
    }

    void unreadable_suppression_list_throws() {
        SchedulerFixture f;
        // The bytes ff and fe cannot occur in UTF-8. The blank after them also ends the hex
        // escape, which would otherwise take in the b of the next word.
        f.write_suppression(QByteArray("a@x.org\n\xff\xfe broken\n"));
        // This address is not on the readable line of the list, so the exception comes from the
        // broken line and not from a match.
        f.write_queue({f.row(QStringLiteral("b@x.org"))});
        auto& app = f.start_app();
        // The choice throws instead of going on without the broken line, because an address on
        // that line might then be written to. Starting the app with such a list still works.
        QVERIFY_THROWS_EXCEPTION(std::exception, app._next_approved_row(QStringLiteral("alice@example.com")));
    }
};

// A core application without a window is enough, as the fixture's view takes the place of the real
// one.
QTEST_GUILESS_MAIN(TestSchedulerEligibility)
#include "test_scheduler_eligibility.moc"
