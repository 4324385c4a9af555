/*
 * Runs atomic_write_file against real files in temporary folders: plain replacement, a table of
 * failing set-ups, and a write-protected target. Each slot, and each table row, makes its own
 * QTemporaryDir, so no file passes from one case to the next. The cases rely on the temporary file
 * being named after the target with ".tmp" added, both to block that name and to look for
 * leftovers. Failures are expected as SaveError.
 */
#include "zizedide_zorodi/store/atomic_file.h"

#include "tests/support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <unistd.h>
#endif

using zorodi::atomic_write_file;
using zorodi::SaveError;

class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
    void writes_new_and_replaces_existing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        atomic_write_file(path, QByteArrayLiteral("first"));
        QCOMPARE(read_file_bytes(path), QByteArrayLiteral("first"));
        atomic_write_file(path, QByteArrayLiteral("second, longer"));
        QCOMPARE(read_file_bytes(path), QByteArrayLiteral("second, longer"));
        // Empty data is a normal write: the file must remain with size 0, not vanish or keep the
        // 14 bytes from before.
        atomic_write_file(path, QByteArray());
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));
    }

    // The fault word only selects a branch in failure_leaves_previous_file, which builds the
    // matching situation in a fresh folder.
    void failure_leaves_previous_file_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("folder does not exist") << QStringLiteral("missing_folder");
        // Characters outside every ANSI code page: the failure must still come back as SaveError.
        QTest::newRow("non-ASCII folder does not exist") << QStringLiteral("missing_unicode_folder");
        QTest::newRow("target is a folder") << QStringLiteral("target_folder");
        QTest::newRow("tmp name taken by a folder") << QStringLiteral("tmp_folder");
        QTest::newRow("read-only folder") << QStringLiteral("readonly_folder");
    }

    void failure_leaves_previous_file() {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("queue.csv"));
        const QByteArray old = QByteArrayLiteral("name,email\r\nold,row@example.com\r\n");
        // Turned off where no earlier file exists to compare: the folder is missing, or the target
        // name belongs to a folder.
        bool check_old = true;

        if (fault == QLatin1String("missing_folder")) {
            path = dir.filePath(QStringLiteral("nowhere/queue.csv"));
            check_old = false;
        } else if (fault == QLatin1String("missing_unicode_folder")) {
            path = dir.filePath(QStringLiteral("nirgends-\u03a9\u043c\u044f-\U0001F600/queue.csv"));
            check_old = false;
        } else if (fault == QLatin1String("target_folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("queue.csv")));
            check_old = false;
        } else {
            // Both remaining faults begin with a good file, whose bytes are compared after the
            // failed write.
            QVERIFY(write_file_bytes(path, old));
            if (fault == QLatin1String("tmp_folder")) {
                QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("queue.csv.tmp")));
            } else {
#ifdef _WIN32
                QSKIP("folder permissions do not stop writes on Windows");
#else
                // Root ignores permission bits, so the write would succeed and the check on threw
                // would fail.
                if (::geteuid() == 0)
                    QSKIP("root writes into read-only folders");
#endif
                // Without the write bit no entry can be created in the folder, while read and
                // execute still let the old file be found and read.
                QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            }
        }

        bool threw = false;
        try {
            atomic_write_file(path, QByteArrayLiteral("new content"));
        } catch (const SaveError& e) {
            threw = true;
            QVERIFY(QString::fromUtf8(e.what()).contains(path));
        }
        // QTemporaryDir deletes its contents on destruction, which needs the write bit back.
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QVERIFY(threw);
        if (check_old)
            QCOMPARE(read_file_bytes(path), old);
        if (fault == QLatin1String("target_folder"))
            QVERIFY(QFileInfo(path).isDir());
        // With tmp_folder the test itself put a folder under that name, so something is expected
        // to exist there.
        if (fault != QLatin1String("tmp_folder"))
            QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));
    }

    // POSIX renames over a read-only file (only the folder's permissions count); Windows refuses the move.
    // Either way the target holds one whole version and no temporary file stays.
    void read_only_target() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zizedide_settings.json"));
        QVERIFY(write_file_bytes(path, QByteArrayLiteral("old")));
        // Only the file loses its write bit; the folder stays writable, unlike in the
        // readonly_folder case.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
#ifdef _WIN32
        QVERIFY_THROWS_EXCEPTION(SaveError, atomic_write_file(path, QByteArrayLiteral("new")));
        QCOMPARE(read_file_bytes(path), QByteArrayLiteral("old"));
#else
        atomic_write_file(path, QByteArrayLiteral("new"));
        QCOMPARE(read_file_bytes(path), QByteArrayLiteral("new"));
#endif
        // Windows refuses to delete a read-only file, so the bit is restored before the folder is
        // cleaned up.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));
    }
};

// The main function runs without a GUI application. The .moc include has to follow the class,
// because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
