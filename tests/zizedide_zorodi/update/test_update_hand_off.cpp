// The hand-off to a downloaded update: the Windows batch file's exact text, and on this system the whole
// replacement, run end to end with a stand-in for the application executable.
#include "zizedide_zorodi/update/apply_update_script.h"
#include "zizedide_zorodi/update/installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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

// The new version: says whether the old one had already finished when it was started.
const QByteArray NEW_EXECUTABLE = "#!/bin/sh\n"
                                  "d=$(dirname \"$0\")\n"
                                  "if [ -e \"$d/old_exited\" ]; then echo after-exit > \"$d/marker\"; "
                                  "else echo before-exit > \"$d/marker\"; fi\n";

} // namespace

class TestUpdateHandOff : public QObject {
    Q_OBJECT

private slots:
    void windows_script_text() {
        const std::string script = zorodi::windows_apply_update_script();
        QCOMPARE(QByteArray::fromStdString(script), QByteArray("@echo off\r\n"
                                                               "ping 127.0.0.1 -n 3 > nul\r\n"
                                                               "move /Y \"%~1\" \"%~2\"\r\n"
                                                               "start \"\" \"%~2\"\r\n"
                                                               "del \"%~f0\"\r\n"));
        for (const char ch : script)
            QVERIFY2(static_cast<unsigned char>(ch) < 0x80, "the batch file is pure ASCII");
        QCOMPARE(QByteArray::fromStdString(script).count("\r\n"), 5);
        QCOMPARE(QByteArray::fromStdString(script).count('\n'), 5);
    }

    void download_path_is_beside_the_executable() {
        const QString path = zorodi::update_download_path(u"/opt/zorodi"_s);
        QCOMPARE(QDir::fromNativeSeparators(path), u"/opt/zorodi/_update_download"_s);
    }

    void posix_hand_off_data() {
        QTest::addColumn<bool>("download_present");
        QTest::newRow("replaced and started") << true;
        QTest::newRow("failed rename starts the old executable") << false;
    }
    void posix_hand_off() {
#ifdef Q_OS_WIN
        QSKIP("the batch hand-off runs in the Windows stage");
#endif
        QFETCH(bool, download_present);
        QTemporaryDir root;
        // Blanks and a non-ASCII letter: the script takes its paths as arguments, never inside its text.
        const QString app_dir = root.filePath(u"Zoë's apps/Corvane"_s);
        QVERIFY(QDir().mkpath(app_dir));
        const QString exe = QDir(app_dir).filePath(u"zizedide_zorodi"_s);
        QVERIFY(QFile::copy(QStringLiteral(UPDATE_STAND_IN), exe));
        const QByteArray old_content = read_all(exe);
        const QString download = zorodi::update_download_path(app_dir);
        if (download_present) {
            QVERIFY(write_all(download, NEW_EXECUTABLE));
            QVERIFY(QFile::setPermissions(download, QFile::ReadOwner | QFile::WriteOwner));
        }

        QProcess old_copy;
        old_copy.start(exe, {u"hand-off"_s, download});
        QVERIFY(old_copy.waitForFinished(10000));
        QCOMPARE(old_copy.exitStatus(), QProcess::NormalExit);
        QVERIFY2(old_copy.exitCode() == 0, old_copy.readAllStandardError().constData());

        const QString marker = QDir(app_dir).filePath(u"marker"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QDir(app_dir).filePath(u"_apply_update.sh"_s)), 10000);
        if (download_present) {
            QCOMPARE(read_all(marker), QByteArray("after-exit\n"));
            QCOMPARE(read_all(exe), NEW_EXECUTABLE);
            struct stat info {};
            QCOMPARE(stat(QFile::encodeName(exe).constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0755));
            QVERIFY(!QFileInfo::exists(download));
        } else {
            QCOMPARE(read_all(marker), QByteArray("old executable\n"));
            QCOMPARE(read_all(exe), old_content);
        }
        QCOMPARE(QDir(app_dir).entryList(QDir::Files | QDir::Hidden).size(), 3); // exe, old_exited, marker
    }
};

QTEST_GUILESS_MAIN(TestUpdateHandOff)
#include "test_update_hand_off.moc"
