// The stored DNS checks in the journal: written and read back, the start confirmation kept across a new
// check, a journal from before the table existed, and a journal that cannot be used.
#include "send_journal/dns_check_store.h"
#include "send_journal/send_journal.h"

#include "tests/support/temp_data_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace send_journal;
using namespace Qt::StringLiterals;

class TestDnsCheckStore : public QObject {
    Q_OBJECT
private slots:
    void checks_read_back_and_keep_the_confirmation() {
        QTemporaryDir dir;
        const QString db = dir.filePath(u"send_journal.sqlite3"_s);
        // A journal an older version wrote: send attempts only.
        QVERIFY(begin_attempt(db, new_message_id(), u"/q.csv"_s, u"a@example.com"_s, u"b@example.org"_s, u"s"_s, u"b"_s));
        QCOMPARE(load_dns_checks(db), std::optional<std::vector<StoredDnsCheck>>(std::vector<StoredDnsCheck>{}));

        const StoredDnsCheck beta{u"beta.example"_s, u"2026-12-20T09:00:00"_s, uR"([{"kind":"spf"}])"_s, {}};
        const StoredDnsCheck alpha{u"alpha.example"_s, u"2026-12-20T09:00:01"_s, u"[]"_s, {}};
        QVERIFY(save_dns_checks(db, {beta, alpha}));
        QCOMPARE(load_dns_checks(db), std::optional(std::vector<StoredDnsCheck>{alpha, beta}));

        QVERIFY(confirm_dns_start(db, u"beta.example"_s, u"2026-12-20"_s));
        StoredDnsCheck again = beta;
        again.checked_at = u"2026-12-21T08:00:00"_s;
        again.lines = u"[1]"_s;
        QVERIFY(save_dns_checks(db, {again}));
        again.start_confirmed_on = u"2026-12-20"_s;
        QCOMPARE(load_dns_checks(db), std::optional(std::vector<StoredDnsCheck>{alpha, again}));
        // The send attempts are still there.
        QVERIFY(latest_attempt_states(db, u"/q.csv"_s, {}).has_value());
    }

    void unusable_journal_fails_cleanly() {
        QTemporaryDir dir;
        const QString db = dir.filePath(u"journal-is-a-folder"_s);
        QVERIFY(QDir().mkpath(db));
        QVERIFY(!load_dns_checks(db));
        QVERIFY(!save_dns_checks(db, {StoredDnsCheck{u"a.example"_s, u"2026-12-20T09:00:00"_s, u"[]"_s, {}}}));
        QVERIFY(!confirm_dns_start(db, u"a.example"_s, u"2026-12-20"_s));
    }
};

QTEST_GUILESS_MAIN(TestDnsCheckStore)
#include "test_dns_check_store.moc"
