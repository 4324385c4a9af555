// The Dashboard tab's side of the controller: when it reads the journal, what it hands the window, the
// refresh after send results while the tab is in view, and the export of the daily figures.
#include "tests/support/scheduler_fixture.h"

#include "send_journal/send_journal.h"

#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;
using zorodi::DashboardTab;

namespace {

const QString DASHBOARD = QString::fromLatin1(zorodi::DASHBOARD_TAB_TITLE);

// One finished attempt today, as the pass and the results write it.
void record(const SchedulerFixture& f, const QString& account, send_journal::JournalState state) {
    const auto id = send_journal::begin_attempt(f.paths.send_journal_file, send_journal::new_message_id(),
                                                f.paths.default_csv, account, u"lead@example.org"_s, u"S"_s,
                                                u"B"_s);
    QVERIFY(id);
    QVERIFY(send_journal::complete_attempt(f.paths.send_journal_file, *id, state, u"250 ok"_s));
}

} // namespace

class TestDashboardCommands : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SchedulerFixture> f_;

    // Waits for the next drawing of the tab and returns it.
    DashboardTab next_tab(std::size_t drawn_before) {
        [&] { QTRY_COMPARE(f_->view.dashboard_tabs.size(), drawn_before + 1); }();
        return f_->view.dashboard_tabs.empty() ? DashboardTab{} : f_->view.dashboard_tabs.back();
    }

private slots:
    void init() {
        f_ = std::make_unique<SchedulerFixture>();
        // The journal stamps attempts with the computer's clock, so the figures' today is the real one.
        f_->clock.set_now(QDateTime::currentDateTime());
        auto off = f_->account(u"off@beta.example"_s);
        off["enabled"] = false;
        f_->write_settings(list({f_->account(u"sales@alpha.example"_s), off}));
        f_->write_queue({f_->row(u"lead@example.org"_s)});
    }

    void figures_are_read_when_the_tab_comes_into_view() {
        record(*f_, u"sales@alpha.example"_s, send_journal::JournalState::Accepted);
        record(*f_, u"sales@alpha.example"_s, send_journal::JournalState::RecipientPermanent);
        zorodi::ZizedideApp& app = f_->start_app(&f_->stub);
        QVERIFY(f_->view.dashboard_tabs.empty());

        app._on_tab_changed(u"Corvane Health Check"_s);
        app._on_tab_changed(DASHBOARD);
        const DashboardTab tab = next_tab(0);
        QCOMPARE(tab.days, 30);
        QVERIFY(tab.problem.isEmpty());
        QCOMPARE(tab.per_day.table_rows.size(), size_t(30));
        QCOMPARE(tab.per_day.table_rows.back(),
                 (QStringList{QDate::currentDate().toString(Qt::ISODate), u"1"_s, u"1"_s, u"0"_s, u"0"_s, u"2"_s}));
        QVERIFY2(tab.per_day.description.contains(u"2 send attempts -- 1 accepted, 1 recipient refused"_s),
                 qPrintable(tab.per_day.description));
        QCOMPARE(tab.per_account.table_rows,
                 (std::vector<QStringList>{{u"sales@alpha.example"_s, u"1"_s, u"3"_s, u"Enabled"_s},
                                           {u"off@beta.example"_s, u"0"_s, u"3"_s, u"Disabled"_s}}));
        QCOMPARE(tab.per_account.description,
                 u"Today: sales@alpha.example 1 of 3 accepted (Enabled); off@beta.example 0 of 3 accepted "
                 "(Disabled)."_s);
        QCOMPARE(tab.per_domain.categories, (QStringList{u"alpha.example"_s, u"beta.example"_s}));
        QCOMPARE(tab.per_domain.table_rows.front().last(), u"50.0%"_s);
        QCOMPARE(tab.totals_line, u"This list: 1 accepted of 2 attempts; all time: 1 accepted of 2 attempts; "
                                  "last 7 days: 1 accepted of 2 attempts."_s);
        QVERIFY(!tab.mailbox.empty_text.isEmpty());

        app.on_dashboard_range(7);
        QCOMPARE(next_tab(1).per_day.table_rows.size(), size_t(7));
        app.on_dashboard_range(12); // not a choice of the control
        app.on_dashboard_range(7);  // already shown
        app.on_dashboard_range(90);
        const DashboardTab longest = next_tab(2);
        QCOMPARE(longest.days, 90);
        QCOMPARE(longest.per_day.table_rows.size(), size_t(90));
    }

    // While the tab is in view a burst of results costs one read a second; out of view, none.
    void send_results_refresh_the_tab_at_most_once_a_second() {
        zorodi::ZizedideApp& app = f_->start_app(&f_->stub);
        const std::size_t timers_before = f_->timers.pending_count();
        app._on_tab_changed(DASHBOARD);
        next_tab(0);

        for (int i = 0; i < 5; ++i) {
            record(*f_, u"sales@alpha.example"_s, send_journal::JournalState::Accepted);
            // Only the journal's part of a result matters here; the rest has its own tests.
            app._on_send_result(std::make_shared<QueueRow>(f_->row(u"x@example.org"_s)),
                                app.settings().accounts().front(), smtp_zorodi::SendStatus::Accepted, u"250"_s,
                                0, smtp_zorodi::AccountFailure::None);
        }
        QCOMPARE(f_->timers.pending_count(), timers_before + 1);
        QVERIFY(f_->timers.fire_next());
        const DashboardTab tab = next_tab(1);
        QCOMPARE(tab.per_account.table_rows.front().at(1), u"5"_s);

        app._on_tab_changed(u"Zorodi"_s);
        record(*f_, u"sales@alpha.example"_s, send_journal::JournalState::Accepted);
        app._on_send_result(std::make_shared<QueueRow>(f_->row(u"y@example.org"_s)),
                            app.settings().accounts().front(), smtp_zorodi::SendStatus::Accepted, u"250"_s,
                                0, smtp_zorodi::AccountFailure::None);
        QCOMPARE(f_->timers.pending_count(), timers_before);
    }

    void the_daily_figures_export_as_csv() {
        record(*f_, u"sales@alpha.example"_s, send_journal::JournalState::AccountError);
        zorodi::ZizedideApp& app = f_->start_app(&f_->stub);
        app.on_export_dashboard_csv();
        QCOMPARE(f_->view.boxes.back().title, u"Nothing to export yet"_s);
        QVERIFY(f_->view.file_requests.empty());

        app._on_tab_changed(DASHBOARD);
        next_tab(0);
        const QString path = f_->dir.filePath(u"figures.csv"_s);
        f_->view.file_answers.push_back(path);
        app.on_export_dashboard_csv();
        QCOMPARE(f_->view.file_requests.back().mode, zorodi::FileChooserRequest::Mode::Save);
        QCOMPARE(f_->view.file_requests.back().proposed_name, u"zorodi_daily_figures.csv"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 32); // heading, 30 days, and the empty text after the last CR LF
        QCOMPARE(lines.first(), "Day,Accepted,Recipient refused,Account or server error,Unknown,Total\r");
        QCOMPARE(lines.at(30), QDate::currentDate().toString(Qt::ISODate).toUtf8() + ",0,0,1,0,1\r");
        QCOMPARE(f_->view.messages().last(),
                 u"Exported the daily figures of the last 30 days to %1."_s.arg(path));

        // A folder that cannot be written: a box, and no line that claims the export.
        f_->view.file_answers.push_back(f_->dir.filePath(u"missing/folder/figures.csv"_s));
        app.on_export_dashboard_csv();
        QCOMPARE(f_->view.boxes.back().title, u"Couldn't export"_s);
        QCOMPARE(f_->view.count_starting(u"Exported"_s), 1);
    }

    void an_unreadable_journal_says_so_in_the_tab() {
        QFile junk(f_->paths.send_journal_file);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        zorodi::ZizedideApp& app = f_->start_app(&f_->stub);
        app._on_tab_changed(DASHBOARD);
        const DashboardTab tab = next_tab(0);
        QVERIFY(tab.problem.contains(f_->paths.send_journal_file));
        QCOMPARE(tab.per_day.empty_text, tab.problem);
        app.on_export_dashboard_csv();
        QCOMPARE(f_->view.boxes.back().title, u"Nothing to export yet"_s);
    }
};

QTEST_GUILESS_MAIN(TestDashboardCommands)
#include "test_dashboard_commands.moc"
