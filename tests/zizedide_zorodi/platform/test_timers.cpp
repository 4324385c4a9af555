/*
 * Checks the guard that catches exceptions from callbacks, the Qt timer service built on it, and
 * the fake timer service that other tests drive by hand. Before each test init installs a handler
 * that records what was thrown and on which thread, and cleanup removes it. The Qt tests wait on
 * the real event loop, while the fake one moves only with its FakeClock.
 */
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_service.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/platform/qt_timer_service.h"

#include <QObject>
#include <QTest>
#include <QThread>

#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
// Has no std::exception base and so no message, which is why its expected text is empty.
struct CustomFailure {};
} // namespace

class TimersTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        reported_.clear();
        // The handler captures this test object, so cleanup has to take it out again. Clearing the
        // list first keeps the counts below per test.
        zorodi::set_unexpected_error_handler([this](const std::exception_ptr& e) {
            reported_.push_back(zorodi::describe_exception(e));
            reported_on_ = QThread::currentThread();
        });
    }
    void cleanup() { zorodi::set_unexpected_error_handler({}); }

    void guarded_hands_every_exception_to_the_handler_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("standard") << 0 << u"std::runtime_error"_s << u"disk on fire"_s;
        QTest::newRow("derived") << 1 << u"std::out_of_range"_s << u"row 7"_s;
        QTest::newRow("not a std::exception") << 2 << u"(anonymous namespace)::CustomFailure"_s << QString();
    }
    void guarded_hands_every_exception_to_the_handler() {
        QFETCH(int, which);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // The call must return normally: an exception that got past the guard would end the test
        // here.
        zorodi::guarded([which] {
            if (which == 0)
                throw std::runtime_error("disk on fire");
            if (which == 1)
                throw std::out_of_range("row 7");
            throw CustomFailure{};
        });
        QCOMPARE(reported_.size(), 1u);
        QCOMPARE(reported_[0].kind, kind);
        QCOMPARE(reported_[0].message, message);
    }

    void qt_timers_fire_once_and_cancelled_ones_never() {
        zorodi::QtTimerService timers;
        QStringList fired;
        timers.start(5, [&] { fired << u"a"_s; });
        const auto cancelled = timers.start(5, [&] { fired << u"cancelled"_s; });
        timers.start(40, [&] { fired << u"late"_s; });
        timers.cancel(cancelled);
        // Three were started and one cancelled, so two are left.
        QCOMPARE(timers.pending_count(), 2u);
        QTRY_COMPARE(fired, (QStringList{u"a"_s, u"late"_s}));
        QCOMPARE(timers.pending_count(), 0u);
    }

    void a_stale_id_cancels_nothing() {
        zorodi::QtTimerService timers;
        int runs = 0;
        const auto first = timers.start(0, [&] { ++runs; });
        QTRY_COMPARE(runs, 1);
        const auto second = timers.start(0, [&] { ++runs; });
        // The id of a timer that has already fired must not be handed out again, or cancelling the
        // old id would stop the new timer.
        QVERIFY(second != first);
        timers.cancel(first);
        QTRY_COMPARE(runs, 2);
    }

    void a_throwing_timer_reaches_the_handler_and_the_next_timer_still_runs() {
        zorodi::QtTimerService timers;
        bool next_ran = false;
        timers.start(0, [] { throw std::runtime_error("pass failed"); });
        timers.start(5, [&] { next_ran = true; });
        QTRY_VERIFY(next_ran);
        QCOMPARE(reported_.size(), 1u);
        QCOMPARE(reported_[0].message, u"pass failed"_s);
    }

    void a_closure_posted_from_a_worker_runs_guarded_on_the_owning_thread() {
        QThread* ran_on = nullptr;
        std::thread worker([&] {
            // The context object decides the thread: the closure runs where this test object
            // lives, not on the worker. The worker is joined first, so the closure waits in the
            // queue until QTRY_COMPARE turns the event loop.
            zorodi::post_guarded(this, [&] {
                ran_on = QThread::currentThread();
                throw std::logic_error("result handling failed");
            });
        });
        worker.join();
        QTRY_COMPARE(reported_.size(), 1u);
        QCOMPARE(ran_on, thread());
        QCOMPARE(reported_on_, thread());
    }

    void fake_timers_fire_in_due_order_as_the_clock_moves() {
        FakeClock clock;
        FakeTimerService timers(clock);
        const QDateTime start = clock.now();
        QStringList fired;
        auto log = [&](const QString& name) {
            fired << name + u"@"_s + QString::number(start.msecsTo(clock.now()));
        };
        // Started out of order on purpose: pending delays are listed by due time, not by start.
        timers.start(60'000, [&] { log(u"pass"_s); });
        timers.start(2'000, [&] {
            log(u"update"_s);
            timers.start(500, [&] { log(u"chained"_s); });
        });
        const auto cancelled = timers.start(1'000, [&] { log(u"cancelled"_s); });
        timers.cancel(cancelled);
        QCOMPARE(timers.pending_delays(), (std::vector<int>{2'000, 60'000}));

        // Moving to 10000 ms fires update at 2000, which starts a 500 ms timer from inside its
        // callback. That one is due at 2500, still within the same move, so it fires too; pass at
        // 60000 stays pending.
        clock.advance_secs(10);
        QCOMPARE(fired, (QStringList{u"update@2000"_s, u"chained@2500"_s}));
        QCOMPARE(clock.now(), start.addSecs(10));
        QCOMPARE(timers.pending_count(), 1u);

        // Jumps the clock to the next due time, hence 60000 in the log. With nothing left it
        // returns false.
        QVERIFY(timers.fire_next());
        QCOMPARE(fired.last(), u"pass@60000"_s);
        QVERIFY(!timers.fire_next());
    }

private:
    std::vector<zorodi::ExceptionDescription> reported_;
    QThread* reported_on_ = nullptr;
};

QTEST_GUILESS_MAIN(TimersTest)
#include "test_timers.moc"
