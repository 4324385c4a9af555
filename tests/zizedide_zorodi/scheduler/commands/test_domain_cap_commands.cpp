// The "Domain caps" window through the controller: what it lists, setting and clearing a cap, refused
// input and a failed save, against the real settings file and the fake view.
#include "tests/support/scheduler_fixture.h"
#include "tests/support/temp_data_folder.h"

#include <QDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using Action = zorodi::DomainCapsRequest::Action;
using nlohmann::ordered_json;
using Rows = std::vector<zorodi::TableCells>;

namespace {

// Three accounts at one.example (caps 3, 5 and a disabled 4), one at two.example (cap 2) and one whose
// (disabled) address has no domain; caps is the domain_daily_caps value, left out when null.
void start(SchedulerFixture& f, const ordered_json& caps = nullptr) {
    // Writes the settings and an empty queue, then starts the controller. The enabled accounts
    // give 3 + 5 for one.example and 2 for two.example, so the combined capacity is 10 before a
    // domain cap cuts it. The mixed case of One.Example checks that both spellings land in one
    // domain.
    ordered_json accounts =
        list({f.account(u"a@one.example"_s), f.account(u"b@One.Example"_s), f.account(u"c@one.example"_s),
              f.account(u"d@two.example"_s), f.account(u"no-domain"_s)});
    accounts[1]["daily_cap"] = 5;
    accounts[2]["daily_cap"] = 4;
    accounts[2]["enabled"] = false;
    accounts[3]["daily_cap"] = 2;
    accounts[4]["enabled"] = false;
    f.write_settings(accounts);
    // The caps are laid into the file that write_settings has just produced, so this has to come
    // after it and before start_app.
    if (!caps.is_null()) {
        ordered_json doc = f.saved_settings();
        doc["domain_daily_caps"] = caps;
        QVERIFY(write_file_bytes(f.paths.settings_file, QByteArray::fromStdString(doc.dump(2))));
    }
    f.write_queue({});
    f.start_app();
}

// Gives the window that was opened last. The list holds pointers, so the reference stays good when
// a later window is added to it.
FakeDomainCapsWindow& open_window(SchedulerFixture& f) {
    f.app().on_domain_caps();
    return *f.view.domain_caps_windows.back();
}

// Only the beginning of the capacity line; the tests compare it with startsWith and leave what
// follows it open.
QString capacity(int total) {
    return u"Combined daily capacity across enabled accounts: %1/day"_s.arg(total);
}

} // namespace

class TestDomainCapCommands : public QObject {
    Q_OBJECT

private slots:
    void lists_every_sending_domain_and_raises_an_open_window() {
        SchedulerFixture f;
        // Two.Example is written in mixed case on purpose: its cap has to show up in the row of
        // two.example.
        start(f, {{"Two.Example", 1}, {"gone.example", 4}});
        FakeDomainCapsWindow& window = open_window(f);
        // The disabled account counts as one of the domain's accounts but adds nothing to its cap; a cap
        // without accounts stays listed so that it can be cleared.
        QCOMPARE(window.rows, (Rows{{u"gone.example"_s, u"0"_s, u"0"_s, u"4"_s},
                                    {u"one.example"_s, u"3"_s, u"8"_s, u"None"_s},
                                    {u"two.example"_s, u"1"_s, u"2"_s, u"1"_s}}));

        // Asked again while open: the same window, raised and filled anew.
        f.view.selected_account = 3;
        f.app().on_toggle_account();
        f.app().on_domain_caps();
        QCOMPARE(f.view.domain_caps_windows.size(), std::size_t(1));
        QCOMPARE(window.raised, 1);
        QCOMPARE(window.rows[2], (zorodi::TableCells{u"two.example"_s, u"1"_s, u"0"_s, u"1"_s}));

        // Without a selection the buttons only say so; a cancelled prompt changes nothing.
        const QByteArray file = read_file_bytes(f.paths.settings_file);
        // An empty selection must produce a box for each button and no prompt.
        window.press(Action::SetCap, {});
        window.press(Action::ClearCap, {});
        QCOMPARE(window.boxes.size(), std::size_t(2));
        QCOMPARE(window.boxes[0].title, u"Select a domain"_s);
        // No answer is queued, which the fake window treats as a cancelled prompt. Row 2 is
        // two.example, whose present cap of 1 is offered as the initial text.
        window.press(Action::SetCap, {2});
        QCOMPARE(window.prompts.back().initial_text, u"1"_s);
        QCOMPARE(read_file_bytes(f.paths.settings_file), file);

        // Once closed, the command opens a new one.
        window.open = false;
        open_window(f);
        QCOMPARE(f.view.domain_caps_windows.size(), std::size_t(2));
    }

    void set_cap_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("cap"); // -1: refused
        QTest::addColumn<int>("total");
        // The total is the smaller of the cap and the accounts' sum of 8, plus 2 for two.example:
        // 4 + 2 = 6.
        QTest::newRow("below the accounts' caps") << u"4"_s << 4 << 6;
        // A cap above the sum changes nothing: 8 + 2 = 10. The spaces around the number are
        // accepted.
        QTest::newRow("above them: no cut") << u" 10 "_s << 10 << 10;
        // Zero is a real cap and not the same as none: 0 + 2 = 2.
        QTest::newRow("zero stops the domain") << u"0"_s << 0 << 2;
        QTest::newRow("negative") << u"-1"_s << -1 << 10;
        QTest::newRow("fraction") << u"1.5"_s << -1 << 10;
        QTest::newRow("words") << u"ten"_s << -1 << 10;
        QTest::newRow("blank") << u"  "_s << -1 << 10;
        // The number does not fit in a 32-bit int, whose largest value is 2147483647.
        QTest::newRow("too large") << u"99999999999"_s << -1 << 10;
    }
    void set_cap() {
        QFETCH(QString, typed);
        QFETCH(int, cap);
        QFETCH(int, total);
        SchedulerFixture f;
        start(f);
        FakeDomainCapsWindow& window = open_window(f);
        QVERIFY2(f.view.capacity_line.startsWith(capacity(10)), qPrintable(f.view.capacity_line));
        // Taken after the window has opened, so a refused entry can be shown to leave both the
        // file and the log as they were.
        const QByteArray file = read_file_bytes(f.paths.settings_file);
        const int lines = int(f.view.log_lines.size());

        window.prompt_answers.push_back(typed);
        window.press(Action::SetCap, {0});
        QCOMPARE(window.prompts.size(), std::size_t(1));
        QVERIFY(window.prompts[0].label.contains(u"one.example"_s));
        QVERIFY(window.prompts[0].initial_text.isEmpty());
        // Checked before the branch because it holds either way: a refused entry has to leave the
        // capacity at 10.
        QVERIFY2(f.view.capacity_line.startsWith(capacity(total)), qPrintable(f.view.capacity_line));
        if (cap < 0) {
            QCOMPARE(window.boxes.back().kind, u"error"_s);
            QCOMPARE(window.boxes.back().title, u"Invalid cap"_s);
            QCOMPARE(read_file_bytes(f.paths.settings_file), file);
            QCOMPARE(int(f.view.log_lines.size()), lines);
            QCOMPARE(window.rows[0].value(3), u"None"_s);
            return;
        }
        // The cap is saved under the lower-case name, although one of the accounts spells the
        // domain One.Example.
        QCOMPARE(f.saved_settings()["domain_daily_caps"], (ordered_json{{"one.example", cap}}));
        QCOMPARE(f.view.messages().last(), u"Daily cap for domain one.example set to %1."_s.arg(cap));
        QCOMPARE(window.rows[0].value(3), QString::number(cap));
        QCOMPARE(window.prompts.size(), std::size_t(1));
    }

    void clear_caps_of_the_selected_domains() {
        SchedulerFixture f;
        start(f, {{"one.example", 4}, {"other.example", 9}, {"two.example", 1}});
        FakeDomainCapsWindow& window = open_window(f);
        // one.example is cut from 8 to 4 and two.example from 2 to 1, which makes 5. The cap of
        // other.example adds nothing, as no account sends from there.
        QVERIFY2(f.view.capacity_line.startsWith(capacity(5)), qPrintable(f.view.capacity_line));

        window.press(Action::ClearCap, {0});
        QCOMPARE(f.saved_settings()["domain_daily_caps"],
                 (ordered_json{{"other.example", 9}, {"two.example", 1}}));
        QCOMPARE(f.view.messages().last(), u"Daily cap for domain one.example cleared."_s);
        QCOMPARE(window.rows[0].value(3), u"None"_s);
        // With its cap gone one.example gives its full 8 again, and two.example still 1.
        QVERIFY2(f.view.capacity_line.startsWith(capacity(9)), qPrintable(f.view.capacity_line));

        // A domain without a cap is passed over; one not selected (listed without accounts) is kept.
        QCOMPARE(window.rows[1], (zorodi::TableCells{u"other.example"_s, u"0"_s, u"0"_s, u"9"_s}));
        const int lines = int(f.view.log_lines.size());
        // Row 0 has lost its cap already, so only row 2 is cleared and a single log line appears.
        // The capacity is then back at 8 + 2.
        window.press(Action::ClearCap, {0, 2});
        QCOMPARE(int(f.view.log_lines.size()), lines + 1);
        QCOMPARE(f.view.messages().last(), u"Daily cap for domain two.example cleared."_s);
        QCOMPARE(f.saved_settings()["domain_daily_caps"], (ordered_json{{"other.example", 9}}));
        QCOMPARE(window.rows[2].value(3), u"None"_s);
        QVERIFY2(f.view.capacity_line.startsWith(capacity(10)), qPrintable(f.view.capacity_line));
    }

    void failed_save_keeps_the_cap_in_memory() {
        SchedulerFixture f;
        start(f);
        FakeDomainCapsWindow& window = open_window(f);
        const QString blocker = f.paths.settings_file + u".tmp"_s;
        // A folder in the place of the ".tmp" file beside the settings makes the save fail, and
        // the folder inside it keeps it from being empty.
        QVERIFY(QDir().mkpath(blocker + u"/blocker"_s));

        window.prompt_answers.push_back(u"4"_s);
        window.press(Action::SetCap, {0});

        QCOMPARE(f.view.boxes.back().title, u"Something went wrong"_s);
        // The success line must not appear when the file was not written.
        QCOMPARE(f.view.count_starting(u"Daily cap for domain"_s), 0);
        QVERIFY(!f.saved_settings().contains("domain_daily_caps"));
        // The cap is not rolled back: the settings in memory, the row and the capacity, 4 + 2 = 6,
        // follow the new value while the file lacks it.
        QCOMPARE(f.app().settings().domain_daily_caps().at(u"one.example"_s), 4);
        QCOMPARE(window.rows[0].value(3), u"4"_s);
        QVERIFY2(f.view.capacity_line.startsWith(capacity(6)), qPrintable(f.view.capacity_line));

        // The next successful save writes it.
        QVERIFY(QDir(blocker).removeRecursively());
        window.prompt_answers.push_back(u"3"_s);
        // The save writes the whole set of caps, so setting one for two.example also brings the
        // earlier 4 for one.example to disk.
        window.press(Action::SetCap, {1});
        QCOMPARE(f.saved_settings()["domain_daily_caps"],
                 (ordered_json{{"one.example", 4}, {"two.example", 3}}));
    }
};

QTEST_GUILESS_MAIN(TestDomainCapCommands)
#include "test_domain_cap_commands.moc"
