// The queue table's model over a source, and the resolve window, offscreen.
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/queue/resolve_window.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace zorodi;
using namespace Qt::StringLiterals;

namespace {

// Rows whose texts a test changes in place, the way the controller changes its rows.
class EditableSource final : public TableSource {
public:
    explicit EditableSource(int rows) {
        for (int i = 0; i < rows; ++i)
            cells.push_back({u"Name %1"_s.arg(i), u"r%1@x.org"_s.arg(i)});
    }
    int row_count() const override { return int(cells.size()); }
    int column_count() const override { return 2; }
    // A row out of range throws, while a column out of range reads as empty text.
    QString cell(int row, int column) const override { return cells.at(std::size_t(row)).value(column); }
    // Open to the tests, which edit it directly. The table learns of an edit through
    // update_rows(), so an edit has to be followed by a matching TableChange.
    std::vector<TableCells> cells;
};

// Two headings to match the two columns of EditableSource. The table is created under the given
// parent, so the callers keep a plain pointer and do not delete it.
TextTable* two_column_table(QWidget* parent) {
    return new TextTable({u"Name"_s, u"Email"_s}, {130, 190}, 10, 0, parent);
}

// Reads the rows in the order shown, after any sort and filter, and not in the order of the
// source.
QStringList column(const TextTable& table, int c) {
    QStringList out;
    for (int row = 0; row < table.row_count(); ++row)
        out << table.cell_text(row, c);
    return out;
}

// What a filter and a sort order should show of the source, worked out row by row: the keys shown.
QList<int> expected_keys(const EditableSource& source, const QString& filter, int sort_column,
                         Qt::SortOrder order) {
    // A deliberately simple second way to get the answer, independent of the table's own code. The
    // filter matches when either column contains it in any case, and an empty filter matches each
    // row. A negative sort column leaves the keys in source order.
    QList<int> keys;
    for (int row = 0; row < source.row_count(); ++row) {
        if (source.cell(row, 0).contains(filter, Qt::CaseInsensitive) ||
            source.cell(row, 1).contains(filter, Qt::CaseInsensitive))
            keys << row;
    }
    if (sort_column >= 0) {
        // Rows that compare equal stay in source order in both directions. With the six starting
        // rows and no filter, ascending names give 1, 4, 2, 0, 3, 5 and descending names give 5,
        // 3, 0, 2, 1, 4: "Anna" at 1 stays ahead of "anna" at 4 each time. Reversing the ascending
        // list would not give that.
        std::stable_sort(keys.begin(), keys.end(), [&](int a, int b) {
            const int c =
                source.cell(a, sort_column).compare(source.cell(b, sort_column), Qt::CaseInsensitive);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
    }
    return keys;
}

// A key is the row's position in the source, so this list tells which source rows are shown and in
// what order.
QList<int> shown_keys(const TextTable& table) {
    QList<int> keys;
    for (int row = 0; row < table.row_count(); ++row)
        keys << TextTable::key_of(table.model()->index(row, 0));
    return keys;
}

QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

// The data-driven tests at the start keep to one pattern: edit the source, report the edit with
// update_rows(), then compare the table with the source. The later ones cover selection, mouse
// input and the resolve window, where the keys handed over are again positions in the list given
// to set_rows().
class TestQueueTable : public QObject {
    Q_OBJECT
private slots:
    void a_change_reaches_only_the_rows_it_names_data() {
        // kind, first and count make up the TableChange to report; the other four columns say how
        // often each model signal must then be sent. The kind travels as an int and is cast back
        // in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("resets");
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        QTest::newRow("one row changed") << int(TableChange::Kind::RowsChanged) << 3 << 1 << 0 << 1 << 0 << 0;
        QTest::newRow("one row removed") << int(TableChange::Kind::RowsRemoved) << 3 << 1 << 0 << 0 << 1 << 0;
        // The first new row is 5, just past the five rows the table starts with.
        QTest::newRow("one row added") << int(TableChange::Kind::RowsInserted) << 5 << 1 << 0 << 0 << 0 << 1;
        QTest::newRow("nothing") << int(TableChange::Kind::None) << 0 << 0 << 0 << 0 << 0 << 0;
        // The report speaks of two removed rows but the test erases one, leaving 4 where 5 - 2 = 3
        // would be expected. The table must then fall back to a full reset instead of trusting the
        // report.
        QTest::newRow("a removal that does not add up")
            << int(TableChange::Kind::RowsRemoved) << 3 << 2 << 1 << 0 << 0 << 0;
        QTest::newRow("everything") << int(TableChange::Kind::Reset) << 0 << 0 << 1 << 0 << 0 << 0;
    }
    void a_change_reaches_only_the_rows_it_names() {
        QFETCH(int, kind);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(int, resets);
        QFETCH(int, changed);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        QWidget window;
        TextTable* table = two_column_table(&window);
        auto source = std::make_shared<EditableSource>(5);
        table->update_rows(source, {TableChange::Kind::Reset, 0, 0});
        QCOMPARE(table->row_count(), 5);
        // Selects a row so the last check can show that an update clears the selection, even one
        // that reports no change.
        table->selectionModel()->select(table->model()->index(1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);

        // The source is edited first and the table told afterwards, the order update_rows() relies
        // on to find the new content. "nothing" and "everything" leave the source as it is.
        const auto k = TableChange::Kind(kind);
        if (k == TableChange::Kind::RowsChanged)
            source->cells[3][0] = u"Changed"_s;
        else if (k == TableChange::Kind::RowsRemoved)
            source->cells.erase(source->cells.begin() + 3);
        else if (k == TableChange::Kind::RowsInserted)
            source->cells.push_back({u"Added"_s, u"new@x.org"_s});
        // Connected after the first fill, whose own reset would otherwise be counted.
        QSignalSpy reset(table->model(), &QAbstractItemModel::modelReset);
        QSignalSpy data(table->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy gone(table->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy added(table->model(), &QAbstractItemModel::rowsInserted);
        table->update_rows(source, {k, first, count});
        QCOMPARE(reset.count(), resets);
        QCOMPARE(data.count(), changed);
        QCOMPARE(gone.count(), removed);
        QCOMPARE(added.count(), inserted);
        if (changed > 0) {
            // The two arguments are the top left and bottom right of the changed area, so both on
            // row 3 means that no neighbour was included.
            QCOMPARE(data.at(0).at(0).toModelIndex().row(), 3);
            QCOMPARE(data.at(0).at(1).toModelIndex().row(), 3);
        }
        // Whatever the change, the table shows the source as it is now, keyed by position, with no selection.
        QStringList names;
        for (const TableCells& row : source->cells)
            names << row.at(0);
        QCOMPARE(column(*table, 0), names);
        // The key is a position and not a lasting identity: once row 3 is removed, the row that
        // was at 4 has key 3.
        for (int row = 0; row < table->row_count(); ++row)
            QCOMPARE(table->model()->index(row, 0).data(Qt::UserRole).toString(), QString::number(row));
        QCOMPARE(table->first_selected_key(), std::nullopt);
    }

    void sorted_and_filtered_rows_follow_every_change_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("sort_column");
        QTest::addColumn<int>("order");
        // No filter, one in capitals that is found in most addresses, and one that can match a
        // name or an address.
        for (const QString& filter : {QString(), u"X.ORG"_s, u"ann"_s}) {
            for (int sort_column : {-1, 0, 1}) {
                for (int order : {int(Qt::AscendingOrder), int(Qt::DescendingOrder)}) {
                    // Without a sort column the direction has no effect, so the second case would
                    // repeat the first. That leaves 3 filters with 5 orders each, 15 cases.
                    if (sort_column < 0 && order == int(Qt::DescendingOrder))
                        continue;
                    QTest::addRow("filter '%s', column %d, %s", qPrintable(filter), sort_column,
                                  order == int(Qt::AscendingOrder) ? "ascending" : "descending")
                        << filter << sort_column << order;
                }
            }
        }
    }
    void sorted_and_filtered_rows_follow_every_change() {
        QFETCH(QString, filter);
        QFETCH(int, sort_column);
        QFETCH(int, order);
        const auto sort_order = Qt::SortOrder(order);
        QWidget window;
        TextTable* table = two_column_table(&window);
        table->enable_sort_and_filter({0, 1});
        auto source = std::make_shared<EditableSource>(0);
        // Chosen for the awkward cases: two names that differ just in case, one that starts
        // outside ASCII, and an address on y.org that the "X.ORG" filter leaves out.
        source->cells = {{u"carol"_s, u"carol@x.org"_s}, {u"Anna"_s, u"anna@y.org"_s},
                         {u"bob"_s, u"bob@x.org"_s},     {u"dave"_s, u"dave@x.org"_s},
                         {u"anna"_s, u"anna2@x.org"_s},  {u"Émile"_s, u"emile@x.org"_s}};
        table->update_rows(source, {TableChange::Kind::Reset, 0, 0});
        // Set once here and not again until the filter steps near the end, so the changes in
        // between must keep to the same filter and order.
        table->set_filter_text(filter);
        table->sortByColumn(sort_column, sort_order);
        // Holds filter and sort_column by reference, so the assignments near the end change what
        // is expected as well. A failed check leaves the lambda alone and not the test, so later
        // steps still run and report under their own names.
        const auto check = [&](const char* step) {
            // The list count is that of the source, whatever the filter hides.
            QCOMPARE(table->list_row_count(), source->row_count());
            QVERIFY2(shown_keys(*table) == expected_keys(*source, filter, sort_column, sort_order), step);
            for (int row = 0; row < table->row_count(); ++row) {
                const int key = TextTable::key_of(table->model()->index(row, 0));
                QCOMPARE(table->cell_text(row, 0), source->cell(key, 0));
            }
        };
        check("at first");

        // A send result changes one row; here its name moves it to the other end, and its address in or
        // out of the filter.
        source->cells[2] = {u"Zed"_s, u"zed@y.org"_s};
        table->update_rows(source, {TableChange::Kind::RowsChanged, 2, 1});
        check("one row changed");
        source->cells[1][1] = u"anna@x.org"_s;
        source->cells[4][0] = u"Aaron"_s;
        // Reports rows 1 to 4 as one range although just 1 and 4 were edited; unchanged rows
        // inside a range are allowed. Under "X.ORG" row 1 now comes into view.
        table->update_rows(source, {TableChange::Kind::RowsChanged, 1, 4});
        check("rows changed");
        // Inserting at 1 moves the later rows up by one, so "Zed" goes from key 2 to key 3 and the
        // table has to renumber what it shows.
        source->cells.insert(source->cells.begin() + 1, {u"Bea"_s, u"bea@x.org"_s});
        table->update_rows(source, {TableChange::Kind::RowsInserted, 1, 1});
        check("one row added in the middle");
        source->cells.push_back({u"anna"_s, u"anna3@x.org"_s});
        // Six rows plus the one just inserted make seven, so the row added at the end has index 7.
        table->update_rows(source, {TableChange::Kind::RowsInserted, 7, 1});
        check("one row added at the end");
        source->cells.erase(source->cells.begin() + 3);
        // Takes out "Zed", the row at 3 since the insertion, and the keys above it drop by one.
        table->update_rows(source, {TableChange::Kind::RowsRemoved, 3, 1});
        check("one row removed");
        source->cells.erase(source->cells.begin());
        table->update_rows(source, {TableChange::Kind::Reset, 0, 0});
        check("everything anew");

        // Narrowing and widening the filter, and a third click that brings back the list order.
        table->set_filter_text(filter + u"n"_s);
        // Keeps the expected value in step with the table. From an empty filter this gives "n",
        // which three rows match, keys 1, 3 and 5. From "ann" it gives "annn", which matches none,
        // so an empty result is covered too.
        filter += u"n"_s;
        check("a longer filter");
        table->set_filter_text(QString());
        filter.clear();
        check("no filter");
        // Section -1 is Qt's way of showing no sort indicator, and the table must answer it by
        // going back to source order.
        table->header()->setSortIndicator(-1, Qt::AscendingOrder);
        sort_column = -1;
        check("list order");
    }

    // A source that is gone leaves empty cells behind, never a dangling read.    // A source that is gone
    // leaves empty cells behind, never a dangling read.
    void a_table_outliving_its_source_reads_nothing() {
        QWidget window;
        TextTable* table = two_column_table(&window);
        auto source = std::make_shared<EditableSource>(2);
        table->update_rows(source, {TableChange::Kind::Reset, 0, 0});
        // Drops the test's own pointer. The table must not keep the source alive: it still reports
        // two rows, as of the last update, but their text is empty.
        source.reset();
        QCOMPARE(table->row_count(), 2);
        QCOMPARE(table->cell_text(0, 0), QString());
    }

    void selection_is_many_rows_in_table_order() {
        QWidget window;
        TextTable* table = two_column_table(&window);
        table->set_rows({{u"a"_s, u"a@x.org"_s}, {u"b"_s, u"b@x.org"_s}, {u"c"_s, u"c@x.org"_s}});
        // Row 2 is selected before row 0, so the expected 0, 2 shows that the keys come in table
        // order and not in order of selection.
        for (int row : {2, 0})
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(table->selected_keys(), (QList<int>{0, 2}));
        QCOMPARE(table->first_selected_key(), std::optional<int>(0));
    }

    void a_double_click_on_a_row_activates_it_and_nowhere_else() {
        QWidget window;
        window.resize(400, 400);
        TextTable* table = two_column_table(&window);
        table->resize(400, 400);
        table->set_rows({{u"a"_s, u"a@x.org"_s}, {u"b"_s, u"b@x.org"_s}});
        window.show();
        // Mouse positions are taken from the laid-out table, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy activated(table, &TextTable::rowActivated);
        // Sends a full click before the double click, as a real mouse would.
        const auto double_click = [](QWidget* target, QPoint at) {
            QTest::mouseClick(target, Qt::LeftButton, {}, at);
            QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        };
        // Aims at the second column, so a double click outside the first column must count too;
        // the signal then carries 1, the row's key.
        double_click(table->viewport(), table->visualRect(table->model()->index(1, 1)).center());
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 1);
        double_click(table->viewport(), QPoint(20, table->viewport()->height() - 5)); // below the rows
        double_click(table->header()->viewport(), QPoint(20, table->header()->height() / 2));
        QCOMPARE(activated.count(), 1);
    }

    void resolve_window_shows_its_list_and_hands_over_the_selection() {
        MainWindow main;
        // Records the calls in order, so that the action and the keys can both be compared after
        // the clicks.
        QList<std::pair<ResolveWindowRequest::Action, QList<int>>> actions;
        ResolveWindowRequest request;
        request.on_action = [&](ListWindow&, ResolveWindowRequest::Action action, const QList<int>& keys) {
            actions.append({action, keys});
        };
        std::shared_ptr<ListWindow> handle = main.open_resolve_window(request);
        // Looked up while just one resolve window exists; the second one, opened later, would make
        // the result ambiguous.
        auto* window = main.findChild<ResolveWindow*>();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), u"Resolve unknown deliveries"_s);
        // As wide as its buttons need at the platform's fonts, never narrower than its named width.
        QCOMPARE(window->height(), 420);
        QVERIFY(window->width() >= 620);
        QCOMPARE(window->windowModality(), Qt::NonModal);
        QVERIFY(window->isVisible());
        QCOMPARE(
            window->findChild<QLabel*>(u"resolveExplanation"_s)->text(),
            u"These messages had a send attempt whose outcome couldn't be confirmed (e.g. the connection "
            "dropped mid-send). The app will never guess for you -- check the Sent folder of the account in "
            "the \"Sent from\" column (or ask the recipient) for each one, then tell it what actually "
            "happened."_s);
        TextTable* table = window->table();
        QCOMPARE((QStringList{table->heading(0), table->heading(1), table->heading(2), table->heading(3)}),
                 (QStringList{u"Name"_s, u"Email"_s, u"Subject"_s, u"Sent from"_s}));
        QCOMPARE(table->height(), table->height_for_rows(10));

        // Long enough to be cut off on screen, to show that the table still holds the full text.
        const QString subject(70, u's');
        handle->set_rows({{u"Ana"_s, u"ana@x.org"_s, subject, QString()},
                          {u"(no name)"_s, u"bo@x.org"_s, u"Hi"_s, u"me@example.com"_s},
                          {u"Cy"_s, u"cy@x.org"_s, u"Hey"_s, QString()}});
        QCOMPARE(table->row_count(), 3);
        QCOMPARE(table->cell_text(0, 2), subject); // in full
        // Rows 0 and 2 leave a gap, so a handover that treated the selection as one range would be
        // noticed.
        for (int row : {0, 2})
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        auto* mark = window->findChild<QPushButton*>(u"markSentButton"_s);
        auto* reset = window->findChild<QPushButton*>(u"resetApprovedButton"_s);
        QCOMPARE(mark->text(), u"Mark selected as sent (confirmed delivered)"_s);
        QCOMPARE(reset->text(), u"Reset selected to approved (confirmed NOT delivered)"_s);
        QTest::mouseClick(mark, Qt::LeftButton);
        QTest::mouseClick(reset, Qt::LeftButton);
        // One action for each click, in click order. The callback changes nothing in the list, so
        // the second click finds the same two rows selected.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0].first, ResolveWindowRequest::Action::MarkSent);
        QCOMPARE(actions[0].second, (QList<int>{0, 2}));
        QCOMPARE(actions[1].first, ResolveWindowRequest::Action::ResetApproved);

        // Every control can be found by a screen reader.
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // Limited to what Tab can reach and what is shown in this window; header views are
            // left out of the check.
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(window) &&
                !qobject_cast<QHeaderView*>(widget))
                QVERIFY2(!accessible_name(widget).isEmpty(), widget->metaObject()->className());
        }

        // A second window opens beside the first; Close ends one, and its handle then does nothing.
        std::shared_ptr<ListWindow> second = main.open_resolve_window(request);
        QVERIFY(handle->is_open() && second->is_open());
        // Watches for the deletion, which happens some time after the click, while is_open() must
        // be false at once.
        QPointer<ResolveWindow> first(window);
        QTest::mouseClick(window->findChild<QPushButton*>(u"closeButton"_s), Qt::LeftButton);
        QVERIFY(!handle->is_open());
        QVERIFY(second->is_open());
        QTRY_VERIFY(!first);
        // The handle outlives its window, so these calls must do nothing and must not touch the
        // deleted window.
        handle->set_rows({});
        handle->show_info(u"Select rows"_s, u"Select one or more rows first."_s);
        bool answered = false;
        // With no window left to ask in, the answer is no and comes before the call returns; the
        // lambda turns that no into answered = true. A caller waiting for its answer is therefore
        // not left hanging.
        handle->ask_yes_no(u"Confirm delivered"_s, u"?"_s, [&](bool yes) { answered = !yes; });
        QVERIFY(answered);
        second->close();
        QVERIFY(!second->is_open());
    }

    void an_error_takes_the_place_of_the_list() {
        MainWindow main;
        std::shared_ptr<ListWindow> handle = main.open_resolve_window({});
        auto* window = main.findChild<ResolveWindow*>();
        // The second argument is the error text: given one, the window hides the table and shows
        // the message in its place.
        handle->set_rows({}, u"The queue file could not be read."_s);
        // Asks whether the table would be visible if the window were, so the result does not
        // depend on the window itself being shown.
        QVERIFY(!window->table()->isVisibleTo(window));
        QCOMPARE(window->findChild<QLabel*>(u"resolveError"_s)->text(),
                 u"The queue file could not be read."_s);
        handle->close();
    }
};

QTEST_MAIN(TestQueueTable)
#include "test_queue_table.moc"
