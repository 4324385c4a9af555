// The built-in help texts: the facts of the system they run on, the names they cite, their layout, and the
// two commands that open them.
#include "tests/support/scheduler_fixture.h"

#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/help/help_texts.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/settings.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using zorodi::HostSystem;

// Qt Test keeps the cells of its data rows in QVariants, so HostSystem has to be a known metatype
// before addColumn and QFETCH can use it. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(zorodi::HostSystem)

namespace {

// Gives capture group 1 of each match, in text order and with repeats kept, so a pattern passed
// here must have a group. `^` and `$` match at single lines only when the pattern itself starts
// with `(?m)`.
QStringList matches(const QString& text, const QString& pattern) {
    QStringList found;
    QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured(1));
    return found;
}

// Every name the system itself uses for a file, a settings key, an account field, a queue column or
// status, a merge field and the vault's service.
QSet<QString> system_names() {
    QSet<QString> names{QString::fromUtf8(zorodi::SETTINGS_FILE_NAME),
                        QString::fromUtf8(zorodi::DEFAULT_CSV_NAME),
                        QString::fromUtf8(zorodi::LOG_FILE_NAME),
                        QString::fromUtf8(zorodi::SUPPRESSION_FILE_NAME),
                        QString::fromUtf8(zorodi::SEND_JOURNAL_FILE_NAME),
                        QString::fromUtf8(zorodi::SERVICE_NAME),
                        u"{{first_name}}"_s,
                        u"{{name}}"_s,
                        u"{{email}}"_s,
                        u"password"_s};
    // The keys are taken from the default settings object itself, so a key added there is known
    // here without an edit. Only keys are read, never values.
    const nlohmann::ordered_json defaults = zorodi::DEFAULT_SETTINGS(u"x.csv"_s);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        names.insert(QString::fromStdString(it.key()));
    namespace af = zorodi::account_field;
    // Unlike the settings keys, the account fields are listed by hand: a field newly cited in the
    // guide must be added here too, or the backtick test reports it as unknown.
    for (const char* field : {af::EMAIL, af::HOST, af::PORT, af::DAILY_CAP, af::INTERVAL_HOURS,
                              af::STAGGER_MINUTES, af::ENABLED, af::SENT_TODAY, af::VERIFIED, af::CAMPAIGN,
                              af::SEND_DAYS, af::SEND_WINDOW_START, af::SEND_WINDOW_END, af::TIME_ZONE,
                              af::INTERVAL_JITTER_MINUTES, af::IMAP_HOST, af::IMAP_PORT, af::DKIM_SELECTOR,
                              zorodi::settings_key::DOMAIN_DAILY_CAPS})
        names.insert(QString::fromUtf8(field));
    for (QStringView field : zorodi::CSV_FIELDS)
        names.insert(field.toString());
    for (QStringView status : zorodi::VALID_STATUS)
        names.insert(status.toString());
    return names;
}

} // namespace

class TestHelpTexts : public QObject {
    Q_OBJECT

private slots:
    void platform_facts_data() {
        QTest::addColumn<HostSystem>("system");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Placeholders take the place of real environment values, so the expected folder is
        // spelled the way a reader sees it, whichever machine runs the test.
        const QString windows_dir = zorodi::data_dir_for(HostSystem::Windows, {u"%APPDATA%"_s, {}, {}});
        const QString linux_dir = zorodi::data_dir_for(HostSystem::Other, {{}, {}, u"~"_s});
        QTest::newRow("Windows") << HostSystem::Windows
                                 << QStringList{windows_dir, u"Windows Credential Manager"_s,
                                                u"A Windows desktop application"_s}
                                 << QStringList{u"Secret Service"_s, u".local/share"_s, u"Linux"_s};
        // The Linux text has to name both forms of the folder, the one under $XDG_DATA_HOME and
        // the one under the home directory.
        QTest::newRow("Linux") << HostSystem::Other
                               << QStringList{u"$XDG_DATA_HOME/Corvane Zizedide Zorodi"_s, linux_dir,
                                              u"Secret Service"_s,
                                              u"desktop application for Windows and Linux"_s}
                               << QStringList{u"Credential Manager"_s, u"AppData"_s, u"%APPDATA%"_s};
    }
    void platform_facts() {
        QFETCH(HostSystem, system);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // The troubleshooting text breaks its lines; the facts are read across them.
        const QString both = zorodi::getting_started_text(system) + u'\n' +
                             zorodi::troubleshooting_text(system).replace(u'\n', u' ');
        // The two texts are searched as one: a present fact may stand in either of them, while an
        // absent one must be missing from both.
        for (const QString& fact : present)
            QVERIFY2(both.contains(fact), qPrintable(fact));
        for (const QString& wrong : absent)
            QVERIFY2(!both.contains(wrong), qPrintable(wrong));
    }

    // Qt Test pairs a slot with the one of the same name plus `_data` and runs it once per row.
    void names_in_backticks_are_the_systems_own_data() {
        QTest::addColumn<HostSystem>("system");
        QTest::newRow("Windows") << HostSystem::Windows;
        QTest::newRow("Linux") << HostSystem::Other;
        QTest::newRow("macOS") << HostSystem::MacOS;
    }
    void names_in_backticks_are_the_systems_own() {
        QFETCH(HostSystem, system);
        const QString text = zorodi::troubleshooting_text(system);
        const QSet<QString> known = system_names();
        // The pattern allows no line break inside the backticks, so the opening fence of a code
        // block, three backticks and then a new line, is not taken for a name.
        const QStringList cited = matches(text, u"`([^`\n]+)`"_s);
        // Guards against an empty pass: if the pattern stopped matching, the loop below would have
        // nothing to check and the test would succeed.
        QVERIFY(cited.size() > 30);
        for (const QString& name : cited) {
            if (name.endsWith(u"Corvane Zizedide Zorodi"_s))
                continue; // the data folder, checked by platform_facts
            QVERIFY2(known.contains(name), qPrintable(name));
        }
    }

    // Uses the same three systems, as the layout rules hold for each of them.
    void layout_data() { names_in_backticks_are_the_systems_own_data(); }
    void layout() {
        QFETCH(HostSystem, system);
        const QString guide = zorodi::troubleshooting_text(system);
        const QStringList headings = matches(guide, u"(?m)^## (.+)$"_s);
        // Compares the whole list, so a heading that is added, dropped, renamed or moved fails.
        // The extra parentheses keep the commas in the braces from being read as macro arguments.
        QCOMPARE(headings, (QStringList{u"What this app is"_s, u"Where its files live"_s,
                                        u"The CSV format (contacts.csv)"_s,
                                        u"How the scheduler decides what to send, and when"_s,
                                        u"Common problems and how to diagnose them"_s,
                                        u"What to include when asking an AI (or a human) for help"_s}));
        QVERIFY(guide.indexOf(u"\n---\n"_s) < guide.indexOf(u"## "_s));
        // Counts the lines that are bold from end to end. Adding or removing such a line in the
        // guide means changing the 9.
        QCOMPARE(matches(guide, u"(?m)^\\*\\*(.+)\\*\\*$"_s).size(), 9);
        QVERIFY(guide.contains(u"```\nname,email,subject,body,status,date_sent,preferred_account\n```"_s));
        // Lines that open with bold text may be longer; all others, code block included, must fit
        // in 76 characters.
        for (const QString& line : guide.split(u'\n')) {
            if (!line.startsWith(u"**"_s))
                QVERIFY2(line.size() <= 76, qPrintable(line));
        }

        const QString start = zorodi::getting_started_text(system);
        // A step heading needs one digit and a double hyphen. The two unnumbered headings must
        // fill their line, so the same words inside a sentence do not count.
        QStringList steps = matches(start, u"(?m)^(STEP \\d -- .+|Where your data lives|Need help\\?)$"_s);
        QCOMPARE(steps,
                 (QStringList{u"STEP 1 -- Add a sending account"_s, u"STEP 2 -- Load your contacts"_s,
                              u"STEP 3 -- Start sending"_s, u"Where your data lives"_s, u"Need help?"_s}));
        // An indented line must be a bullet with exactly two spaces before its hyphen, which rules
        // out indented continuation lines.
        for (const QString& line : start.split(u'\n')) {
            if (line.startsWith(u' '))
                QVERIFY2(line.startsWith(u"  - "_s), qPrintable(line));
        }
    }

    void each_press_opens_a_new_window_with_the_built_in_text() {
        SchedulerFixture f;
        f.write_settings(nlohmann::ordered_json::array());
        f.start_app();
        f.app().on_getting_started();
        f.app().on_troubleshoot();
        f.app().on_troubleshoot();
        // One press for the first text and two for the second must give three windows; reusing the
        // open troubleshooting window would give two. A failed QCOMPARE leaves the function, so
        // the indexes below stay in range.
        QCOMPARE(int(f.view.help_windows.size()), 3);
        // Both name the folder this copy really uses, not a variable or a usual place.
        const QString folder = QDir::toNativeSeparators(f.paths.data_dir);
        QCOMPARE(f.view.help_windows[0].title, u"Getting Started"_s);
        QCOMPARE(f.view.help_windows[0].text,
                 zorodi::getting_started_text(zorodi::current_host_system(), folder));
        QCOMPARE(f.view.help_windows[1].title, u"Troubleshooting"_s);
        QCOMPARE(f.view.help_windows[2].text,
                 zorodi::troubleshooting_text(zorodi::current_host_system(), folder));
        // With a real folder passed in, the variable names that the texts use without one must be
        // gone.
        for (const auto& window : f.view.help_windows) {
            QVERIFY(window.text.contains(folder));
            QVERIFY(!window.text.contains(u"$XDG_DATA_HOME"_s));
            QVERIFY(!window.text.contains(u"%APPDATA%"_s));
        }
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestHelpTexts)
#include "test_help_texts.moc"
