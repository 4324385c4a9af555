#include "zizedide_zorodi/platform/logind_keep_awake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Stands in for logind on a private bus: hands out the write end of a pipe per inhibitor lock, so the read
// end sees end-of-file once every copy of the lock is closed.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogind() override {
        for (int fd : read_ends_)
            ::close(fd);
    }

    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    // Whether every lock handed out so far has been released.
    bool all_released() const {
        // Polls without waiting: a pipe whose write end is still open has nothing to report, so
        // poll returns 0 and the lock counts as held. With no locks handed out the answer is true.
        QMutexLocker lock(&mutex_);
        for (int fd : read_ends_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP))
                return false;
        }
        return true;
    }

public slots:
    // The slot name and its four string parameters form the D-Bus method that callers look up, so
    // changing either breaks the match.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        QMutexLocker lock(&mutex_);
        calls_ << QStringList{what, who, why, mode}.join(u'|');
        read_ends_ << ends[0];
        // The original write end must be closed after the copy is made, or this process would keep
        // the pipe open and no release would ever show.
        QDBusUnixFileDescriptor handed_out(ends[1]); // keeps its own copy
        ::close(ends[1]);
        return handed_out;
    }

private:
    // Inhibit runs on the service thread while the test thread reads the results, so both lists
    // are touched only under this mutex.
    mutable QMutex mutex_;
    QStringList calls_;
    QList<int> read_ends_;
};

class KeepAwakeTest : public QObject {
    Q_OBJECT

private slots:
    void without_logind_nothing_happens_data() {
        QTest::addColumn<QString>("bus");
        QTest::newRow("no bus at all") << u"nowhere"_s;
        QTest::newRow("a bus without logind") << u"session"_s;
    }
    void without_logind_nothing_happens() {
        QFETCH(QString, bus);
        QDBusConnection connection =
            bus == u"session"_s
                ? QDBusConnection::sessionBus()
                : QDBusConnection::connectToBus(u"unix:path=/nonexistent/zorodi-bus"_s, u"zorodi-nowhere"_s);
        if (bus == u"session"_s && !connection.isConnected())
            QSKIP("no session bus here");
        // Turns any warning into a failure: a machine without logind must be handled silently.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        zorodi::LogindKeepAwake awake(connection);
        awake.set_keep_awake(true);
        QVERIFY(!awake.holding());
        awake.set_keep_awake(false);
        awake.set_keep_awake(false);
        QVERIFY(!awake.holding());
    }

    void holds_one_lock_until_released() {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus to host the stand-in (scripts/with-test-session.sh)");
        QThread service_thread;
        auto* logind = new FakeLogind;
        logind->moveToThread(&service_thread);
        connect(&service_thread, &QThread::finished, logind, &QObject::deleteLater);
        service_thread.start();
        // Runs on early returns from a failed check too. The bus connection goes first, then the
        // thread is stopped and joined, because a QThread must not be destroyed while running.
        auto cleanup = qScopeGuard([&] {
            QDBusConnection::disconnectFromBus(u"zorodi-fake-logind"_s);
            service_thread.quit();
            service_thread.wait();
        });
        QDBusConnection service =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"zorodi-fake-logind"_s);
        QVERIFY(
            service.registerObject(u"/org/freedesktop/login1"_s, logind, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(u"org.freedesktop.login1"_s));

        const QString expected = u"sleep:idle|Corvane Zizedide Zorodi|Sending scheduled e-mails|block"_s;
        {
            zorodi::LogindKeepAwake awake(QDBusConnection::sessionBus());
            awake.set_keep_awake(true);
            // The repeated request must not take a second lock, which is why one recorded call is
            // expected below.
            awake.set_keep_awake(true);
            QVERIFY(awake.holding());
            QCOMPARE(logind->calls(), QStringList{expected});
            QVERIFY(!logind->all_released());

            awake.set_keep_awake(false);
            QVERIFY(!awake.holding());
            // Retries because copies of the descriptor may be closed a little later on the service
            // thread.
            QTRY_VERIFY(logind->all_released());

            awake.set_keep_awake(true);
            QCOMPARE(logind->calls(), (QStringList{expected, expected}));
            QVERIFY(!logind->all_released());
        }
        // Going away releases the lock too.
        QTRY_VERIFY(logind->all_released());
    }
};

QTEST_GUILESS_MAIN(KeepAwakeTest)
#include "test_keep_awake.moc"
