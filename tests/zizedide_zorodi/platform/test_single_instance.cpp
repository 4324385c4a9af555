/*
 * Checks that the single-instance lock shuts out other processes and goes when its holder dies.
 * Helper processes take the lock on a temporary folder and print the outcome, and reading that
 * line tells the test that the attempt is over. A helper that got the lock then waits on stdin, so
 * it holds on until it is killed or its input is closed.
 */
#include "zizedide_zorodi/platform/single_instance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>

namespace {

QString helper_path() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/platform_test_helper");
}

std::unique_ptr<QProcess> start_locker(const QString& dir, const QStringList& extra = {}) {
    auto process = std::make_unique<QProcess>();
    process->start(helper_path(), QStringList{QStringLiteral("lock"), dir} + extra);
    return process;
}

// Waits up to ten seconds per read. A helper that exits or stays silent yields an empty string, so
// the caller's comparison fails instead of hanging.
QString next_line(QProcess& process) {
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Another copy, started and run to its end: the line it printed and its exit code.
std::pair<QString, int> run_second_copy(const QString& dir) {
    auto process = start_locker(dir);
    const QString line = next_line(*process);
    // Ends the input a successful helper is waiting on; without it that copy would not exit.
    process->closeWriteChannel();
    process->waitForFinished(10000);
    return {line, process->exitCode()};
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void second_copy_is_refused_until_the_first_dies() {
        QTemporaryDir dir;
        auto first = start_locker(dir.path());
        QCOMPARE(next_line(*first), QStringLiteral("acquired"));

        QCOMPARE(run_second_copy(dir.path()), std::make_pair(QStringLiteral("running"), 1));

        // A crash, not a clean exit: the lock must still go with the process.
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(run_second_copy(dir.path()).first, QStringLiteral("acquired"));
    }

    void a_child_process_does_not_keep_the_lock() {
        QTemporaryDir dir;
        auto first = start_locker(dir.path(), {QStringLiteral("--spawn-child")});
        QCOMPARE(next_line(*first), QStringLiteral("acquired"));
        const QString child_line = next_line(*first);
        QVERIFY2(child_line.startsWith(QStringLiteral("child ")), qPrintable(child_line));
        // Skips the six characters of "child ", so "child 4711" gives 4711.
        const pid_t child = child_line.mid(6).toInt();
        first->kill();
        QVERIFY(first->waitForFinished(10000));

        // The result is kept until the sleeping child has been killed, since a failed QCOMPARE
        // returns at once and would leave it running.
        const QString second = run_second_copy(dir.path()).first;
        ::kill(child, SIGKILL);
        QCOMPARE(second, QStringLiteral("acquired"));
    }

    // A lock file that can't be created does not stop the program from running.
    void runs_when_the_lock_file_cannot_be_made() {
        QTemporaryDir dir;
        QVERIFY(zorodi::acquire_single_instance_lock(dir.filePath(QStringLiteral("missing/folder"))));
    }

    // Last: from here on this test process holds a lock for the rest of its life.
    void this_process_keeps_its_lock_and_others_are_refused() {
        // Static, so the folder outlives this method along with the lock held in it.
        static QTemporaryDir dir;
        QVERIFY(zorodi::acquire_single_instance_lock(dir.path()));
        // Asking again from the process that already holds the lock succeeds.
        QVERIFY(zorodi::acquire_single_instance_lock(dir.path()));
        QCOMPARE(run_second_copy(dir.path()), std::make_pair(QStringLiteral("running"), 1));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
