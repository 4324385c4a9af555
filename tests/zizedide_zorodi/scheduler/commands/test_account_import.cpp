// The bulk import against the fake view, the held test sender and the fake vault: what a file comes to, in
// file order whatever order the test answers arrive in, with its duplicates, staggers, failures and Cancel.
#include "tests/support/scheduler_fixture.h"

#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/scheduler/commands/chooser_folder.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using zorodi::ZizedideApp;

namespace {

// Every summary the tests compare in full ends with this paragraph, set off by a blank line that
// the expected text supplies itself.
const QString TIP =
    u"Tip: once everything's imported and verified, delete the CSV file you imported from -- it "
    u"has plaintext passwords in it."_s;

// Writes the file and chooses it for the next import.
QString offer_file(SchedulerFixture& f, const QByteArray& bytes, const QString& name = u"accounts.csv"_s) {
    // The file lands in the fixture's own folder. Its name matters, because the import quotes it
    // in the log, as in "Import from accounts.csv: ...".
    const QString path = f.dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. It ends in qFatal because QVERIFY expands to a bare
    // return, which a function returning a QString cannot hold.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the import file");
    // write() may leave bytes in QFile's buffer, so the file has to be closed before the import
    // opens the same path.
    file.close();
    f.view.file_answers.push_back(path);
    return path;
}

// First pending test of that address, or -1. Indexes shift when a test is answered, so look one up
// right before each release and do not keep it. The match is exact in case.
int pending_index(const FakeTestSender& tester, const QString& address) {
    for (int i = 0; i < tester.pending(); ++i)
        if (tester.pending_request(i).username == address)
            return i;
    return -1;
}

// The order is the tester's own: a test started later stands behind those already out, which lets
// callers check what was started and when.
QStringList pending_addresses(const FakeTestSender& tester) {
    QStringList addresses;
    for (int i = 0; i < tester.pending(); ++i)
        addresses << tester.pending_request(i).username;
    return addresses;
}

// Answers the pending test of that address, a failure when reason is given, and waits until it is applied.
bool answer(SchedulerFixture& f, const QString& address, const QString& reason = {}) {
    const int index = pending_index(f.tester, address);
    // False here means the test was not out at all, so QVERIFY(answer(...)) also checks that the
    // import had asked for it by then.
    if (index < 0)
        return false;
    // Taken before the release, so that the wait below sees the count rise however soon the answer
    // is delivered.
    const int delivered = f.tester.delivered();
    if (reason.isEmpty())
        f.tester.release_ok(index);
    else
        f.tester.release_failure(reason, index);
    // The wait watches the total of delivered answers, not this address, so release one test at a
    // time. After 5 seconds without a delivery it returns false.
    return QTest::qWaitFor([&] { return f.tester.delivered() > delivered; }, 5000);
}

// The result points into view.boxes, so read it before the view shows another box.
const FakeView::Box* box_titled(const FakeView& view, const QString& title) {
    for (const FakeView::Box& box : view.boxes)
        if (box.title == title)
            return &box;
    return nullptr;
}

// An empty string means that no summary has been shown, which the tests use as the sign that the
// import has not finished normally.
QString summary(const FakeView& view) {
    const FakeView::Box* box = box_titled(view, u"Import finished"_s);
    return box ? box->text : QString();
}

// The import's own log lines.
QStringList import_lines(const FakeView& view) {
    QStringList lines;
    // These three beginnings cover the totals, each failed row and the cancelled rest. The line
    // about a password that could not be stored is not among them, so its test looks for it
    // separately.
    for (const QString& line : view.messages())
        if (line.startsWith(u"Import from"_s) || line.startsWith(u"  Import FAILED"_s) ||
            line.startsWith(u"Not tested"_s))
            lines << line;
    return lines;
}

// The accounts as saved: address, stagger, port.
QStringList saved_accounts(const SchedulerFixture& f) {
    QStringList accounts;
    // The settings stay in a named variable because acct refers into them for the whole loop. They
    // come from the saved file, not from the app's memory.
    const ordered_json saved = f.saved_settings();
    for (const auto& acct : saved["accounts"])
        accounts << u"%1 %2 %3"_s.arg(QString::fromStdString(acct["email"].get<std::string>()))
                        .arg(acct["stagger_minutes"].get<double>())
                        .arg(acct["port"].get<int>());
    return accounts;
}

// A file mixing every kind of decision: an existing address in other case, a row waiting for an earlier
// row with its address, a failure followed by a pass of the same address, defaults and own staggers.
const QByteArray MIXED = "email,host,password,stagger_minutes\n"
                         "A@Example.com,h,p,\n"
                         "b@x.org,h,p,\n"
                         "B@x.org,h,p,\n"
                         "c@x.org,h,p,5\n"
                         "d@x.org,h,p,\n"
                         "c@x.org,h,p,\n"
                         ",h,p,\n"
                         "e@x.org,h,p,\n";
// The tests the file comes to, and whether each passes.
const QStringList MIXED_TESTS = {u"b@x.org"_s, u"c@x.org"_s, u"d@x.org"_s, u"c@x.org"_s, u"e@x.org"_s};
// Goes with MIXED_TESTS by position. The five tests belong to rows 2, 4, 5, 6 and 8 of the file:
// row 1 exists already, row 3 repeats the passed row 2, and row 7 has no address.
const QList<bool> MIXED_PASSES = {true, false, true, true, false};

} // namespace

// Each import test builds its own fixture, offers a file and starts the import, which returns
// while its test sends are still pending. The test then answers them in an order of its choosing
// and checks the boxes, the log, the vault and the saved settings. A slot ending in _data supplies
// the rows for the slot of the same name without that ending, which Qt Test runs once for each
// row.
class TestAccountImport : public QObject {
    Q_OBJECT

private slots:
    // The column names and types must match the QFETCH lines of the test below, since Qt Test
    // looks them up at run time.
    void chooser_folder_follows_the_platform_data() {
        QTest::addColumn<zorodi::HostSystem>("system");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("expected");
        // On Windows the app folder wins even when a last folder is known.
        QTest::newRow("windows") << zorodi::HostSystem::Windows << u"/last"_s << u"/app"_s;
        // An empty last folder stands for a first import, which falls back to the documents
        // folder.
        QTest::newRow("linux, first time") << zorodi::HostSystem::Other << QString() << u"/docs"_s;
        QTest::newRow("linux, then the last folder") << zorodi::HostSystem::Other << u"/last"_s << u"/last"_s;
        QTest::newRow("mac, first time") << zorodi::HostSystem::MacOS << QString() << u"/docs"_s;
    }

    void chooser_folder_follows_the_platform() {
        QFETCH(zorodi::HostSystem, system);
        QFETCH(QString, last);
        QFETCH(QString, expected);
        // The function gets all its folders as arguments, so every platform's rule can be checked
        // on whichever system runs the test.
        QCOMPARE(zorodi::chooser_start_folder(system, u"/app"_s, u"/docs"_s, last), expected);
    }

    void good_row_and_wrong_password() {
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        // The good password has spaces around it and one inside. The outer ones must go and the
        // inner one must stay, giving "s3cret pw".
        const QString path = offer_file(f, "email,host,port,password\n"
                                           "good@x.org,smtp.x.org,587,  s3cret pw  \n"
                                           "bad@x.org,smtp.x.org,587,wrong\n");

        // Returns with both tests still unanswered, so the checks up to the first answer see the
        // import halfway.
        app.on_import_accounts();

        QCOMPARE(f.view.file_requests.size(), std::size_t(1));
        QCOMPARE(f.view.file_requests[0].title, u"Import sending accounts from CSV"_s);
        QCOMPARE(f.view.file_requests[0].filter, u"CSV files (*.csv)"_s);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The expected folder is worked out at run time, because a machine that runs the tests may
        // have no documents folder; then the home folder is expected.
        QCOMPARE(f.view.file_requests[0].start_folder,
                 QFileInfo(documents).isDir() ? documents : QDir::homePath());
        QCOMPARE(f.tester.pending(), 2);
        // Look at the request before answering anything: a release changes which test stands at
        // index 0.
        const smtp_zorodi::SendRequest& sent = f.tester.pending_request(0);
        QCOMPARE(sent.host, u"smtp.x.org"_s);
        QCOMPARE(sent.port, u"587"_s);
        QCOMPARE(sent.username, u"good@x.org"_s);
        QCOMPARE(sent.from_addr, u"good@x.org"_s);
        QCOMPARE(sent.to_addr, u"good@x.org"_s);
        QCOMPARE(sent.password, u"s3cret pw"_s);
        QCOMPARE(sent.subject, u"Corvane Zizedide Zorodi -- test email"_s);
        QCOMPARE(sent.body, u"If you're reading this, your account is set up correctly and ready to send."_s);
        // A test message goes to the account itself: nothing to unsubscribe from.
        QVERIFY(sent.list_unsubscribe_mailto.isEmpty());
        QCOMPARE(f.view.progress_windows.size(), std::size_t(1));
        // Both tests are out by now, yet the window names the first row.
        QCOMPARE(f.view.progress_windows[0]->texts.last(), u"Testing good@x.org (1 of 2)..."_s);

        // The second row is answered first on purpose, to show that its result waits for the row
        // above it.
        QVERIFY(answer(f, u"bad@x.org"_s, u"(535, b'5.7.8 Authentication failed')"_s));
        QVERIFY(summary(f.view).isEmpty()); // the first row is still out
        QVERIFY(answer(f, u"good@x.org"_s));

        QVERIFY(f.view.progress_windows[0]->closed);
        QCOMPARE(summary(f.view), u"Added: 1\nAlready had: 0\nFailed test: 1\n\nFailed:\n"
                                  u"- bad@x.org: (535, b'5.7.8 Authentication failed')\n\n"_s +
                                      TIP);
        // The totals come first in the log and the failed rows after them.
        QCOMPARE(import_lines(f.view),
                 (QStringList{u"Import from accounts.csv: 1 added, 0 already existed, 1 failed test."_s,
                              u"  Import FAILED for bad@x.org: (535, b'5.7.8 Authentication failed')"_s}));
        // The vault holds the trimmed password, the same one the test send used, and nothing for
        // the row that failed.
        QCOMPARE(f.vault.stored(u"good@x.org"_s), std::optional<QString>(u"s3cret pw"_s));
        QCOMPARE(f.vault.stored(u"bad@x.org"_s), std::nullopt);
        // The file gave only address, host, port and password, so the values from daily_cap on are
        // the defaults of an imported account. Its stagger is 0 because no account came before it.
        const ordered_json acct = f.saved_settings()["accounts"][0];
        QCOMPARE(acct["email"], "good@x.org");
        QCOMPARE(acct["port"], 587);
        QCOMPARE(acct["daily_cap"], 3);
        QCOMPARE(acct["interval_hours"], 3.0);
        QCOMPARE(acct["stagger_minutes"], 0);
        QCOMPARE(acct["enabled"], true);
        QCOMPARE(acct["verified"], true);
        QCOMPARE(acct["campaign"], "");
        QCOMPARE(acct["sent_today"], 0);
        QCOMPARE(acct["last_send_time"], "");
        // The password may stand in neither the settings file nor the log. Searching for its first
        // word finds it trimmed or untrimmed.
        QVERIFY(!read_file_bytes(f.paths.settings_file).contains("s3cret"));
        QVERIFY(!f.view.log_lines.join(u'\n').contains(u"s3cret"_s));

        // The next chooser opens where this one left off.
        f.view.file_answers.clear();
        app.on_import_accounts();
        QCOMPARE(f.view.file_requests[1].start_folder, zorodi::chooser_folder_of(path));
    }

    // A password the vault refused leaves an account that cannot send: counted apart, and not verified.
    void vault_refusal_is_not_reported_as_added_data() {
        // Both ways of losing the password must look the same to the user, so the two rows share
        // one set of expectations.
        QTest::addColumn<bool>("vault_available");
        QTest::newRow("writes refused") << true;
        QTest::newRow("no vault") << false;
    }

    void vault_refusal_is_not_reported_as_added() {
        QFETCH(bool, vault_available);
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        offer_file(f, "email,host,password\ngood@x.org,h,p1\nlost@x.org,h,p2\n");
        app.on_import_accounts();
        QVERIFY(answer(f, u"good@x.org"_s));
        // The vault changes between the two answers, so the first password is stored and the
        // second is not. This works because a password goes to the vault when its row is decided,
        // not when the file is read.
        if (vault_available)
            f.vault.set_refuse_writes(true);
        else
            f.vault.set_available(false);
        QVERIFY(answer(f, u"lost@x.org"_s));

        const QString line =
            u"Added, but the password could not be stored: 1 (lost@x.org) -- edit each of these "
            u"accounts and enter its password again."_s;
        QCOMPARE(summary(f.view), u"Added: 1\nAlready had: 0\nFailed test: 0\n"_s + line + u"\n\n"_s + TIP);
        QCOMPARE(f.view.count_starting(u"Import from accounts.csv: 1 added, "_s), 1);
        QCOMPARE(f.view.messages_starting(u"Added, but "_s), QStringList{line});
        const ordered_json saved = f.saved_settings()["accounts"];
        // Both accounts are saved all the same. The second has verified set to false, as its
        // password still has to be entered.
        QCOMPARE(saved.size(), std::size_t(2));
        QCOMPARE(saved[0]["verified"], true);
        QCOMPARE(saved[1]["email"], "lost@x.org");
        QCOMPARE(saved[1]["verified"], false);
        QCOMPARE(f.vault.stored(u"lost@x.org"_s), std::nullopt);
    }

    void four_tests_at_a_time() {
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        QByteArray file = "email,host,password\n";
        // Six rows are two more than may be out at once, so u5 and u6 have to wait for a free
        // place.
        for (int i = 1; i <= 6; ++i)
            file += "u" + QByteArray::number(i) + "@x.org,h,p\n";
        offer_file(f, file);

        app.on_import_accounts();
        QCOMPARE(pending_addresses(f.tester),
                 (QStringList{u"u1@x.org"_s, u"u2@x.org"_s, u"u3@x.org"_s, u"u4@x.org"_s}));
        // The answer to u3 frees a place that goes to u5 at once, although u1 and u2 are still
        // undecided. The limit is on tests that are out, not on rows that are decided.
        QVERIFY(answer(f, u"u3@x.org"_s));
        QCOMPARE(pending_addresses(f.tester).size(), 4);
        QVERIFY(pending_addresses(f.tester).contains(u"u5@x.org"_s));
        // u6 is not out when this loop starts. It takes the place freed by u1, so it has to come
        // after at least one other answer.
        for (const QString& address :
             {u"u1@x.org"_s, u"u2@x.org"_s, u"u4@x.org"_s, u"u5@x.org"_s, u"u6@x.org"_s})
            QVERIFY(answer(f, address));
        QCOMPARE(f.tester.requests().size(), 6);
        QCOMPARE(f.saved_settings()["accounts"].size(), std::size_t(6));
        // The last value the window gets is 5, not 6: the bar is not moved on once the sixth row
        // is decided.
        QCOMPARE(f.view.progress_windows[0]->done, 5);
    }

    void staggers_count_every_account_added_before() {
        SchedulerFixture f;
        // Two accounts exist beforehand, so the first imported row is the third account.
        f.write_settings(list({f.account(u"one@example.com"_s), f.account(u"two@example.com"_s)}));
        ZizedideApp& app = f.start_app();
        // The default stagger is 15 minutes for each account already there. Row p has two before
        // it, giving 30; q brings its own 5; r has four before it, giving 60; s has "x", which is
        // no number, so five accounts give 75. The ports that are empty, "1.5" or "abc" become
        // 465, while 25 is kept.
        offer_file(f, "email,host,password,stagger_minutes,port\n"
                      "p@x.org,h,p,,\n"
                      "q@x.org,h,p, 5 ,1.5\n"
                      "r@x.org,h,p,,abc\n"
                      "s@x.org,h,p,x,25\n");

        app.on_import_accounts();
        // Answered last row first: the staggers still follow the file.
        for (const QString& address : {u"s@x.org"_s, u"r@x.org"_s, u"q@x.org"_s, u"p@x.org"_s})
            QVERIFY(answer(f, address));

        // mid(2) skips the two accounts that were there before the import.
        QCOMPARE(saved_accounts(f).mid(2), (QStringList{u"p@x.org 30 465"_s, u"q@x.org 5 465"_s,
                                                        u"r@x.org 60 465"_s, u"s@x.org 75 25"_s}));
    }

    void mixed_file_decides_in_file_order() {
        SchedulerFixture f;
        f.write_settings(list({f.account(u"a@example.com"_s)}));
        ZizedideApp& app = f.start_app();
        offer_file(f, MIXED);

        app.on_import_accounts();
        // The existing address is never tested; B@x.org and the second c@x.org wait for the rows before them.
        QCOMPARE(pending_addresses(f.tester),
                 (QStringList{u"b@x.org"_s, u"c@x.org"_s, u"d@x.org"_s, u"e@x.org"_s}));
        QVERIFY(answer(f, u"b@x.org"_s));
        QVERIFY(answer(f, u"c@x.org"_s, u"refused"_s));
        QCOMPARE(pending_addresses(f.tester), (QStringList{u"d@x.org"_s, u"e@x.org"_s, u"c@x.org"_s}));
        QVERIFY(answer(f, u"d@x.org"_s));
        QVERIFY(answer(f, u"c@x.org"_s));
        QVERIFY(answer(f, u"e@x.org"_s, u"timed out"_s));

        QCOMPARE(f.tester.requests().size(), 5);
        // Three defaults follow from the accounts before each row: b has one (15), d has two (30),
        // c has three (45). The 5 in the file belonged to the c row that failed and does not carry
        // over. The existing account keeps its 0 and 587.
        QCOMPARE(saved_accounts(f), (QStringList{u"a@example.com 0 587"_s, u"b@x.org 15 465"_s,
                                                 u"d@x.org 30 465"_s, u"c@x.org 45 465"_s}));
        // The eight rows add up: three added, two already there (rows 1 and 3), three failed (rows
        // 4, 7 and 8). The failures stand in file order, and the row without an address goes by
        // its number.
        QCOMPARE(summary(f.view), u"Added: 3\nAlready had: 2\nFailed test: 3\n\nFailed:\n- c@x.org: refused\n"
                                  u"- row 7: missing email/host/password\n- e@x.org: timed out\n\n"_s +
                                      TIP);
    }

    void answer_order_does_not_matter_data() {
        QTest::addColumn<QList<int>>(
            "order"); // positions in MIXED_TESTS, answered in this order when pending
        QTest::newRow("file order") << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("reversed") << QList<int>{4, 3, 2, 1, 0};
        QTest::newRow("shuffled") << QList<int>{2, 4, 1, 0, 3};
        QTest::newRow("last first") << QList<int>{4, 2, 0, 1, 3};
    }

    void answer_order_does_not_matter() {
        QFETCH(QList<int>, order);
        // The one-by-one result: each test answered as soon as it is asked.
        auto run_with = [](const std::function<void(SchedulerFixture&)>& answer_all) {
            // Held by pointer so that the fixture stays alive, at the same address, after the
            // lambda returns; the comparisons at the end still read its view, tester and settings.
            auto f = std::make_unique<SchedulerFixture>();
            f->write_settings(list({f->account(u"a@example.com"_s)}));
            ZizedideApp& app = f->start_app();
            offer_file(*f, MIXED);
            app.on_import_accounts();
            answer_all(*f);
            return f;
        };
        // The tests of c@x.org come in file order, so the answers of one address go out in that order.
        auto reason_of = [](int test) { return MIXED_PASSES[test] ? QString() : u"failed %1"_s.arg(test); };
        auto one_by_one = run_with([&](SchedulerFixture& f) {
            for (int test = 0; test < MIXED_TESTS.size(); ++test)
                QVERIFY(answer(f, MIXED_TESTS[test], reason_of(test)));
        });
        auto shuffled = run_with([&](SchedulerFixture& f) {
            // A copy, since tests are taken out as they are answered and the fetched order stays
            // as it was.
            QList<int> left = order;
            while (!left.isEmpty()) {
                // Takes the first test in the wished order that can be answered now. One that is
                // blocked stays in the list and is tried again in the next round.
                auto next = std::find_if(left.begin(), left.end(), [&](int test) {
                    // A test is pending when its address is, and no earlier test of that address is left.
                    for (int earlier = 0; earlier < test; ++earlier)
                        if (MIXED_TESTS[earlier] == MIXED_TESTS[test] && left.contains(earlier))
                            return false;
                    return pending_index(f.tester, MIXED_TESTS[test]) >= 0;
                });
                // If nothing can be answered while tests are left, the import is stuck. The check
                // also keeps end() from being dereferenced below.
                QVERIFY(next != left.end());
                // The number is copied out before erase(), which invalidates the iterator.
                const int test = *next;
                left.erase(next);
                QVERIFY(answer(f, MIXED_TESTS[test], reason_of(test)));
            }
        });
        // Accounts, summary, log and number of tests must all agree, so the order of answers
        // leaves no trace in the result.
        QCOMPARE(shuffled->saved_settings()["accounts"], one_by_one->saved_settings()["accounts"]);
        QCOMPARE(summary(shuffled->view), summary(one_by_one->view));
        QCOMPARE(import_lines(shuffled->view), import_lines(one_by_one->view));
        QCOMPARE(shuffled->tester.requests().size(), one_by_one->tester.requests().size());
    }

    void sending_rule_columns_data() {
        // Several rows give five cells under six headers. The missing dkim_selector then counts as
        // empty.
        QTest::addColumn<QByteArray>("cells"); // send_days .. interval_jitter_minutes, as in the file
        QTest::addColumn<QString>("expected"); // the rule keys of the added account, or the refusal
        // clang-format off
        QTest::newRow("every rule, days in mixed separators") << QByteArray(R"("Mon, wed;fri  sun",22:00,6:00,America/New_York,45)")
            << uR"({"send_days": ["mon", "wed", "fri", "sun"], "send_window_start": "22:00", "send_window_end": "06:00", "time_zone": "America/New_York", "interval_jitter_minutes": 45})"_s;
        QTest::newRow("empty cells set no rule") << QByteArray(",,,,") << u"{}"_s;
        // Naming all seven days limits nothing, so no send_days key is saved. 10080 minutes is 7 *
        // 24 * 60, the largest jitter allowed.
        QTest::newRow("all seven days and a week of jitter") << QByteArray("mon tue wed thu fri sat sun,,,,10080")
            << uR"({"interval_jitter_minutes": 10080})"_s;
        QTest::newRow("unknown day") << QByteArray("mon;funday,,,,") << uR"(send_days has "funday", which is not one of mon, tue, wed, thu, fri, sat, sun)"_s;
        QTest::newRow("time not as HH:MM") << QByteArray(",9.00,17:00,,") << uR"(send_window_start "9.00" is not a time as HH:MM)"_s;
        QTest::newRow("start without end") << QByteArray(",09:00,,,") << u"only one of send_window_start and send_window_end is set"_s;
        QTest::newRow("start equal to end") << QByteArray(",10:00,10:00,,") << u"send_window_start and send_window_end are both 10:00"_s;
        QTest::newRow("unknown zone") << QByteArray(",,,Mars/Olympus,") << uR"(time_zone "Mars/Olympus" is not a known time zone)"_s;
        QTest::newRow("jitter in letters") << QByteArray(",,,,abc") << uR"(interval_jitter_minutes "abc" is not a whole number from 0 to 10080)"_s;
        // One minute past the limit, the counterpart of the accepted 10080 above.
        QTest::newRow("jitter over a week") << QByteArray(",,,,10081") << uR"(interval_jitter_minutes "10081" is not a whole number from 0 to 10080)"_s;
        QTest::newRow("negative jitter") << QByteArray(",,,,-1") << uR"(interval_jitter_minutes "-1" is not a whole number from 0 to 10080)"_s;
        // The spaces around the selector are trimmed away, while dots, digits and the underscore
        // are kept.
        QTest::newRow("dkim selector") << QByteArray(",,,, , s1.mail_2 ") << uR"({"dkim_selector": "s1.mail_2"})"_s;
        // By the rule in the message, the slash is what disqualifies this name; its other
        // characters are allowed.
        QTest::newRow("dkim selector that is no name") << QByteArray(",,,,,google._domainkey.evil.example/x")
            << uR"(dkim_selector "google._domainkey.evil.example/x" is not a DKIM selector (names of letters, digits, '-' and '_' joined by dots))"_s;
        // clang-format on
    }

    void sending_rule_columns() {
        QFETCH(QByteArray, cells);
        QFETCH(QString, expected);
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        offer_file(f, "email,host,password,send_days,send_window_start,send_window_end,time_zone,"
                      "interval_jitter_minutes,dkim_selector\n"
                      "x@x.org,h,p," +
                          cells + "\n");

        app.on_import_accounts();

        // An expected value that begins with a brace is the JSON of the saved keys; anything else
        // is the text of a refusal.
        if (!expected.startsWith(u'{')) {
            // Refused before any test send, reported like every other failed row.
            QCOMPARE(f.tester.requests().size(), 0);
            QCOMPARE(summary(f.view), u"Added: 0\nAlready had: 0\nFailed test: 1\n\nFailed:\n- x@x.org: "_s +
                                          expected + u"\n\n"_s + TIP);
            QCOMPARE(import_lines(f.view).last(), u"  Import FAILED for x@x.org: "_s + expected);
            return;
        }
        QVERIFY(answer(f, u"x@x.org"_s));
        const ordered_json acct = f.saved_settings()["accounts"][0];
        const ordered_json rules = ordered_json::parse(expected.toStdString());
        // Every rule key is checked, including those the row does not expect, so a key saved for
        // an empty cell fails the test. For "{}" all six must be absent.
        for (const char* key :
             {"send_days", "send_window_start", "send_window_end", "time_zone", "interval_jitter_minutes",
              "dkim_selector"}) {
            // dump() keeps the JSON type visible: the number 45 and the string "45" come out
            // differently.
            const std::string want = rules.contains(key) ? rules[key].dump() : "absent";
            const std::string got = acct.contains(key) ? acct[key].dump() : "absent";
            QVERIFY2(got == want, (std::string(key) + ": " + got).c_str());
        }
    }

    void imap_columns_data() {
        QTest::addColumn<QByteArray>("cells");  // imap_host, imap_port as in the file
        QTest::addColumn<QString>("expected"); // the IMAP keys of the added account, or the refusal
        QTest::newRow("host and port") << QByteArray("imap.x.org,143") << uR"({"imap_host": "imap.x.org", "imap_port": 143})"_s;
        // The host is trimmed and the empty port is filled in with 993, the standard port for IMAP
        // over TLS.
        QTest::newRow("host alone takes 993") << QByteArray(" imap.x.org ,") << uR"({"imap_host": "imap.x.org", "imap_port": 993})"_s;
        QTest::newRow("neither: not read") << QByteArray(",") << u"{}"_s;
        // Without a host the port is dropped silently: the row is still tested and added, with
        // neither key saved.
        QTest::newRow("a port without a host is not read") << QByteArray(",993") << u"{}"_s;
        QTest::newRow("port in letters") << QByteArray("imap.x.org,imaps") << uR"(imap_port "imaps" is not a whole number from 1 to 65535)"_s;
        // 65535 is the highest port number there is.
        QTest::newRow("port out of range") << QByteArray("imap.x.org,70000") << uR"(imap_port "70000" is not a whole number from 1 to 65535)"_s;
    }
    void imap_columns() {
        QFETCH(QByteArray, cells);
        QFETCH(QString, expected);
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        offer_file(f, "email,host,password,imap_host,imap_port\nx@x.org,h,p," + cells + "\n");
        app.on_import_accounts();
        if (!expected.startsWith(u'{')) {
            // A bad port refuses the row before its password is tried, as with the sending rules.
            QCOMPARE(f.tester.requests().size(), 0);
            QCOMPARE(import_lines(f.view).last(), u"  Import FAILED for x@x.org: "_s + expected);
            return;
        }
        QVERIFY(answer(f, u"x@x.org"_s));
        const ordered_json acct = f.saved_settings()["accounts"][0];
        const ordered_json want = ordered_json::parse(expected.toStdString());
        // Both keys are compared even when one or both should be missing, with "absent" standing
        // in for a missing key.
        for (const char* key : {"imap_host", "imap_port"}) {
            const std::string w = want.contains(key) ? want[key].dump() : "absent";
            const std::string got = acct.contains(key) ? acct[key].dump() : "absent";
            QVERIFY2(got == w, (std::string(key) + ": " + got).c_str());
        }
    }

    void capitalised_header_fails_every_row() {
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        // Header names are matched exactly, so "Email" is not the email column and no row has an
        // address. The rows are therefore reported by number, counted from 1 without the header.
        offer_file(f, "Email,host,password\nx@x.org,h,p\ny@x.org,h,p\n");

        app.on_import_accounts();

        QCOMPARE(f.tester.requests().size(), 0);
        QCOMPARE(summary(f.view),
                 u"Added: 0\nAlready had: 0\nFailed test: 2\n\nFailed:\n"
                 u"- row 1: missing email/host/password\n- row 2: missing email/host/password\n\n"_s +
                     TIP);
        // Nothing was added, so the file may be missing or hold an empty list. Existence is
        // checked first, so that the settings are read only when there is a file.
        QVERIFY(!QFile::exists(f.paths.settings_file) || f.saved_settings()["accounts"].empty());
    }

    void twelve_failures_list_ten() {
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        QByteArray file = "email,host,password\n";
        // The empty host fails each row without a test send, so the summary is there as soon as
        // the import returns and no answers are needed.
        for (int i = 1; i <= 12; ++i)
            file += "f" + QByteArray::number(i) + "@x.org,,p\n";
        offer_file(f, file);

        app.on_import_accounts();

        const QStringList lines = summary(f.view).split(u'\n');
        QCOMPARE(lines.mid(0, 5), (QStringList{u"Added: 0"_s, u"Already had: 0"_s, u"Failed test: 12"_s,
                                               QString(), u"Failed:"_s}));
        QCOMPARE(lines[5], u"- f1@x.org: missing email/host/password"_s);
        QCOMPARE(lines[14], u"- f10@x.org: missing email/host/password"_s);
        QCOMPARE(lines[15], u"...and 2 more (see log)."_s);
        // Three counts, a blank line, "Failed:", ten failures, the "more" line, a blank line and
        // the tip make 18.
        QCOMPARE(lines.size(), 18);
        const QStringList logged = import_lines(f.view);
        // The log is not shortened: one line of totals and all twelve failures.
        QCOMPARE(logged.size(), 13);
        QCOMPARE(logged.last(), u"  Import FAILED for f12@x.org: missing email/host/password"_s);
    }

    void files_that_give_nothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("header only") << QByteArray("email,host,password\n") << u"Nothing to import"_s
                                     << u"That CSV has no rows."_s;
        QTest::newRow("empty") << QByteArray() << u"Nothing to import"_s << u"That CSV has no rows."_s;
        // The byte 0xFF cannot occur in valid UTF-8. Only the start of the message is given here,
        // because what follows depends on the path of the file.
        QTest::newRow("not UTF-8") << QByteArray("email,host,password\nx\xff@x.org,h,p\n")
                                   << u"Couldn't read file"_s
                                   << u"Couldn't read that CSV:\nnot valid UTF-8: "_s;
    }

    void files_that_give_nothing() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        const QString path = offer_file(f, bytes);

        app.on_import_accounts();

        // The one box is the explanation, so no summary follows it.
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
        QCOMPARE(f.view.boxes[0].title, title);
        QVERIFY2(f.view.boxes[0].text.startsWith(text), qPrintable(f.view.boxes[0].text));
        if (title == u"Couldn't read file"_s)
            QVERIFY(f.view.boxes[0].text.endsWith(path));
        // Such a file is turned away before the progress window opens, and the import leaves no
        // totals in the log.
        QVERIFY(f.view.progress_windows.empty());
        QCOMPARE(f.tester.requests().size(), 0);
        QCOMPARE(import_lines(f.view).size(), 0);
    }

    void byte_order_mark_before_the_header() {
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        // The literal is split after the mark because a hex escape takes in every hex digit that
        // follows: the "e" of "email" would become part of \xBF. If the mark were kept, the first
        // header would not be "email" and the row would fail.
        offer_file(f, "\xEF\xBB\xBF"
                      "email,host,password\nm@x.org,h,p\n");

        app.on_import_accounts();
        QVERIFY(answer(f, u"m@x.org"_s));

        QCOMPARE(saved_accounts(f), QStringList{u"m@x.org 0 465"_s});
    }

    void cancel_keeps_what_was_decided() {
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        QByteArray file = "email,host,password\n";
        for (int i = 1; i <= 6; ++i)
            file += "u" + QByteArray::number(i) + "@x.org,h,p\n";
        offer_file(f, file);
        app.on_import_accounts();
        // Decides the first row, as nothing stands before it.
        QVERIFY(answer(f, u"u1@x.org"_s));
        QVERIFY(answer(f, u"u3@x.org"_s)); // behind u2, which is still out
        // Counted after both answers, which have let further rows start, so the comparison at the
        // end covers only what happens after Cancel.
        const qsizetype tests = f.tester.requests().size();

        f.view.progress_windows[0]->cancel();

        QVERIFY(f.view.progress_windows[0]->closed);
        // The five untested rows are u2 to u6. u3 counts among them although its test passed,
        // because it was still waiting for u2 and so was not decided.
        QCOMPARE(summary(f.view),
                 u"Added: 1\nAlready had: 0\nFailed test: 0\nNot tested (import cancelled): 5\n\n"_s + TIP);
        QCOMPARE(import_lines(f.view),
                 (QStringList{u"Import from accounts.csv: 1 added, 0 already existed, 0 "
                              u"failed test."_s,
                              u"Not tested (import cancelled): 5"_s}));
        QCOMPARE(saved_accounts(f), QStringList{u"u1@x.org 0 465"_s});

        // Late answers change nothing and start nothing.
        const QByteArray saved = read_file_bytes(f.paths.settings_file);
        // Index 0 is read anew each time, as every answer shortens the list. The loop ends because
        // no new tests start after Cancel.
        while (f.tester.pending() > 0)
            QVERIFY(answer(f, f.tester.pending_request(0).username));
        QCOMPARE(f.tester.requests().size(), tests);
        QCOMPARE(read_file_bytes(f.paths.settings_file), saved);
        // The file alone would not show an account added in memory, so the app's own count is
        // checked as well.
        QCOMPARE(app.settings().account_count(), 1);
        // Still just the one summary: the late answers do not finish the import a second time.
        QCOMPARE(f.view.boxes.size(), std::size_t(1));
    }

    void thrown_test_send_stops_the_import() {
        SchedulerFixture f;
        ZizedideApp& app = f.start_app();
        offer_file(f, "email,host,password\nok@x.org,h,p\nboom@x.org,h,p\nlater@x.org,h,p\n");
        app.on_import_accounts();
        QVERIFY(answer(f, u"later@x.org"_s));
        // Released directly because answer() knows just a pass and a failed test. An exception is
        // neither: it ends the whole import instead of being listed as a failed row.
        f.tester.release_error(std::make_exception_ptr(std::runtime_error("broken")),
                               pending_index(f.tester, u"boom@x.org"_s));
        // Once the first row is decided the import reaches the error at the second, which is why
        // the box is expected after this answer.
        QVERIFY(answer(f, u"ok@x.org"_s));
        // The box may appear a little after answer() has returned, so this check is retried for a
        // while.
        QTRY_VERIFY(box_titled(f.view, u"Something went wrong"_s) != nullptr);

        // The account before it stays in memory for the next save; no summary, nothing saved yet.
        QCOMPARE(app.settings().account_count(), 1);
        QCOMPARE(app.settings().account(0)->email(), u"ok@x.org"_s);
        QVERIFY(summary(f.view).isEmpty());
        QVERIFY(!QFile::exists(f.paths.settings_file) || f.saved_settings()["accounts"].empty());
        // The progress window has to go away on this path too, though no summary is shown.
        QVERIFY(f.view.progress_windows[0]->closed);
    }
};

// No GUI is needed, but the core application this macro sets up is: the waits in the tests run its
// event loop to get answers delivered. The moc include follows because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestAccountImport)
#include "test_account_import.moc"
