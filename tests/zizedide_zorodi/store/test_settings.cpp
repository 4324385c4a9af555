/*
 * Checks how the settings file is loaded, repaired and saved, and how its sending accounts are
 * read and changed. Loading takes the file's path, a default queue path, an optional credential
 * vault and an optional clock, and returns the settings with an error text and a list of warnings.
 * Small defects are repaired or kept as they are; a file that can't be used as a whole is renamed
 * and defaults take its place. Settings and SendingAccount both sit on JSON documents that keep
 * their key order, so many tests compare the complete document as text, order included.
 */
#include "zizedide_zorodi/store/settings.h"

#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/store/atomic_file.h"

#include "tests/support/temp_data_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorodi;
using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// The default queue path given to the loads. DEFAULT_TAIL spells the same path out inside its JSON
// text, so the two have to change together.
const QString CSV = QStringLiteral("/data/contacts.csv");

// The tail of every document whose other keys are defaults.
#define DEFAULT_TAIL                                                                                               \
    R"("csv_path":"/data/contacts.csv","mailing_address":"","corvane_status":{},"check_updates_on_startup":true,)" \
    R"("skip_update_version":"","campaigns":{"Default":"/data/contacts.csv"},"active_campaign":"Default")"

// The fields a load appends to an account that has none of them.
#define FILLED_FIELDS                                                                                        \
    R"("host":"","port":587,"stagger_minutes":0,"enabled":true,"sent_today":0,"last_reset_date":"",)"        \
    R"("day_reset_time":"","last_send_time":"","verified":true,"campaign":"","paused_reason":"",)"           \
    R"("consecutive_account_failures":0)"

// Fixes the time at 2024-05-06 07:08:09, so the name given to a renamed settings file is known in
// advance: its suffix is 20240506070809.
class StoppedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); }
};

// A vault that takes every key, or refuses every one.
class TestVault final : public CredentialVault {
public:
    explicit TestVault(bool accept) : accept_(accept) {}
    bool available() const override { return true; }
    // The read succeeds whether or not the key exists. An unknown key shows as an empty optional,
    // not as a failed read.
    VaultReadResult get(const QString& account) override {
        return {true,
                entries.contains(account) ? std::optional<QString>(entries.value(account)) : std::nullopt,
                {}};
    }
    // A refusal leaves entries untouched, and the error text is written only if the caller passed
    // somewhere to put it.
    bool set(const QString& account, const QString& secret, QString* error) override {
        if (!accept_) {
            if (error)
                *error = QStringLiteral("locked");
            return false;
        }
        entries.insert(account, secret);
        return true;
    }
    // Public so that a test can see what was stored without going through get().
    QHash<QString, QString> entries;

private:
    bool accept_;
};

// Each test owns one, and the folder with everything in it is deleted when the test returns, also
// after a failed check.
struct Folder {
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("zizedide_settings.json")); }
};

// The saved document in compact form, for comparing whole documents in one line.
QByteArray compact(const Settings& s) {
    return QByteArray::fromStdString(ordered_json::parse(s.to_file_bytes("\n").toStdString()).dump());
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Loading must not create the file; only the save does. The second load then proves that the
    // saved defaults read back with the Default campaign in place.
    void missing_file_gives_defaults_and_first_save_creates_it() {
        Folder f;
        const SettingsLoadResult r = load_settings_from(f.file(), CSV, nullptr);
        QVERIFY(r.load_error.isEmpty());
        QVERIFY(!QFileInfo::exists(f.file()));
        QCOMPARE(compact(r.settings), QByteArray(R"({"accounts":[],)" DEFAULT_TAIL "}"));
        save_settings_to(r.settings, f.file());
        QCOMPARE(load_settings_from(f.file(), CSV, nullptr).settings.campaigns(),
                 (std::vector<std::pair<QString, QString>>{{QStringLiteral("Default"), CSV}}));
    }

    // Loads a complete file and expects the save to give back the same bytes, apart from the
    // newline style. That covers key order, indentation, decimals such as 3.0 and 2.25, and
    // unknown keys at both the account and the top level. The two unknown keys at the end are not
    // in alphabetical order, so sorting them would fail.
    void file_form_round_trips_byte_exact() {
        // As the program writes it: table keys in order, unknown keys after them, escapes, decimals.
        const QByteArray fixture =
            QByteArrayLiteral("{\n"
                              "  \"accounts\": [\n"
                              "    {\n"
                              "      \"email\": \"Ann@Example.com\",\n"
                              "      \"daily_cap\": 20,\n"
                              "      \"interval_hours\": 3.0,\n"
                              "      \"host\": \"smtp.example.com\",\n"
                              "      \"port\": 465,\n"
                              "      \"stagger_minutes\": 15,\n"
                              "      \"enabled\": false,\n"
                              "      \"sent_today\": 2,\n"
                              "      \"last_reset_date\": \"2024-05-06\",\n"
                              "      \"day_reset_time\": \"2024-05-06T00:00:05.250000\",\n"
                              "      \"last_send_time\": \"2024-05-06T09:30:00\",\n"
                              "      \"verified\": true,\n"
                              "      \"campaign\": \"\",\n"
                              "      \"paused_reason\": \"\",\n"
                              "      \"consecutive_account_failures\": 1,\n"
                              "      \"signature_note\": [\n"
                              "        1,\n"
                              "        2.25\n"
                              "      ]\n"
                              "    }\n"
                              "  ],\n"
                              "  \"csv_path\": \"/q/contacts.csv\",\n"
                              "  \"mailing_address\": \"Stra\\u00dfe 5, K\\u00f8benhavn \\ud83d\\ude80\",\n"
                              "  \"corvane_status\": {},\n"
                              "  \"check_updates_on_startup\": true,\n"
                              "  \"skip_update_version\": \"\",\n"
                              "  \"campaigns\": {\n"
                              "    \"Default\": \"/q/contacts.csv\",\n"
                              "    \"Spring\": \"/q/contacts_Spring.csv\"\n"
                              "  },\n"
                              "  \"active_campaign\": \"Spring\",\n"
                              "  \"zeta_from_older_build\": \"kept\",\n"
                              "  \"alpha_from_older_build\": 7\n"
                              "}\n");
        Folder f;
        QVERIFY(write_file_bytes(f.file(), fixture));
        const SettingsLoadResult r = load_settings_from(f.file(), CSV, nullptr);
        QVERIFY(r.load_error.isEmpty());
        QCOMPARE(r.settings.mailing_address(), QString::fromUtf8("Straße 5, København 🚀"));
        QCOMPARE(r.settings.account(0)->interval_hours(), 3.0);
        save_settings_to(r.settings, f.file());
        // The fixture is written with \n, so it is converted to the platform's newline before
        // comparing. replace() changes the array it is called on, hence the copies of the const
        // fixture.
        QCOMPARE(read_file_bytes(f.file()), QByteArray(fixture).replace("\n", Settings::native_newline()));
        QCOMPARE(r.settings.to_file_bytes("\r\n"), QByteArray(fixture).replace("\n", "\r\n"));
    }

    void load_repairs_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty object")
            << QByteArray("{}") << QByteArray(R"({"accounts":[],)" DEFAULT_TAIL "}");
        QTest::newRow("accounts null")
            << QByteArray(R"({"accounts":null})") << QByteArray(R"({"accounts":[],)" DEFAULT_TAIL "}");
        // The restored campaign takes the file's own csv_path, /q/mine.csv, and not the default
        // path passed to the load. The empty active_campaign is set to Default as well.
        QTest::newRow("no campaigns: Default is csv_path")
            << QByteArray(R"({"accounts":[],"csv_path":"/q/mine.csv","campaigns":{},"active_campaign":""})")
            << QByteArray(
                   R"({"accounts":[],"csv_path":"/q/mine.csv","mailing_address":"","corvane_status":{},)"
                   R"("check_updates_on_startup":true,"skip_update_version":"","campaigns":{"Default":"/q/mine.csv"},)"
                   R"("active_campaign":"Default"})");
        // Known keys move to their fixed places wherever the file had them: mailing_address stood
        // between two unknown keys and ends up third. The unknown ones follow in the order the
        // file gave them, zeta before alpha.
        QTest::newRow("unknown keys after known ones, in file order")
            << QByteArray(R"({"zeta":1,"mailing_address":"1 Main St","alpha":{"x":[]}})")
            << QByteArray(
                   R"({"accounts":[],"csv_path":"/data/contacts.csv","mailing_address":"1 Main St",)"
                   R"("corvane_status":{},"check_updates_on_startup":true,"skip_update_version":"",)"
                   R"("campaigns":{"Default":"/data/contacts.csv"},"active_campaign":"Default","zeta":1,"alpha":{"x":[]}})");
        // A top-level send_from_account turns into one entry in accounts, here with a cap of 5 and
        // an interval of 3.0 hours. The old key is not removed but stays at the end as an unknown
        // key. The new entry has its own key order, which differs from that of FILLED_FIELDS.
        QTest::newRow("single-account layout, defaults")
            << QByteArray(R"({"send_from_account":"me@example.com"})")
            << QByteArray(
                   R"({"accounts":[{"email":"me@example.com","daily_cap":5,"interval_hours":3.0,)"
                   R"("stagger_minutes":0,"enabled":true,"sent_today":0,"last_reset_date":"","last_send_time":"",)"
                   R"("day_reset_time":"","host":"","port":587,"verified":true,"campaign":"","paused_reason":"",)"
                   R"("consecutive_account_failures":0}],)" DEFAULT_TAIL
                   R"(,"send_from_account":"me@example.com"})");
        // Values found in the old layout win over the defaults. The cap 7.9 is cut to 7 and the
        // interval 2 becomes 2.0 in the new account, while the old keys keep their original values
        // at the end of the document.
        QTest::newRow("single-account layout, values")
            << QByteArray(
                   R"({"send_from_account":"me@example.com","daily_cap":7.9,"interval_hours":2,"sent_today":3,)"
                   R"("last_reset_date":"2024-05-01"})")
            << QByteArray(
                   R"({"accounts":[{"email":"me@example.com","daily_cap":7,"interval_hours":2.0,)"
                   R"("stagger_minutes":0,"enabled":true,"sent_today":3,"last_reset_date":"2024-05-01","last_send_time":"",)"
                   R"("day_reset_time":"","host":"","port":587,"verified":true,"campaign":"","paused_reason":"",)"
                   R"("consecutive_account_failures":0}],)" DEFAULT_TAIL
                   R"(,"send_from_account":"me@example.com","daily_cap":7.9,"interval_hours":2,"sent_today":3,)"
                   R"("last_reset_date":"2024-05-01"})");
        // Filling adds only what is absent and appends it after the existing keys, x_note
        // included. The port "25" and the enabled value 0 have the wrong types but are kept; of
        // the present values only the interval changes form, from 1 to 1.0.
        QTest::newRow("missing account fields filled, present ones kept")
            << QByteArray(
                   R"({"accounts":[{"email":"a@x.com","daily_cap":3,"interval_hours":1,"port":"25","enabled":0,)"
                   R"("x_note":"n"}]})")
            << QByteArray(
                   R"({"accounts":[{"email":"a@x.com","daily_cap":3,"interval_hours":1.0,"port":"25","enabled":0,)"
                   R"("x_note":"n","host":"","stagger_minutes":0,"sent_today":0,"last_reset_date":"",)"
                   R"("day_reset_time":"","last_send_time":"","verified":true,"campaign":"","paused_reason":"",)"
                   R"("consecutive_account_failures":0}],)" DEFAULT_TAIL "}");
        // Email, cap and interval are not invented when they are absent, and the unreadable
        // interval stays as written. The entry survives the load; whether it can send is for
        // usability() to say.
        QTest::newRow("entry without email or cap kept")
            << QByteArray(R"({"accounts":[{"interval_hours":"soon"}]})")
            << QByteArray(R"({"accounts":[{"interval_hours":"soon",)" FILLED_FIELDS "}]," DEFAULT_TAIL "}");
        QTest::newRow("wrong-typed top-level value kept")
            << QByteArray(R"({"corvane_status":"x","check_updates_on_startup":"no"})")
            << QByteArray(
                   R"({"accounts":[],"csv_path":"/data/contacts.csv","mailing_address":"","corvane_status":"x",)"
                   R"("check_updates_on_startup":"no","skip_update_version":"","campaigns":{"Default":"/data/contacts.csv"},)"
                   R"("active_campaign":"Default"})");
    }

    // A repair is not an error: load_error has to stay empty even where the document changed.
    void load_repairs() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        Folder f;
        QVERIFY(write_file_bytes(f.file(), file));
        const SettingsLoadResult r = load_settings_from(f.file(), CSV, nullptr);
        QCOMPARE(r.load_error, QString());
        QCOMPARE(compact(r.settings), expected);
    }

    // The reason names the field that keeps an account from sending, and an empty reason means the
    // account is usable. The records go straight into SendingAccount without a load, so absent
    // fields have not been filled in.
    void account_usability_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("reason");
        // The three fields an account can't do without, left without braces so that a case can
        // append one more field to an otherwise usable record.
        const QByteArray base = R"("email":"a@x.com","daily_cap":3,"interval_hours":1.5)";
        QTest::newRow("complete") << QByteArray("{" + base + "}") << QString();
        QTest::newRow("no email") << QByteArray(R"({"daily_cap":3,"interval_hours":1})")
                                  << QStringLiteral("'email' is missing");
        QTest::newRow("blank email") << QByteArray(R"({"email":"  ","daily_cap":3,"interval_hours":1})")
                                     << QStringLiteral("'email' is empty");
        QTest::newRow("no cap") << QByteArray(R"({"email":"a@x.com","interval_hours":1})")
                                << QStringLiteral("'daily_cap' is missing");
        QTest::newRow("no interval") << QByteArray(R"({"email":"a@x.com","daily_cap":3})")
                                     << QStringLiteral("'interval_hours' is missing");
        // Numbers written as decimal text by a hand edit are those numbers; other text is not.
        QTest::newRow("cap as decimal text") << QByteArray(
                                                    R"({"email":"a@x.com","daily_cap":" 10 ","interval_hours":1})")
                                             << QString();
        QTest::newRow("cap as words") << QByteArray(R"({"email":"a@x.com","daily_cap":"ten","interval_hours":1})")
                                      << QStringLiteral("'daily_cap' is not a whole number");
        QTest::newRow("interval as decimal text")
            << QByteArray(R"({"email":"a@x.com","daily_cap":3,"interval_hours":"2.5"})") << QString();
        // Text counts as a number only in plain decimal form, so "2.5" is accepted while "1e3" is
        // not, although a general number parser would read it as 1000.
        QTest::newRow("interval in exponent form")
            << QByteArray(R"({"email":"a@x.com","daily_cap":3,"interval_hours":"1e3"})")
            << QStringLiteral("'interval_hours' is not a number");
        QTest::newRow("port as decimal text") << QByteArray("{" + base + R"(,"port":"465"})") << QString();
        QTest::newRow("port as fractional text")
            << QByteArray("{" + base + R"(,"port":"465.5"})") << QStringLiteral("'port' is not a whole number");
        QTest::newRow("enabled as number") << QByteArray("{" + base + R"(,"enabled":1})")
                                           << QStringLiteral("'enabled' is not true or false");
        QTest::newRow("host as number")
            << QByteArray("{" + base + R"(,"host":5})") << QStringLiteral("'host' is not text");
        // For these two optional fields null is no fault, so the account stays usable.
        QTest::newRow("null times are fine")
            << QByteArray("{" + base + R"(,"last_send_time":null,"campaign":null})") << QString();
        QTest::newRow("fractional stagger")
            << QByteArray("{" + base + R"(,"stagger_minutes":7.5})") << QString();
        QTest::newRow("stagger as decimal text") << QByteArray("{" + base + R"(,"stagger_minutes":"7"})")
                                                 << QString();
        // Blank text is not taken as zero: "7" is accepted and " " is refused.
        QTest::newRow("stagger as blank text") << QByteArray("{" + base + R"(,"stagger_minutes":" "})")
                                               << QStringLiteral("'stagger_minutes' is not a number");
        // A value like 5.0 is a decimal to the JSON parser but still a whole number, so it is
        // accepted; 5.5 in the next case is not.
        QTest::newRow("whole numbers written with a point")
            << QByteArray(R"({"email":"a@x.com","daily_cap":5.0,"interval_hours":1,"sent_today":2.0,)"
                          R"("port":587.0,"consecutive_account_failures":1.0})")
            << QString();
        QTest::newRow("fractional cap")
            << QByteArray(R"({"email":"a@x.com","daily_cap":5.5,"interval_hours":1})")
            << QStringLiteral("'daily_cap' is not a whole number");
        // Null passes here but is read as false in typed_reads, so such an account is valid but
        // switched off. The number 1, in an earlier case, makes the account unusable instead.
        QTest::newRow("enabled null") << QByteArray("{" + base + R"(,"enabled":null})") << QString();
    }

    void account_usability() {
        QFETCH(QByteArray, record);
        QFETCH(QString, reason);
        const AccountUsability u = SendingAccount(ordered_json::parse(record.toStdString())).usability();
        QCOMPARE(u.usable, reason.isEmpty());
        QCOMPARE(u.reason, reason);
    }

    // What the scheduler, the table and Start's check read from values a hand edit may leave.
    void typed_reads_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("stagger");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("port");
        // Most cases below set only some fields, so they also pin the fallbacks for absent ones:
        // enabled true, stagger 0, cap 0, sent 0 and port 587.
        QTest::newRow("as written") << QByteArray(R"("enabled":true,"stagger_minutes":15,"daily_cap":5,)"
                                                  R"("sent_today":2,"port":465)")
                                    << true << 15.0 << 5 << 2 << 465;
        // Null and absent differ for this field: a null switches the account off, while an absent
        // key leaves it on.
        QTest::newRow("enabled null") << QByteArray(R"("enabled":null)") << false << 0.0 << 0 << 0 << 587;
        QTest::newRow("enabled missing") << QByteArray() << true << 0.0 << 0 << 0 << 587;
        QTest::newRow("fractional stagger")
            << QByteArray(R"("stagger_minutes":7.5)") << true << 7.5 << 0 << 0 << 587;
        QTest::newRow("whole numbers with a point")
            << QByteArray(R"("daily_cap":5.0,"sent_today":1.0,"port":2525.0)") << true << 0.0 << 5 << 1
            << 2525;
        QTest::newRow("numbers written as text by hand")
            << QByteArray(R"("stagger_minutes":" 7.5","daily_cap":"10","sent_today":"2","port":"465")") << true
            << 7.5 << 10 << 2 << 465;
        // Text that isn't a decimal number gives the same value as an absent field. "0x1d1" would
        // be 465 in hexadecimal, but the port must come out as 587.
        QTest::newRow("text that is no number: the fallbacks")
            << QByteArray(R"("stagger_minutes":"soon","daily_cap":"ten","port":"0x1d1")") << true << 0.0 << 0
            << 0 << 587;
    }

    void typed_reads() {
        QFETCH(QByteArray, fields);
        QFETCH(bool, enabled);
        QFETCH(double, stagger);
        QFETCH(int, cap);
        QFETCH(int, sent);
        QFETCH(int, port);
        // The fields are wrapped in braces here, so an empty list of fields becomes the empty
        // object {}. No load or normalize() runs first, which leaves the fallbacks to the getters
        // themselves.
        const SendingAccount acct(ordered_json::parse("{" + fields.toStdString() + "}"));
        QCOMPARE(acct.enabled(), enabled);
        QCOMPARE(acct.stagger_minutes(), stagger);
        QCOMPARE(acct.daily_cap(), cap);
        QCOMPARE(acct.sent_today(), sent);
        QCOMPARE(acct.port(), port);
    }

    // A campaigns value a hand edit broke loses only its bad entries; the accounts stay.
    void campaigns_repaired_data() {
        QTest::addColumn<QByteArray>("campaigns");
        QTest::addColumn<QByteArray>("repaired");
        QTest::addColumn<QStringList>("warnings");
        // Begins with a space because it is appended to another sentence; the restoring note
        // belongs to the same warning and is not a second list entry.
        const QString restored = QStringLiteral(" Campaign \"Default\" restored with /q/mine.csv.");
        QTest::newRow("a list") << QByteArray(R"(["Default"])") << QByteArray(R"({"Default":"/q/mine.csv"})")
                                << QStringList{
                                       QStringLiteral("The \"campaigns\" value in zizedide_settings.json is "
                                                      "not a set of campaign names and queue files (it was "
                                                      "[\"Default\"]) and was dropped.") +
                                       restored};
        QTest::newRow("a text") << QByteArray(R"("Spring")") << QByteArray(R"({"Default":"/q/mine.csv"})")
                                << QStringList{
                                       QStringLiteral("The \"campaigns\" value in zizedide_settings.json is "
                                                      "not a set of campaign names and queue files (it was "
                                                      "\"Spring\") and was dropped.") +
                                       restored};
        // Spring and Fall are dropped and named in one warning, in file order. Default has a
        // usable path, so nothing is restored and the note about restoring is absent.
        QTest::newRow("null and number paths among good ones")
            << QByteArray(R"({"Default":"/q/mine.csv","Spring":null,"Summer":"/q/s.csv","Fall":3})")
            << QByteArray(R"({"Default":"/q/mine.csv","Summer":"/q/s.csv"})")
            << QStringList{QStringLiteral("Campaign(s) Spring, Fall in zizedide_settings.json had no usable "
                                          "queue file path and were dropped.")};
        // With both entries dropped the set would be empty, so Default comes back with the file's
        // csv_path and the warning says so.
        QTest::newRow("no good path left")
            << QByteArray(R"({"Default":null,"Spring":["/q/a.csv"]})")
            << QByteArray(R"({"Default":"/q/mine.csv"})")
            << QStringList{QStringLiteral("Campaign(s) Default, Spring in zizedide_settings.json had no "
                                          "usable queue file path and were dropped.") +
                           restored};
        // A null is treated like a campaigns key that was never set: the default is put in without
        // a warning.
        QTest::newRow("null: quietly the default")
            << QByteArray("null") << QByteArray(R"({"Default":"/q/mine.csv"})") << QStringList();
    }

    void campaigns_repaired() {
        QFETCH(QByteArray, campaigns);
        QFETCH(QByteArray, repaired);
        QFETCH(QStringList, warnings);
        Folder f;
        // The file holds one complete account and its own csv_path next to the damaged value, so
        // the test can tell that the repair reaches no further than campaigns.
        QVERIFY(write_file_bytes(f.file(),
                                 R"({"accounts":[{"email":"a@x.com","daily_cap":3,"interval_hours":1}],)"
                                 R"("csv_path":"/q/mine.csv","campaigns":)" +
                                     campaigns + "}"));
        const SettingsLoadResult r = load_settings_from(f.file(), CSV, nullptr);
        QCOMPARE(r.load_error, QString());
        QCOMPARE(r.warnings, warnings);
        QCOMPARE(r.settings.account_count(), 1);
        QCOMPARE(QByteArray::fromStdString(r.settings.document()["campaigns"].dump()), repaired);
        // The file must still be under its own name, because damage to this one value is no reason
        // to rename it.
        QVERIFY(QFileInfo::exists(f.file()));
    }

    // These faults go beyond a repair: the text doesn't parse, the top level isn't an object, or
    // accounts isn't a list of objects. A single bad value inside an account object, by contrast,
    // is kept by load_repairs.
    void unusable_file_moved_aside_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("syntax error") << QByteArray(R"({"accounts": [)");
        QTest::newRow("a JSON list") << QByteArray(R"([{"email":"a@x.com"}])");
        QTest::newRow("account not an object") << QByteArray(R"({"accounts":["a@x.com"]})");
        QTest::newRow("accounts not a list") << QByteArray(R"({"accounts":"a@x.com"})");
        // In the old layout the cap must be converted while the account entry is built, so text
        // that is no number fails the whole load. The same kind of text inside an accounts entry
        // only makes that account unusable.
        QTest::newRow("single-account cap not a number")
            << QByteArray(R"({"send_from_account":"me@example.com","daily_cap":"five"})");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"mailing_address\":\"\xff\xfe\"}");
        // A hundred thousand nested lists are valid JSON, but code that recurses once per level
        // could exhaust the stack on them. The load must turn the file down like the broken ones
        // instead of crashing.
        QTest::newRow("nested too deeply")
            << (QByteArray(R"({"x":)") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}");
    }

    void unusable_file_moved_aside() {
        QFETCH(QByteArray, file);
        Folder f;
        QVERIFY(write_file_bytes(f.file(), file));
        StoppedClock clock;
        const SettingsLoadResult r = load_settings_from(f.file(), CSV, nullptr, &clock);
        // The suffix is the stopped clock's time, written as year, month, day, hour, minute and
        // second without separators.
        const QString aside = QStringLiteral("zizedide_settings.json.corrupted-20240506070809");
        QCOMPARE(
            r.load_error,
            QStringLiteral(
                "Couldn't read the existing settings file -- it was renamed to "
                "zizedide_settings.json.corrupted-20240506070809 and a fresh empty settings file will be "
                "used. Your sending accounts will need to be re-added."));
        QVERIFY(!QFileInfo::exists(f.file()));
        // The renamed file must hold the original bytes, so the user can still recover accounts
        // from it by hand. The settings returned alongside are plain defaults.
        QCOMPARE(read_file_bytes(f.dir.filePath(aside)), file);
        QCOMPARE(compact(r.settings), QByteArray(R"({"accounts":[],)" DEFAULT_TAIL "}"));
    }

    void unmovable_file_stays_and_is_named() {
        Folder f;
        QVERIFY(write_file_bytes(f.file(), "not json"));
        // The aside name is taken, so neither the move nor the copy can happen.
        QVERIFY(write_file_bytes(
            f.dir.filePath(QStringLiteral("zizedide_settings.json.corrupted-20240506070809/x")), "x"));
        StoppedClock clock;
        const SettingsLoadResult r = load_settings_from(f.file(), CSV, nullptr, &clock);
        // With no new name to report, the message is built around the file's original name, and
        // the file keeps its bytes.
        QCOMPARE(r.load_error, settings_load_error_text(QStringLiteral("zizedide_settings.json")));
        QVERIFY(r.load_error.contains(QStringLiteral("renamed to zizedide_settings.json and")));
        QCOMPARE(read_file_bytes(f.file()), QByteArray("not json"));
    }

    void api_key_moves_to_vault_data() {
        QTest::addColumn<int>("vault_kind"); // 0 none, 1 accepts, 2 refuses
        QTest::addColumn<bool>("moved");
        QTest::newRow("vault accepts") << 1 << true;
        QTest::newRow("vault refuses") << 2 << false;
        QTest::newRow("no vault") << 0 << false;
    }

    // A key found in the settings file is offered to the vault during the load and leaves the
    // document only if the vault took it. With a refusal or no vault it stays in the saved file,
    // since dropping it would lose the only copy.
    void api_key_moves_to_vault() {
        QFETCH(int, vault_kind);
        QFETCH(bool, moved);
        Folder f;
        QVERIFY(
            write_file_bytes(f.file(), R"({"corvane_api_key":"ck_live_123","mailing_address":"1 Main St"})"));
        // Created for all three kinds so that entries can be checked at the end; for kind 0 the
        // load gets a null pointer and the vault stays empty.
        TestVault vault(vault_kind == 1);
        const SettingsLoadResult r = load_settings_from(f.file(), CSV, vault_kind ? &vault : nullptr);
        QVERIFY(r.load_error.isEmpty());
        save_settings_to(r.settings, f.file());
        const QByteArray saved = read_file_bytes(f.file());
        QCOMPARE(saved.contains("ck_live_123"), !moved);
        QCOMPARE(vault.entries.value(QStringLiteral("corvane_api_key")),
                 moved ? QStringLiteral("ck_live_123") : QString());
        // The neighbouring value shows that removing the key leaves the rest of the document
        // alone.
        QVERIFY(saved.contains("1 Main St"));
    }

    // An empty key is removed without being stored, even though this vault would accept it.
    void empty_api_key_is_dropped() {
        Folder f;
        QVERIFY(write_file_bytes(f.file(), R"({"corvane_api_key":""})"));
        TestVault vault(true);
        const SettingsLoadResult r = load_settings_from(f.file(), CSV, &vault);
        QVERIFY(!r.settings.document().contains("corvane_api_key"));
        QVERIFY(vault.entries.isEmpty());
    }

    // Builds settings in memory through the setters and checks the JSON types they leave. Keys
    // stand in the order in which the setters first wrote them, followed by the fields normalize()
    // adds, so reordering the calls changes the expected text.
    void typed_setters_store_proper_types() {
        Settings s(CSV);
        auto acct = std::make_shared<SendingAccount>();
        acct->set_email(QStringLiteral("b@x.com"));
        acct->set_daily_cap(10);
        acct->set_interval_hours(2);
        // Fractions are written with six digits, so 345 ms becomes .345000. The next time has no
        // fraction and is written without one, as 00:00:01.
        acct->set_last_send_time(QDateTime(QDate(2024, 5, 6), QTime(9, 1, 2, 345)));
        acct->set_day_reset_time(QDateTime(QDate(2024, 5, 6), QTime(0, 0, 1)));
        acct->set_last_reset_date(QDate(2024, 5, 6));
        // Adds the fields that no setter touched, as a load does, and leaves those already set.
        acct->normalize();
        s.append_account(acct);
        s.set_campaign_path(QStringLiteral("Spring"), QStringLiteral("/q/s.csv"));
        s.set_active_campaign(QStringLiteral("Spring"));
        QVERIFY(acct->usability().usable);
        QCOMPARE(
            compact(s),
            QByteArray(
                R"({"accounts":[{"email":"b@x.com","daily_cap":10,"interval_hours":2.0,)"
                R"("last_send_time":"2024-05-06T09:01:02.345000","day_reset_time":"2024-05-06T00:00:01",)"
                R"("last_reset_date":"2024-05-06","host":"","port":587,"stagger_minutes":0,"enabled":true,)"
                R"("sent_today":0,"verified":true,"campaign":"","paused_reason":"",)"
                R"("consecutive_account_failures":0}],"csv_path":"/data/contacts.csv","mailing_address":"",)"
                R"("corvane_status":{},"check_updates_on_startup":true,"skip_update_version":"",)"
                R"("campaigns":{"Default":"/data/contacts.csv","Spring":"/q/s.csv"},"active_campaign":"Spring"})"));
        // Reading the stored text back must give the same time, milliseconds included.
        QCOMPARE(acct->last_send_at(), QDateTime(QDate(2024, 5, 6), QTime(9, 1, 2, 345)));
    }

    // One domain's cap set or cleared; "before"/"after" are the domain_daily_caps value, null when absent.
    void set_domain_daily_cap_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("cap"); // -1: clear
        QTest::addColumn<QByteArray>("after");
        // The domain is trimmed and put in lower case before it is stored, so " Example.COM "
        // becomes example.com.
        QTest::newRow("first cap creates the key")
            << QByteArray("null") << u" Example.COM "_s << 10 << QByteArray(R"({"example.com":10})");
        // A cap of 0 is a value like any other and does not clear the entry. The neighbours "lots"
        // and -2 are no usable caps, yet they stay untouched and in place.
        QTest::newRow("changed in place, unreadable entries kept")
            << QByteArray(R"({"a.org":"lots","example.com":3,"b.org":-2})") << u"example.com"_s << 0
            << QByteArray(R"({"a.org":"lots","example.com":0,"b.org":-2})");
        // "Example.com " and "EXAMPLE.COM" both reduce to example.com. Setting the cap leaves one
        // entry at the position of the first, ahead of a.org, and drops the other spelling.
        QTest::newRow("hand-written spellings become one entry where the first stood")
            << QByteArray(R"({"Example.com ":3,"a.org":1,"EXAMPLE.COM":4})") << u"example.com"_s << 7
            << QByteArray(R"({"example.com":7,"a.org":1})");
        QTest::newRow("new domain appended")
            << QByteArray(R"({"a.org":1})") << u"b.org"_s << 2 << QByteArray(R"({"a.org":1,"b.org":2})");
        QTest::newRow("clear keeps the others")
            << QByteArray(R"({"a.org":1,"Example.com":5,"b.org":"x"})") << u"example.com"_s << -1
            << QByteArray(R"({"a.org":1,"b.org":"x"})");
        // No empty object is left behind: once the last cap goes, the key itself disappears from
        // the document.
        QTest::newRow("clearing the last entry removes the key")
            << QByteArray(R"({"example.com":5})") << u"example.com"_s << -1 << QByteArray("null");
        QTest::newRow("clearing without caps changes nothing")
            << QByteArray("null") << u"example.com"_s << -1 << QByteArray("null");
        QTest::newRow("a value that is not an object is replaced by a set")
            << QByteArray(R"("oops")") << u"example.com"_s << 1 << QByteArray(R"({"example.com":1})");
        QTest::newRow("and left alone by a clear")
            << QByteArray(R"("oops")") << u"example.com"_s << -1 << QByteArray(R"("oops")");
    }
    void set_domain_daily_cap() {
        QFETCH(QByteArray, before);
        QFETCH(QString, domain);
        QFETCH(int, cap);
        QFETCH(QByteArray, after);
        ordered_json doc = DEFAULT_SETTINGS(CSV);
        // In this table "null" stands for an absent key, so nothing is added to the document in
        // that case.
        if (before != "null")
            doc["domain_daily_caps"] = ordered_json::parse(before.toStdString());
        // A key placed after the caps, so that a later check can tell whether they were changed in
        // place or removed and appended again.
        doc["later_key"] = 1;
        Settings s = Settings::from_document(doc, CSV);
        // The table can't hold an optional, so a negative cap stands for clearing and is turned
        // into nullopt here.
        s.set_domain_daily_cap(domain, cap < 0 ? std::nullopt : std::optional<int>(cap));
        const ordered_json& result = s.document();
        const auto it = result.find("domain_daily_caps");
        QCOMPARE(it == result.end() ? QByteArray("null") : QByteArray::fromStdString(it->dump()), after);
        // Where the key was, it stays: the file's key order is kept.
        if (before != "null" && it != result.end())
            QCOMPARE(std::next(it).key(), std::string("later_key"));
        // Reads the cap back through the typed getter, looked up by the trimmed, lower-case name.
        // at() throws if the domain is not there.
        if (cap >= 0)
            QCOMPARE(s.domain_daily_caps().at(domain.trimmed().toLower()), cap);
    }

    void accounts_keep_identity() {
        Settings s(CSV);
        for (const char* email : {"a@x.com", "b@x.com", "c@x.com"}) {
            auto acct = std::make_shared<SendingAccount>();
            acct->set_email(QString::fromUtf8(email));
            s.append_account(acct);
        }
        // Accounts are shared pointers, so this one goes on naming the same account while its
        // position changes: it starts at index 2 and is found at 1 after the first account is
        // removed.
        const AccountPtr picked = s.account(2);
        s.remove_account(0);
        QCOMPARE(s.index_of(picked.get()), 1);
        // The search ignores letter case and surrounding spaces, and it returns the same object,
        // not an equal copy.
        QCOMPARE(s.find_account(QStringLiteral(" C@X.com ")), picked);
        // Copying the settings copies the accounts too. The change made through the copy must not
        // reach picked, and the original doesn't recognise the copy's account pointer as one of
        // its own.
        const Settings copy = s;
        copy.account(1)->set_sent_today(4);
        QCOMPARE(picked->sent_today(), 0);
        QCOMPARE(s.index_of(copy.account(1).get()), -1);
    }

    void failed_save_throws_and_keeps_file() {
        Folder f;
        QVERIFY(write_file_bytes(f.file(), "{}"));
        // A folder already has the name of the temporary file the save writes first, so the save
        // fails before the real file is replaced.
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("zizedide_settings.json.tmp")));
        QVERIFY_THROWS_EXCEPTION(SaveError, save_settings_to(Settings(CSV), f.file()));
        QCOMPARE(read_file_bytes(f.file()), QByteArray("{}"));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
