/*
 * Checks KeychainVault in two settings: round trips against a private keyring in this process, and
 * a helper process whose session bus can't be reached. The shared vault is created once in
 * initTestCase, and only when the environment asks for it; the keyring tests skip themselves while
 * it is null. Entries are not deleted afterwards, so the tests keep apart by using a new random
 * account each time.
 */
#include "zizedide_zorodi/platform/keychain_vault.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <memory>

using namespace Qt::StringLiterals;

// The real backend is used only inside scripts/with-test-session.sh, which runs a private D-Bus session with
// its own unlocked keyring, so no test ever writes to a developer's keyring.
#define REQUIRE_TEST_KEYRING()                                                                               \
    do {                                                                                                     \
        if (!vault_)                                                                                         \
            QSKIP("needs the private keyring of scripts/with-test-session.sh");                              \
    } while (false)

namespace {
QString fresh_account() {
    return u"tester-"_s + QUuid::createUuid().toString(QUuid::Id128) + u"@example.com"_s;
}
} // namespace

class KeychainVaultTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Leaves the vault null, which makes the keyring tests skip. Once the variable is set, an
        // unavailable keyring is a failure rather than a skip.
        if (qEnvironmentVariable("ZORODI_TEST_KEYRING") != u"1"_s)
            return;
        vault_ = std::make_unique<zorodi::KeychainVault>();
        QVERIFY2(vault_->available(), qPrintable(vault_->unavailable_reason()));
    }

    void stores_and_reads_back_data() {
        QTest::addColumn<QString>("secret");
        QTest::newRow("ascii") << u"s3cret-Pass!word"_s;
        // Covers multi-byte UTF-8 and a character that takes two UTF-16 units, so a lossy
        // conversion on the way in or out would show.
        QTest::newRow("non-ascii") << u"pässwörd ünd 日本語 🔑 — “quoted”"_s;
    }
    void stores_and_reads_back() {
        REQUIRE_TEST_KEYRING();
        QFETCH(QString, secret);
        const QString account = fresh_account();
        QString error;
        QVERIFY2(vault_->set(account, secret, &error), qPrintable(error));
        const auto read = vault_->get(account);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.secret, std::optional<QString>(secret));
    }

    void overwrite_replaces_the_secret() {
        REQUIRE_TEST_KEYRING();
        const QString account = fresh_account();
        QVERIFY(vault_->set(account, u"first"_s));
        QVERIFY(vault_->set(account, u"second"_s));
        QCOMPARE(vault_->get(account).secret, std::optional<QString>(u"second"_s));
    }

    void missing_entry_is_ok_without_a_secret() {
        REQUIRE_TEST_KEYRING();
        // Something is stored first, so the lookup below misses one account in a keyring that does
        // work. A miss is a successful read with no secret, not an error.
        const QString stored = fresh_account();
        QVERIFY(vault_->set(stored, u"x"_s));
        const auto read = vault_->get(fresh_account());
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.secret, std::nullopt);
    }

    void calls_run_no_events_on_the_calling_thread() {
        REQUIRE_TEST_KEYRING();
        bool posted_ran = false;
        bool timer_ran = false;
        // Queues two kinds of work, a zero-delay call and a timer that is overdue after the sleep.
        // If set or get ran a nested event loop, either could fire before the checks below.
        QTimer::singleShot(0, this, [&] { posted_ran = true; });
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [&] { timer_ran = true; });
        timer.start(1);
        QThread::msleep(20); // the timer is now overdue

        const QString account = fresh_account();
        QVERIFY(vault_->set(account, u"secret"_s));
        QVERIFY(vault_->get(account).ok);
        QVERIFY(!posted_ran);
        QVERIFY(!timer_ran);

        // Shows that both were really pending: they run as soon as the event loop turns.
        QTRY_VERIFY(posted_ran && timer_ran);
    }

    // Runs anywhere: a child whose session bus address leads nowhere has no vault and must not fall back to a
    // plaintext file.
    void unavailable_without_a_session_bus() {
        // The bus address points to a socket that doesn't exist in this empty folder, and the home
        // and XDG paths lead into it as well, so a file written under them is found by the search
        // below.
        QTemporaryDir home;
        const QString secret = u"never-on-disk-7f3a"_s;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + home.filePath(u"no-bus"_s));
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u".config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u".local/share"_s));
        // Leaves no X display through which a session bus could be found or launched instead.
        env.remove(u"DISPLAY"_s);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationDirPath() + u"/platform_test_helper"_s,
                    {u"vault"_s, u"someone@example.com"_s, secret});
        QVERIFY(child.waitForFinished(60000));
        // The helper prints availability first and the result of the store second. value() gives
        // an empty string for a missing line, so a helper that died early fails the comparison.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u'\n');
        QCOMPARE(lines.value(0), u"unavailable"_s);
        QVERIFY2(lines.value(1).startsWith(u"set failed: "_s), qPrintable(lines.value(1)));
        QVERIFY(!lines.value(1).contains(secret));

        // Hidden is needed because .config and .local are dot folders, which the iterator would
        // otherwise not enter.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
        }
    }

private:
    std::unique_ptr<zorodi::KeychainVault> vault_;
};

QTEST_GUILESS_MAIN(KeychainVaultTest)
#include "test_keychain_vault.moc"
