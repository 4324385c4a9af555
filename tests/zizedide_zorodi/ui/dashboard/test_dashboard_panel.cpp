// The Dashboard tab drawn from a journal result given by hand: the bars match the figures, every chart is
// named and described for a screen reader, the tables hold the same numbers, and the controls report.
#include "zizedide_zorodi/scheduler/commands/dashboard_texts.h"
#include "zizedide_zorodi/ui/dashboard/dashboard_panel.h"
#include "zizedide_zorodi/ui/main_window.h"

#include <QAbstractBarSeries>
#include <QAccessible>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace zorodi;
using send_journal::OutcomeCounts;

namespace {

// Fixed, so the day labels and dates expected below do not depend on when the test runs.
const QDate TODAY(2026, 12, 21);

// A journal result as the query would hand it over: a week with sends on three days.
send_journal::DashboardFigures sample_figures() {
    // The parts agree with each other: over the three busy days accepted is 4 + 7 + 3 = 14, with 1
    // refused, 2 errors and 1 unknown, the same as last_7_days. Change one and the expected texts
    // further down change too.
    send_journal::DashboardFigures f;
    // Oldest day first: index 0 is Dec 15, index 1 Dec 16, index 5 Dec 20 and index 6 is TODAY.
    for (int i = 6; i >= 0; --i)
        f.days.push_back({TODAY.addDays(-i), {}});
    // The four counts are accepted, recipient refused, account or server error and unknown, in the
    // order of the CSV heading tested below.
    f.days[1].counts = OutcomeCounts{4, 1, 0, 0};
    f.days[5].counts = OutcomeCounts{7, 0, 2, 1};
    f.days[6].counts = OutcomeCounts{3, 0, 0, 0};
    // Listed b before a on purpose: the tab must follow the account list in sample_tab(), which
    // has a first, and match these figures by address.
    f.accounts_today = {{u"b@two.example"_s, OutcomeCounts{1, 0, 0, 0}}, {u"a@one.example"_s, OutcomeCounts{2, 0, 0, 0}}};
    f.domains_week = {{u"one.example"_s, OutcomeCounts{10, 1, 2, 1}}, {u"two.example"_s, OutcomeCounts{4, 0, 0, 0}}};
    f.this_list = OutcomeCounts{12, 1, 2, 1};
    f.all_time = OutcomeCounts{40, 3, 2, 1};
    f.last_7_days = OutcomeCounts{14, 1, 2, 1};
    return f;
}

// Joins the figures with two accounts, their daily caps of 5 and 3 and their state texts, then the
// domain order and a range of 7 days. The range is what later moves the combo box to "Last 7
// days".
DashboardTab sample_tab() {
    return dashboard_tab(sample_figures(),
                         {{u"a@one.example"_s, 5, u"Enabled"_s}, {u"b@two.example"_s, 3, u"Cap reached"_s}},
                         {u"one.example"_s, u"two.example"_s}, 7);
}

// Asks the accessibility interface a screen reader would use, not the widget's properties. A
// widget without an interface gives an empty string, so the comparison fails instead of the test
// crashing.
QString accessible(QWidget* widget, QAccessible::Text what) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(what) : QString();
}

// The values of one bar set, in the order the chart draws its categories.
QList<double> bars(QChartView* view, int set) {
    // Looks at the first series alone. A chart without series, a series that is not a bar series,
    // or a set number out of range gives an empty list, which then shows up as a plain mismatch.
    const auto series = view->chart()->series();
    if (series.isEmpty())
        return {};
    const auto* bar_series = qobject_cast<QAbstractBarSeries*>(series.first());
    QList<double> values;
    // value() returns null for an index past the end, where at() would assert, and the loop below
    // stops at once on null.
    const QBarSet* bar_set = bar_series ? bar_series->barSets().value(set) : nullptr;
    for (int i = 0; bar_set && i < bar_set->count(); ++i)
        values << bar_set->at(i);
    return values;
}

// Finds the category axis by its type and not by its direction, so it serves the upright per-day
// chart and the horizontal per-account chart alike.
QStringList categories(QChartView* view) {
    for (QAbstractAxis* axis : view->chart()->axes()) {
        if (auto* category = qobject_cast<QBarCategoryAxis*>(axis))
            return category->categories();
    }
    return {};
}

// The labels of a chart's value axis, from its range and tick count.
QStringList count_ticks(QChartView* view) {
    for (QAbstractAxis* axis : view->chart()->axes()) {
        if (auto* values = qobject_cast<QValueAxis*>(axis)) {
            QStringList labels;
            // With n ticks there are n - 1 gaps: a range of 0 to 2 with 3 ticks gives a step of 1
            // and the labels 0, 1, 2. The max() keeps a lone tick from dividing by zero. A
            // fractional step would stay visible, since %g prints 0.5 as it is.
            const double step = (values->max() - values->min()) / std::max(1, values->tickCount() - 1);
            for (int i = 0; i < values->tickCount(); ++i)
                labels << QString::asprintf("%g", values->min() + step * i);
            return labels;
        }
    }
    return {};
}

// A cell without an item counts as empty text, so a gap in the table fails the comparison at its
// own row.
QStringList column(QTableWidget* table, int col) {
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return cells;
}

} // namespace

// Each panel test builds its own DashboardPanel, hands it a finished DashboardTab through
// show_tab() and finds the parts by object name, so those names are fixed by these tests. Expected
// numbers trace back to sample_figures(); texts are compared either literally or with the fields
// of the same tab.
class TestDashboardPanel : public QObject {
    Q_OBJECT

private slots:
    void charts_and_tables_show_the_same_figures() {
        DashboardPanel panel;
        panel.resize(1100, 800);
        panel.show();
        panel.show_tab(sample_tab());

        auto* per_day = panel.findChild<QChartView*>(u"perDayChart"_s);
        auto* per_day_table = panel.findChild<QTableWidget*>(u"perDayTable"_s);
        QVERIFY(per_day && per_day_table);
        // Set 0 is accepted and set 2 is account or server errors, so the 2 from Dec 20 appears at
        // index 5 of the latter. Days without sends keep a bar of 0, which holds both lists at
        // seven values.
        QCOMPARE(bars(per_day, 0), (QList<double>{0, 4, 0, 0, 0, 7, 3}));
        QCOMPARE(bars(per_day, 2), (QList<double>{0, 0, 0, 0, 0, 2, 0}));
        // The chart shortens the day for its axis, while the table keeps the full ISO date.
        QCOMPARE(categories(per_day).last(), u"Dec 21"_s);
        QCOMPARE(column(per_day_table, 0).last(), u"2026-12-21"_s);
        QCOMPARE(column(per_day_table, 1), (QStringList{u"0"_s, u"4"_s, u"0"_s, u"0"_s, u"0"_s, u"7"_s, u"3"_s}));
        // Column 5 is the row total over the four outcomes: 4 + 1 = 5 on Dec 16 and 7 + 2 + 1 = 10
        // on Dec 20.
        QCOMPARE(column(per_day_table, 5), (QStringList{u"0"_s, u"5"_s, u"0"_s, u"0"_s, u"0"_s, u"10"_s, u"3"_s}));

        // Horizontal bars read from the top in list order: the first account is drawn last.
        auto* per_account = panel.findChild<QChartView*>(u"perAccountChart"_s);
        auto* per_account_table = panel.findChild<QTableWidget*>(u"perAccountTable"_s);
        QCOMPARE(categories(per_account), (QStringList{u"b@two.example"_s, u"a@one.example"_s}));
        QCOMPARE(bars(per_account, 0), (QList<double>{1, 2}));
        // Set 1 is what is left of the daily cap, again with b first: 3 - 1 = 2 for b and 5 - 2 =
        // 3 for a.
        QCOMPARE(bars(per_account, 1), (QList<double>{2, 3}));
        QCOMPARE(column(per_account_table, 0), (QStringList{u"a@one.example"_s, u"b@two.example"_s}));
        QCOMPARE(column(per_account_table, 3), (QStringList{u"Enabled"_s, u"Cap reached"_s}));

        auto* per_domain_table = panel.findChild<QTableWidget*>(u"perDomainTable"_s);
        // The rate counts refusals and errors but not unknown outcomes: one.example has 1 + 2 = 3
        // out of 10 + 1 + 2 + 1 = 14 attempts, which is 21.4%. With the unknown one included it
        // would be 28.6%.
        QCOMPARE(column(per_domain_table, 5), (QStringList{u"21.4%"_s, u"0.0%"_s}));
        // The same 3 failures drawn as a bar. This chart keeps the list order, unlike the
        // per-account one.
        QCOMPARE(bars(panel.findChild<QChartView*>(u"perDomainChart"_s), 1), (QList<double>{3, 0}));

        auto* totals = panel.findChild<QLabel*>(u"dashboardTotals"_s);
        // Attempts are the sum of the four outcomes: 12 + 1 + 2 + 1 = 16, 40 + 3 + 2 + 1 = 46 and
        // 14 + 1 + 2 + 1 = 18.
        QCOMPARE(totals->text(), u"This list: 12 accepted of 16 attempts; all time: 40 accepted of 46 attempts; "
                                 "last 7 days: 14 accepted of 18 attempts."_s);
    }

    void replies_and_bounces_are_drawn_once_the_journal_has_them() {
        send_journal::DashboardFigures figures = sample_figures();
        // The sample leaves this optional unset, which stands for a journal without mailbox
        // events. Here it gets a value, then one entry per day, so both bar sets have seven values
        // and just today's are above 0.
        figures.mailbox_days = std::vector<send_journal::MailboxDayFigures>{};
        for (const send_journal::DayFigures& day : figures.days)
            figures.mailbox_days->push_back({day.day, day.day == TODAY ? 2 : 0, day.day == TODAY ? 1 : 0});
        const DashboardTab tab = dashboard_tab(figures, {}, {}, 7);
        DashboardPanel panel;
        panel.show();
        panel.show_tab(tab);
        auto* mailbox = panel.findChild<QChartView*>(u"mailboxChart"_s);
        QVERIFY(mailbox->isVisible());
        QCOMPARE(bars(mailbox, 0), (QList<double>{0, 0, 0, 0, 0, 0, 2}));
        QCOMPARE(bars(mailbox, 1), (QList<double>{0, 0, 0, 0, 0, 0, 1}));
        // A count axis this short steps by one, so its labels read 0, 1, 2 rather than rounded fractions.
        QCOMPARE(count_ticks(mailbox), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
        // The wording follows the number: "2 replies" but "1 bounce".
        QCOMPARE(accessible(mailbox, QAccessible::Description), u"Last 7 days: 2 replies, 1 bounce."_s);
        QCOMPARE(column(panel.findChild<QTableWidget*>(u"mailboxTable"_s), 1).last(), u"2"_s);
        const QByteArray csv = dashboard_daily_csv(tab.per_day, tab.mailbox);
        QVERIFY(csv.startsWith("Day,Accepted,Recipient refused,Account or server error,Unknown,Total,Replies,Bounces\r\n"));
        // Today's row: 3 accepted, three zeros, a total of 3, then 2 replies and 1 bounce from the
        // mailbox figures. The last row ends in CR LF like the heading.
        QVERIFY(csv.endsWith("2026-12-21,3,0,0,0,3,2,1\r\n"));
    }

    void every_chart_is_named_and_described_in_words() {
        DashboardPanel panel;
        panel.show();
        const DashboardTab tab = sample_tab();
        panel.show_tab(tab);
        // Holds pointers into tab, which therefore has to stay alive and unmoved until the loop is
        // done.
        const std::pair<const char*, const DashboardChart*> charts[] = {
            {"perDayChart", &tab.per_day}, {"perAccountChart", &tab.per_account}, {"perDomainChart", &tab.per_domain}};
        for (const auto& [name, chart] : charts) {
            auto* view = panel.findChild<QChartView*>(QString::fromLatin1(name));
            QCOMPARE(accessible(view, QAccessible::Name), chart->title);
            QCOMPARE(accessible(view, QAccessible::Description), chart->description);
        }
        // Busiest is judged by attempts and not by accepted mail: Dec 20 has 7 + 2 + 1 = 10.
        QCOMPARE(tab.per_day.description,
                 u"Last 7 days: 18 send attempts -- 14 accepted, 1 recipient refused, 2 account or server errors, "
                 "1 unknown. Busiest day: Dec 20 with 10."_s);
        QCOMPARE(tab.per_account.description,
                 u"Today: a@one.example 2 of 5 accepted (Enabled); b@two.example 1 of 3 accepted (Cap reached)."_s);

        // Without mailbox events the chart gives way to a text that says so, readable as the chart's own.
        auto* mailbox = panel.findChild<QChartView*>(u"mailboxChart"_s);
        auto* empty = panel.findChild<QLabel*>(u"mailboxEmpty"_s);
        // isVisible() is false for children of a hidden parent, so the check on the empty text
        // works only because the panel was shown first.
        QVERIFY(!mailbox->isVisible());
        QVERIFY(empty->isVisible());
        QCOMPARE(accessible(empty, QAccessible::Name), tab.mailbox.title);
        QCOMPARE(accessible(empty, QAccessible::Description), tab.mailbox.empty_text);
        QCOMPARE(accessible(panel.findChild<QLabel*>(u"dashboardTotals"_s), QAccessible::Name), u"Totals"_s);
        QCOMPARE(accessible(panel.findChild<QLabel*>(u"dashboardTotals"_s), QAccessible::Description),
                 tab.totals_line);
    }

    void the_controls_report_and_follow_the_range_shown() {
        DashboardPanel panel;
        panel.show();
        // Both spies are connected before the first show_tab(), so a signal sent by mistake while
        // the tab is filled would be counted.
        QSignalSpy range(&panel, &DashboardPanel::rangeSelected);
        QSignalSpy exported(&panel, &DashboardPanel::exportRequested);
        auto* combo = panel.findChild<QComboBox*>(u"dashboardRange"_s);
        QCOMPARE(combo->currentText(), u"Last 30 days"_s);
        QCOMPARE(combo->count(), 3);

        panel.show_tab(sample_tab()); // a 7-day result moves the control without reporting
        QCOMPARE(combo->currentText(), u"Last 7 days"_s);
        QCOMPARE(range.count(), 0);
        // Qt sends activated() for a choice by the user and not for a change made in code, so the
        // test sends it by hand. Index 2 is the third entry, 90 days, and the signal carries the
        // number of days rather than the index.
        emit combo->activated(2);
        QCOMPARE(range.count(), 1);
        QCOMPARE(range.first().first().toInt(), 90);

        auto* as_table = panel.findChild<QPushButton*>(u"dashboardAsTable"_s);
        auto* pages = panel.findChild<QStackedWidget*>(u"dashboardPages"_s);
        QCOMPARE(accessible(as_table, QAccessible::Name), u"Show as table"_s);
        QCOMPARE(pages->currentIndex(), 0);
        as_table->click();
        QCOMPARE(pages->currentIndex(), 1);
        as_table->click();
        QCOMPARE(pages->currentIndex(), 0);

        auto* export_button = panel.findChild<QPushButton*>(u"dashboardExport"_s);
        export_button->click();
        QCOMPARE(exported.count(), 1);
        // A journal that cannot be read leaves nothing to export, so the button is disabled, and
        // the totals line names the file concerned.
        panel.show_tab(unreadable_dashboard_tab(u"/data/send_journal.sqlite3"_s, 30));
        QVERIFY(!export_button->isEnabled());
        QVERIFY(panel.findChild<QLabel*>(u"dashboardTotals"_s)->text().contains(u"/data/send_journal.sqlite3"_s));
    }

    // A bare MainWindow is enough here: the Dashboard tab exists before a controller or any
    // figures are there.
    void the_main_window_has_the_tab_after_the_other_two() {
        MainWindow window;
        QTabWidget* notebook = window.notebook();
        QCOMPARE(notebook->count(), 3);
        QCOMPARE(notebook->tabText(0), u"Zorodi"_s);
        QCOMPARE(notebook->tabText(1), u"Corvane Health Check"_s);
        QCOMPARE(notebook->tabText(2), u"Dashboard"_s);
        QVERIFY(window.findChild<DashboardPanel*>());
    }
};

QTEST_MAIN(TestDashboardPanel)
#include "test_dashboard_panel.moc"
