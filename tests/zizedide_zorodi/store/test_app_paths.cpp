/*
 * Checks where the application keeps its data, how that folder is made ready, and how files from
 * the application folder are copied into it. The folder rule takes the system and the environment
 * as arguments, so the rows for Windows, macOS and Linux run on one machine; a separate test asks
 * the real environment. The remaining tests work on real files in temporary folders. For the
 * migration, each file's bytes name the folder and stage that wrote them, so the result shows
 * which copy survived.
 */
#include "zizedide_zorodi/store/app_paths.h"

#include "tests/support/temp_data_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace zorodi;

namespace {

// The files a migration is expected to carry over. The list serves both as the expected result and
// as the set of names checked afterwards, so a file added to the migration belongs here as well.
const QStringList DATA_FILES{QStringLiteral("zizedide_settings.json"), QStringLiteral("zizedide_log.txt"),
                             QStringLiteral("suppression_list.csv"), QStringLiteral("send_journal.sqlite3"),
                             QStringLiteral("contacts.csv")};

// Gives bytes such as "app:contacts.csv", so that a file read back tells who wrote it.
QByteArray content(const char* folder, const QString& name) {
    return QByteArray(folder) + ':' + name.toUtf8();
}

} // namespace

// Lets HostSystem be used as a test-data column. The macro has to stand outside any namespace,
// hence the qualified name.
Q_DECLARE_METATYPE(zorodi::HostSystem)

class TestAppPaths : public QObject {
    Q_OBJECT

private slots:
    // Several rows also fill a variable that the system in question must ignore, such as XDG on
    // Windows, so taking the wrong one shows in the result.
    void data_dir_rule_data() {
        QTest::addColumn<HostSystem>("system");
        QTest::addColumn<QString>("appdata");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        const QString winHome = QStringLiteral("C:\\Users\\Ann");
        // The value ends in a backslash, and the joined path must still have just one separator
        // before the folder name.
        QTest::newRow("windows APPDATA")
            << HostSystem::Windows << QStringLiteral("C:\\Users\\Ann\\AppData\\Roaming\\") << QString()
            << winHome << QStringLiteral("C:\\Users\\Ann\\AppData\\Roaming\\Corvane Zizedide Zorodi");
        // An empty APPDATA counts as unset, and the folder then goes directly below the home
        // folder.
        QTest::newRow("windows APPDATA empty")
            << HostSystem::Windows << QString() << QStringLiteral("/x") << winHome
            << QStringLiteral("C:\\Users\\Ann\\Corvane Zizedide Zorodi");
        QTest::newRow("linux XDG_DATA_HOME")
            << HostSystem::Other << QStringLiteral("C:\\ignored") << QStringLiteral("/srv/ann/data")
            << QStringLiteral("/home/ann") << QStringLiteral("/srv/ann/data/Corvane Zizedide Zorodi");
        QTest::newRow("linux default")
            << HostSystem::Other << QString() << QString() << QStringLiteral("/home/ann")
            << QStringLiteral("/home/ann/.local/share/Corvane Zizedide Zorodi");
        // A relative path would depend on the current directory, so it is passed over and the
        // default below the home folder applies.
        QTest::newRow("linux relative XDG ignored")
            << HostSystem::Other << QString() << QStringLiteral("rel/data") << QStringLiteral("/home/ann")
            << QStringLiteral("/home/ann/.local/share/Corvane Zizedide Zorodi");
        // The XDG value "/x" is ignored here; macOS has its fixed place below the home folder.
        QTest::newRow("macos") << HostSystem::MacOS << QString() << QStringLiteral("/x")
                               << QStringLiteral("/Users/ann")
                               << QStringLiteral(
                                      "/Users/ann/Library/Application Support/Corvane Zizedide Zorodi");
    }

    void data_dir_rule() {
        QFETCH(HostSystem, system);
        QFETCH(QString, appdata);
        QFETCH(QString, xdg);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QCOMPARE(data_dir_for(system, PathEnvironment{appdata, xdg, home}), expected);
    }

    void data_dir_follows_environment() {
#ifdef _WIN32
        QSKIP("the XDG location applies to Unix systems");
#elif defined(__APPLE__)
        QSKIP("macOS uses Application Support");
#else
        // This has to exist before _default_data_dir() is asked, since the answer is expected
        // below its root.
        TempDataFolder env;
        QCOMPARE(_default_data_dir(), QDir(env.root()).filePath(QStringLiteral("Corvane Zizedide Zorodi")));
        // The application folder passed in differs from the data folder, which shows that the
        // settings and the journal follow the latter.
        const AppPaths paths = app_paths_for(QStringLiteral("/opt/app/bin"), _default_data_dir());
        QCOMPARE(paths.settings_file,
                 env.path(QStringLiteral("Corvane Zizedide Zorodi/zizedide_settings.json")));
        QCOMPARE(paths.send_journal_file,
                 env.path(QStringLiteral("Corvane Zizedide Zorodi/send_journal.sqlite3")));
#endif
    }

    // The paths are relative to a fresh root in which prepare_data_dir() first creates "existing"
    // as a folder and "file" as a regular file; the rows rely on those two names.
    void prepare_data_dir_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("usable");
        QTest::newRow("missing, with missing parents") << u"a/b/Corvane Zizedide Zorodi"_s << true;
        QTest::newRow("already there") << u"existing"_s << true;
        // A regular file in the way stops even root, which file modes do not.
        QTest::newRow("below a regular file") << u"file/Corvane Zizedide Zorodi"_s << false;
        QTest::newRow("a regular file itself") << u"file"_s << false;
    }

    void prepare_data_dir() {
        QFETCH(QString, relative);
        QFETCH(bool, usable);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(u"existing"_s)));
        QVERIFY(write_file_bytes(root.filePath(u"file"_s), "x"));
        const QString folder = root.filePath(relative);

        const QString problem = zorodi::prepare_data_dir(folder);
        // An empty text means success, so its emptiness must agree with the usable column. On a
        // mismatch the problem text itself is printed.
        QVERIFY2(problem.isEmpty() == usable, qPrintable(problem));
        QCOMPARE(QFileInfo(folder).isDir(), usable);
        // Hidden entries are listed too, so a leftover dot file would also be found.
        if (usable) // the write check leaves nothing behind
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
    }

    void prepare_data_dir_tells_a_folder_that_refuses_writing() {
#ifdef _WIN32
        QSKIP("folder modes are POSIX");
#else
        // Root may write whatever the mode says, so the refusal this test waits for would not
        // come.
        if (::geteuid() == 0)
            QSKIP("file modes do not stop root");
        QTemporaryDir root;
        const QString folder = root.filePath(u"read-only"_s);
        QVERIFY(QDir().mkpath(folder));
        // Read and execute without write: the folder exists and can be entered, but no file can be
        // created in it. Checking for existence alone would not notice.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString problem = zorodi::prepare_data_dir(folder);
        // Write permission comes back before the verdict, because a failing QVERIFY returns at
        // once, and QTemporaryDir needs it to delete anything left inside.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!problem.isEmpty());
#endif
    }

    // The first two columns name the files present in each folder beforehand, and the third those
    // that the migration must add to the data folder.
    void legacy_migration_data() {
        QTest::addColumn<QStringList>("in_app");
        QTest::addColumn<QStringList>("in_data");
        QTest::addColumn<QStringList>("copied");
        // contacts_spring.csv lies beside the five but is not one of the known names, so it must
        // stay behind.
        QTest::newRow("all five, nothing else")
            << (DATA_FILES + QStringList{QStringLiteral("contacts_spring.csv")}) << QStringList()
            << DATA_FILES;
        // Settings in the data folder mark it as already in use. Nothing is copied then, not even
        // the log and the journal it lacks.
        QTest::newRow("data folder already has settings")
            << QStringList{QStringLiteral("zizedide_settings.json"), QStringLiteral("zizedide_log.txt"),
                           QStringLiteral("send_journal.sqlite3")}
            << QStringList{QStringLiteral("zizedide_settings.json")} << QStringList();
        // Without settings in the application folder there is no earlier set-up to take over, so
        // the other files there are left alone.
        QTest::newRow("application folder has no settings")
            << QStringList{QStringLiteral("contacts.csv"), QStringLiteral("zizedide_log.txt")}
            << QStringList() << QStringList();
        // Here the migration does run, as the settings are missing from the data folder, but it
        // goes file by file and leaves the contacts.csv already there.
        QTest::newRow("existing file never overwritten")
            << QStringList{QStringLiteral("zizedide_settings.json"), QStringLiteral("contacts.csv")}
            << QStringList{QStringLiteral("contacts.csv")}
            << QStringList{QStringLiteral("zizedide_settings.json")};
    }

    // Runs the migration twice with changes in between, then compares the data folder name by
    // name. The first run must copy the right files; the second must do nothing.
    void legacy_migration() {
        QFETCH(QStringList, in_app);
        QFETCH(QStringList, in_data);
        QFETCH(QStringList, copied);
        QTemporaryDir root;
        const QString app = root.filePath(QStringLiteral("app"));
        const QString data = root.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        // A time well in the past, so that a copy which keeps the modification time can be told
        // from one stamped at the moment of copying.
        const QDateTime old_time(QDate(2023, 1, 2), QTime(3, 4, 5));
        for (const QString& name : in_app) {
            QVERIFY(write_file_bytes(app + u'/' + name, content("app", name)));
            QFile f(app + u'/' + name);
            // setFileTime() needs an open file. ReadWrite keeps the bytes just written, whereas
            // WriteOnly alone would truncate them.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old_time, QFileDevice::FileModificationTime));
        }
        for (const QString& name : in_data)
            QVERIFY(write_file_bytes(data + u'/' + name, content("data", name)));

        migrate_legacy_data_dir(app, data);
        // A later start finds the settings in place and copies nothing, whatever changed meanwhile.
        for (const QString& name : in_app)
            QVERIFY(write_file_bytes(app + u'/' + name, content("changed", name)));
        // The log is taken away so that a second run which filled in missing files would bring it
        // back and be noticed.
        QFile::remove(data + QStringLiteral("/zizedide_log.txt"));
        migrate_legacy_data_dir(app, data);

        for (const QString& name : DATA_FILES + QStringList{QStringLiteral("contacts_spring.csv")}) {
            const QString target = data + u'/' + name;
            if (in_data.contains(name)) {
                // Files that were in the data folder beforehand must keep their own bytes through
                // both runs.
                QCOMPARE(read_file_bytes(target), content("data", name));
            } else if (copied.contains(name) && name != QLatin1String("zizedide_log.txt")) {
                // "app:" rather than "changed:" shows that the bytes come from the first run and
                // were not refreshed by the second.
                QCOMPARE(read_file_bytes(target), content("app", name));
                QCOMPARE(QFileInfo(target).lastModified(), old_time);
            } else {
                // Reached by names that were not to be copied and by the log, which was deleted
                // after the first run and must not return.
                QVERIFY2(!QFileInfo::exists(target), qPrintable(name));
            }
        }
        for (const QString& name : in_app)
            QVERIFY(QFileInfo::exists(app + u'/' + name));
    }

    void migration_skips_same_folder() {
        QTemporaryDir dir;
        QVERIFY(write_file_bytes(dir.filePath(QStringLiteral("zizedide_settings.json")), "{}"));
        // The two arguments differ as texts but name one folder, so comparing the strings alone
        // would not recognise it.
        migrate_legacy_data_dir(dir.path(), dir.path() + QStringLiteral("/./"));
        // The settings file must still be the sole entry, with no second copy beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("zizedide_settings.json")});
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
