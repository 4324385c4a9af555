// The hand-off to a downloaded update: the Windows batch file's shape, the checks just before the hand-off,
// and on this system the whole replacement, run end to end with a stand-in for the application executable
// in a scripted install folder, including a new copy that does not stay up and is rolled back.
#include "zizedide_zorodi/update/apply_update_script.h"
#include "zizedide_zorodi/update/executable_format.h"
#include "zizedide_zorodi/update/install_posix.h"
#include "zizedide_zorodi/update/installer.h"
#include "zizedide_zorodi/update/update_manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_all(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString sha_of(const QByteArray& content) {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

mode_t mode_of(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// An install folder whose name has blanks and a non-ASCII letter, the stand-in installed in it as the
// application: the script takes its paths as arguments, never inside its text.
struct InstallFolder {
    InstallFolder() {
        dir = root.filePath(u"Zoë's apps/Corvane"_s);
        QDir().mkpath(dir);
        exe = at(u"zizedide_zorodi"_s);
        installed = QFile::copy(QStringLiteral(UPDATE_STAND_IN), exe) &&
                    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadGroup | QFile::ExeGroup);
        old_content = read_all(exe);
        download = zorodi::update_download_path(dir);
    }
    ~InstallFolder() {
        // Whatever copy the script left running goes now.
        write_all(at(u"stop"_s), "yes\n");
        if (QFileInfo::exists(at(u"marker"_s)))
            (void)QTest::qWaitFor([this] { return QFileInfo::exists(at(u"stopped"_s)); }, 10000);
    }
    QString at(const QString& name) const { return QDir(dir).filePath(name); }
    // The stand-in again, told apart by the tag at its end: a version 2 of the program.
    QByteArray new_version() const { return old_content + "zorodi-version-2"; }

    QTemporaryDir root;
    QString dir, exe, download;
    QByteArray old_content;
    bool installed = false;
};

} // namespace

class TestUpdateHandOff : public QObject {
    Q_OBJECT

private slots:
    void windows_script_shape() {
        const QByteArray script = QByteArray::fromStdString(zorodi::windows_apply_update_script());
        for (const char ch : script)
            QVERIFY2(static_cast<unsigned char>(ch) < 0x80, "the batch file is pure ASCII");
        const QList<QByteArray> lines = script.split('\n');
        QVERIFY(lines.last().isEmpty());
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
        QCOMPARE(lines.value(0), QByteArray("@echo off\r"));
        // The old copy is waited for before anything is touched, and the script removes itself.
        const qsizetype wait = script.indexOf("ping 127.0.0.1 -n 3 > nul\r\n");
        QVERIFY(wait > 0 && wait < script.indexOf("copy ") && wait < script.indexOf("move "));
        QVERIFY(script.contains("\"%~2.previous\""));
        QVERIFY(script.contains("del \"%~f0\"\r\n"));
    }

    void download_path_is_beside_the_executable() {
        const QString path = zorodi::update_download_path(u"/opt/zorodi"_s);
        QCOMPARE(QDir::fromNativeSeparators(path), u"/opt/zorodi/_update_download"_s);
    }

    void posix_hand_off_data() {
        QTest::addColumn<QString>("new_program"); // "version 2", or a system program that ends at once
        QTest::newRow("replaced and started, the program's mode kept") << u"version 2"_s;
        QTest::newRow("a copy that does not stay up is rolled back") << u"/bin/false"_s;
    }
    void posix_hand_off() {
        QFETCH(QString, new_program);
        InstallFolder f;
        QVERIFY(f.installed);
        const bool stays_up = new_program == u"version 2";
        const QByteArray new_content = stays_up ? f.new_version() : read_all(new_program);
        QVERIFY(!new_content.isEmpty());
        QVERIFY(write_all(f.download, new_content));
        // As the download is written: the user's own default mode, not an executable one.
        QVERIFY(QFile::setPermissions(f.download, QFile::ReadOwner | QFile::WriteOwner));

        QProcess old_copy;
        old_copy.start(f.exe, {u"hand-off"_s, f.download, sha_of(new_content)});
        QVERIFY(old_copy.waitForFinished(10000));
        QCOMPARE(old_copy.exitStatus(), QProcess::NormalExit);
        QVERIFY2(old_copy.exitCode() == 0, old_copy.readAllStandardError().constData());

        const QString marker = f.at(u"marker"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(f.at(u"_apply_update.sh"_s)), 15000);
        QVERIFY(!QFileInfo::exists(f.download));
        if (stays_up) {
            QCOMPARE(read_all(marker), QByteArray("version 2 after-exit"));
            QCOMPARE(read_all(f.exe), new_content);
            QCOMPARE(mode_of(f.exe), mode_t(0750));
            QCOMPARE(read_all(f.exe + u".previous"_s), f.old_content);
            QVERIFY(!QFileInfo::exists(zorodi::update_restored_marker_path(f.dir)));
        } else {
            // The script put the previous copy back and started it; it will report that at its start.
            QCOMPARE(read_all(marker), QByteArray("version 1 after-exit"));
            QCOMPARE(read_all(f.exe), f.old_content);
            QCOMPARE(mode_of(f.exe), mode_t(0750));
            QVERIFY(QFileInfo::exists(zorodi::update_restored_marker_path(f.dir)));
        }
    }

    // The download waited on disk through the "Ready to install" box: what would be handed over is judged
    // again, and a refusal leaves the program and the folder as they were.
    void checks_just_before_the_hand_off_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a planted link") << u"link"_s << u"is a link, so it was not installed"_s;
        QTest::newRow("changed after the check") << u"changed"_s << u"changed on disk after it was checked"_s;
        QTest::newRow("no program at all") << u"random"_s << u"so it cannot run on this computer"_s;
    }
    void checks_just_before_the_hand_off() {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        InstallFolder f;
        QVERIFY(f.installed);
        QByteArray content = f.new_version();
        QString expected = sha_of(content);
        if (kind == u"link") {
            const QString elsewhere = f.root.filePath(u"elsewhere"_s);
            QVERIFY(write_all(elsewhere, content));
            QVERIFY(QFile::link(elsewhere, f.download));
        } else {
            if (kind == u"random")
                content = QByteArray(1000000, '\x5a');
            QVERIFY(write_all(f.download, content));
            expected = kind == u"changed" ? sha_of("what was published") : sha_of(content);
        }
        try {
            zorodi::apply_update_and_restart(f.download, f.exe, expected);
            QFAIL("handed over");
        } catch (const zorodi::UpdateError& e) {
            QVERIFY2(e.text().contains(refusal), qPrintable(e.text()));
        }
        QCOMPARE(read_all(f.exe), f.old_content);
        QVERIFY(!QFileInfo::exists(f.at(u"_apply_update.sh"_s)));
        QVERIFY(!QFileInfo::exists(f.exe + u".previous"_s));
    }

    // A process that has exited but was not reaped still answers kill -0; the script must not wait on it.
    void an_exited_unreaped_process_counts_as_ended() {
        InstallFolder f;
        QVERIFY(f.installed);
        QVERIFY(write_all(f.download, f.new_version()));
        QVERIFY(QFile::setPermissions(f.download, QFile::permissions(f.exe)));
        const pid_t zombie = fork();
        QVERIFY(zombie >= 0);
        if (zombie == 0)
            _exit(0);
        QTRY_VERIFY(read_all(u"/proc/%1/stat"_s.arg(zombie)).contains(") Z "));

        zorodi::start_posix_update_hand_off(QFile::encodeName(f.at(u"_apply_update.sh"_s)).toStdString(),
                                            QFile::encodeName(f.download).toStdString(),
                                            QFile::encodeName(f.exe).toStdString(), zombie);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.at(u"marker"_s)), 15000);
        QCOMPARE(read_all(f.at(u"marker"_s)), QByteArray("version 2 before-exit"));
        int status = 0;
        QCOMPARE(waitpid(zombie, &status, 0), zombie);
    }
};

QTEST_GUILESS_MAIN(TestUpdateHandOff)
#include "test_update_hand_off.moc"
