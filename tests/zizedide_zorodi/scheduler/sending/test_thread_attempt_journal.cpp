// The pending attempts committed on threads of their own: the answer comes back later on the calling
// thread, with the attempt's id once it is on record, or with none when the journal cannot take it.
#include "send_journal/send_journal.h"
#include "zizedide_zorodi/scheduler/sending/thread_attempt_journal.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestThreadAttemptJournal : public QObject {
    Q_OBJECT

private slots:
    void answers_on_the_calling_thread_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("journal writable") << true;
        QTest::newRow("a folder where the journal should be") << false;
    }

    void answers_on_the_calling_thread() {
        QFETCH(bool, writable);
        QTemporaryDir dir;
        const QString journal_file = dir.filePath(u"send_journal.sqlite3"_s);
        if (!writable)
            QVERIFY(QDir().mkpath(journal_file + u"/blocker"_s));
        const QString queue = dir.filePath(u"contacts.csv"_s);

        zorodi::ThreadAttemptJournal journal;
        std::optional<std::optional<std::int64_t>> answer;
        QThread* answered_on = nullptr;
        journal.begin({journal_file, u"row-1"_s, queue, u"a@example.com"_s, u"r@x.org"_s, u"Hi"_s, u"Hello"_s,
                       u"<0123@example.com>"_s},
                      [&](std::optional<std::int64_t> id) {
                          answer = id;
                          answered_on = QThread::currentThread();
                      });
        // Never from inside begin() itself, so the caller's state is settled before the answer.
        QVERIFY(!answer);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answered_on, QThread::currentThread());
        QCOMPARE(answer->has_value(), writable);
        QTRY_COMPARE(journal.running_threads(), 0);
        if (writable) {
            const auto state = send_journal::latest_attempt_state(journal_file, u"row-1"_s, queue);
            QVERIFY(state && state->state);
            QCOMPARE(*state->state, send_journal::JournalState::Pending);
        }
    }
};

QTEST_GUILESS_MAIN(TestThreadAttemptJournal)
#include "test_thread_attempt_journal.moc"
