#pragma once
// What every feature's requests share: answers, tables read a cell at a time, choosers, prompts, tool windows.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zorodi {

// One table row: the cell texts in column order, keyed by its position in the underlying list.
using TableCells = QStringList;

// A table's cells, read one at a time as the view draws them, so a window keeps no copy of a long list.
// Rows are keyed by position, as for whole lists.
class TableSource {
public:
    virtual ~TableSource() = default;
    virtual int row_count() const = 0;
    virtual int column_count() const = 0;
    virtual QString cell(int row, int column) const = 0;
    // The whole text of a problem that the cell names in short; empty when it names none.
    virtual QString problem(int /*row*/, int /*column*/) const { return {}; }
};

// Which rows differ from what the view showed after its previous update.
struct TableChange {
    enum class Kind { None, Reset, RowsChanged, RowsInserted, RowsRemoved };
    Kind kind = Kind::Reset;
    int first = 0; // the first row concerned
    int count = 0; // how many rows from there
};

// Every row of a source, for views that want whole lists.
inline std::vector<TableCells> all_cells(const TableSource& source) {
    std::vector<TableCells> rows(static_cast<std::size_t>(source.row_count()));
    for (int row = 0; row < source.row_count(); ++row) {
        for (int column = 0; column < source.column_count(); ++column)
            rows[static_cast<std::size_t>(row)].append(source.cell(row, column));
    }
    return rows;
}

// Every request that waits for a person answers through a callback, later, on the GUI thread (a fake view
// may answer at once, inside the call). Nothing spins an event loop of its own while it waits, so passes,
// send results and timers go on; a continuation therefore checks again whatever it relies on. A window
// closed without an answer answers "nothing" (false / nullopt); at process exit an answer may never come.
template <class T> using Answer = std::function<void(T)>;

struct FileChooserRequest {
    enum class Mode { OpenExisting, Save };
    Mode mode = Mode::OpenExisting;
    QString title;
    QString filter; // "CSV files (*.csv)"
    QString start_folder;
    QString proposed_name;  // Save only: "contacts.csv"
    QString default_suffix; // Save only, without the dot: "csv"
};

struct TextPromptRequest {
    QString title;
    QString label;
    QString initial_text;
};

// A non-modal window the controller keeps a handle to. The handle outlives the window: once the person
// has closed it, is_open() is false and every call does nothing.
class ToolWindow {
public:
    virtual ~ToolWindow() = default;
    virtual bool is_open() const = 0;
    virtual void raise() = 0;
    virtual void close() = 0;
    // Boxes and questions shown over this window instead of the main window.
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_info(const QString& title, const QString& text) = 0;
    virtual void ask_yes_no(const QString& title, const QString& text, Answer<bool> answer) = 0;
};

class ListWindow : public ToolWindow {
public:
    // The rows shown, keyed by position; an error text shown in place of the list when not empty.
    virtual void set_rows(const std::vector<TableCells>& rows, const QString& error = {}) = 0;
};

// A list window with prompts of its own, which stand over it.
class PromptingListWindow : public ListWindow {
public:
    virtual void prompt_text(const TextPromptRequest& request, Answer<std::optional<QString>> answer) = 0;
};

// A window that shows how far a long piece of background work has come, with a Cancel button. The handle
// outlives the window; after close() every call does nothing.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void set_progress(const QString& text, int done, int total) = 0;
    virtual void close() = 0;
};

} // namespace zorodi
