/*
 * Carries out the queue buttons and dialogs on the list of rows in memory and on the CSV file
 * behind it. A load reads the file into new row objects, does its writing, and then replaces the
 * list; adding, editing and removing change the list first and then write it through save_queue.
 * Dialogs answer later through callbacks, so a command repeats its checks once the answer is
 * there: is the controller alive, is a send out, does the row still belong to the queue. Rows are
 * recognised by object identity, not position, and a text in load_error_ bars save_queue.
 */
#include "zizedide_zorodi/scheduler/commands/queue_commands.h"

#include "send_journal/send_journal.h"
#include "smtp_zorodi/recipient_checks.h"
#include "zizedide_zorodi/scheduler/commands/chooser_folder.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/engine/error_report.h"
#include "zizedide_zorodi/scheduler/engine/queue_saves.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/scheduler/view/shared_texts.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/queue_status.h"

#include <QFileInfo>

#include <algorithm>

namespace zorodi {

namespace {

// Reads the bytes of what() as UTF-8, so a path or message with characters beyond ASCII reaches
// the dialogs unharmed.
QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Equal texts match without a look at the disk. Otherwise the canonical paths decide, with links
// and ".." resolved, so "/data/x/../q.csv" and "/data/q.csv" are the same existing file. A file
// that does not exist has an empty canonical path; without the isEmpty test two different missing
// files would count as one.
bool same_file(const QString& a, const QString& b) {
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

// Lists at most ten line numbers and counts the rest: 12 lines give the first ten and "and 2
// more", exactly ten give just the ten numbers.
QString overflow_note(const QString& path, const std::vector<qsizetype>& lines) {
    constexpr std::size_t SHOWN = 10;
    QStringList shown;
    for (std::size_t i = 0; i < lines.size() && i < SHOWN; ++i)
        shown << QString::number(lines[i]);
    if (lines.size() > SHOWN)
        shown << QStringLiteral("and %1 more").arg(lines.size() - SHOWN);
    // The four texts go into one arg call, which fills the places in a single pass. Chained calls
    // would take a "%3" inside the path for a place still to be filled.
    return QStringLiteral("NOTE: %1 row(s) in %2 have more cells than the header has columns (%3 %4) -- most "
                          "likely a comma in a subject or body without quotes around it. Their extra cells are "
                          "kept after the last column, and those rows wait as drafts: fix them in the file and "
                          "click \"Reload\".")
        .arg(QString::number(lines.size()), path, lines.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
             shown.join(QStringLiteral(", ")));
}

// The {{first_name}} marks are stored as they stand, as in any row a person would write; nothing
// is filled in here.
QueueRow sample_queue_row() {
    QueueRow row;
    row.name = QStringLiteral("Jane Example");
    row.email = QStringLiteral("jane.example@example.com");
    row.subject = QStringLiteral("Quick question, {{first_name}}");
    row.body =
        QStringList{
            QStringLiteral("Hi {{first_name}},"),
            QString(),
            QStringLiteral(
                "This is an example row -- edit the subject/body above, or add more rows for your real "
                "contacts, then set status to \"approved\" (or use \"Approve draft rows...\" in the "
                "app) once you're ready to send."),
            QString(),
            QStringLiteral("Best,"),
            QStringLiteral("Your Name"),
        }
            .join(QLatin1Char('\n'));
    // A draft, so loading the sample puts nothing in line for sending before somebody approves it.
    row.status = status_string(QueueStatus::Draft);
    return row;
}

QueueCommands::QueueCommands(ControllerContext& context, QueueWriter::Timing writes)
    : c_(context), saves_(std::make_unique<QueueSaves>(context, writes)) {}

// Defined here rather than in the header, where QueueSaves is only declared: the unique_ptr needs
// the complete type to delete it.
QueueCommands::~QueueCommands() = default;

// Resets the queue state, then fills it from the file. The rows exist twice afterwards: as shared
// objects that the commands and windows work on, and as the list handed to saves_.
QueueCommands::StartupLoad QueueCommands::load_active_queue() {
    ControllerState& s = c_.state;
    s.queue.active_path_ = s.settings.csv_path();
    // Emptied before the read, so that a failed read leaves no rows or headings of an earlier
    // queue beside the new path.
    s.queue.change_rows().clear();
    s.queue.extra_headings_.clear();
    s.queue.load_error_.clear();
    try {
        LoadedRows queue = load_rows(s.queue.active_path(), c_.paths.send_journal_file);
        s.queue.extra_headings_ = queue.extra_headings;
        s.queue.change_rows().reserve(queue.rows.size());
        // Copies that share their texts: the loaded values become the writer's own.
        for (const QueueRow& row : queue.rows)
            s.queue.change_rows().push_back(std::make_shared<QueueRow>(row));
        // Has to follow the copying loop, because the move takes the rows out of the loaded list.
        saves_->adopt(std::move(queue.rows));
        return {queue.recovered, std::move(queue.overflow_lines)};
    } catch (const std::exception& e) {
        // Start with an empty queue and leave the file as it is; the user is told why.
        s.queue.load_error_ = QString::fromUtf8(e.what());
        // Zero recovered rows and no overflow lines: the failure itself shows in load_error_, not
        // in the returned value.
        return {};
    }
}

// Callers change the rows first and then call this inside a try or guarded block, since both the
// refusal and a failed write arrive as exceptions. What becomes of the change in memory after a
// failure is the caller's decision.
void QueueCommands::save_queue() {
    if (!c_.state.queue.load_error().isEmpty())
        throw SaveError(unreadable_queue_text(c_.state).toStdString());
    saves_->save_all_now();
}

// A window that was given but has been closed meanwhile cannot carry the message, so the main
// window shows it then, as it does when none was given.
bool QueueCommands::refuses_changes(ToolWindow* over) const {
    if (c_.state.queue.load_error().isEmpty())
        return false;
    const QString title = QStringLiteral("Queue file problem");
    if (over && over->is_open())
        over->show_error(title, unreadable_queue_text(c_.state));
    else
        c_.view.show_error(title, unreadable_queue_text(c_.state));
    return true;
}

// The condition is the same for the three commands, the argument merely picks the wording. A
// command calls it again after each dialog or wait, because the answer may have changed by then.
bool QueueCommands::must_pause_first(Guarded command) const {
    if (!c_.state.run.busy())
        return false;
    QString text;
    switch (command) {
    case Guarded::LoadCsv:
        text = QStringLiteral("Pause the scheduler (and wait for any in-progress send(s) to finish) before "
                              "switching CSV files.");
        break;
    case Guarded::Reload:
        text = QStringLiteral("Pause the scheduler (and wait for any in-progress send(s) to finish) before "
                              "reloading the CSV.");
        break;
    case Guarded::CreateSample:
        text = QStringLiteral("Pause the scheduler (and wait for any in-progress send(s) to finish) before "
                              "creating/loading a new CSV.");
        break;
    }
    c_.view.show_info(QString::fromUtf8(texts::PAUSE_FIRST), text);
    return true;
}

QString QueueCommands::start_folder() const {
    return chooser_start_folder(c_.paths, c_.state.last_chooser_folder);
}

void QueueCommands::remember_folder_of(const QString& path) {
    c_.state.last_chooser_folder = chooser_folder_of(path);
}

// The pause check runs up to three times: before the chooser opens, once a file is chosen, and
// when the pending writes are done. Each of those waits leaves time for a send to start.
void QueueCommands::on_load_csv() {
    if (must_pause_first(Guarded::LoadCsv))
        return;
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::OpenExisting;
    request.title = QStringLiteral("Choose a CSV file");
    request.filter = QString::fromUtf8(texts::CSV_FILES_FILTER);
    request.start_folder = start_folder();
    // The answer can come after the controller is gone, so alive is tested before anything reached
    // through this. An empty path means that no file was chosen.
    c_.view.choose_file(request, [this, alive = c_.alive()](std::optional<QString> path) {
        if (!alive || !path)
            return;
        remember_folder_of(*path);
        // The scheduler may have been started while the chooser was open, or meanwhile.
        if (must_pause_first(Guarded::LoadCsv))
            return;
        // Waiting here for the writes keeps the window responsive; load_csv_from_path would
        // otherwise block in its own wait.
        saves_->when_idle([this, path = *path] {
            if (!must_pause_first(Guarded::LoadCsv))
                load_csv_from_path(path);
        });
    });
}

// The path is read when the callback runs, not when the button is pressed. If another file became
// the active queue in between, it is that one which is loaded.
void QueueCommands::on_reload_csv() {
    if (must_pause_first(Guarded::Reload))
        return;
    // The reload reads what the last writes left; a send may have been started meanwhile.
    saves_->when_idle([this] {
        if (!must_pause_first(Guarded::Reload))
            load_csv_from_path(c_.state.queue.active_path());
    });
}

// A new path goes straight to the write, an existing one needs a yes first. Both ways wait for the
// queue's writes and check for a running send again just before write_sample.
void QueueCommands::on_create_sample_csv() {
    if (must_pause_first(Guarded::CreateSample))
        return;
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::Save;
    request.title = QStringLiteral("Save sample CSV as");
    request.filter = QString::fromUtf8(texts::CSV_FILES_FILTER);
    request.start_folder = start_folder();
    request.proposed_name = QStringLiteral("contacts.csv");
    request.default_suffix = QStringLiteral("csv");
    c_.view.choose_file(request, [this, alive = c_.alive()](std::optional<QString> chosen) {
        if (!alive || !chosen)
            return;
        remember_folder_of(*chosen);
        // The chosen file may be the active queue, which a send result could be writing.
        if (must_pause_first(Guarded::CreateSample))
            return;
        const QString path = *chosen;
        // Decided at this moment, after the chooser has closed: a file found here brings up the
        // question below with its name.
        if (!QFileInfo::exists(path)) {
            // The new file may be the active queue's, which a late write must not land over.
            saves_->when_idle([this, path] {
                if (!must_pause_first(Guarded::CreateSample))
                    write_sample(path);
            });
            return;
        }
        c_.view.ask_yes_no(QStringLiteral("File already exists"),
                           QStringLiteral("%1 already exists -- overwrite it with a fresh sample (this will "
                                          "erase anything currently in it)?")
                               .arg(QFileInfo(path).fileName()),
                           [this, alive, path](bool yes) {
                               // The tests stop at the first that applies, so must_pause_first is
                               // not called on a controller that is gone, nor its box shown to a
                               // person who said no.
                               if (!alive || !yes || must_pause_first(Guarded::CreateSample))
                                   return;
                               saves_->when_idle([this, path] {
                                   if (!must_pause_first(Guarded::CreateSample))
                                       write_sample(path);
                               });
                           });
    });
}

// Writes the file directly and not through saves_, which is why its callers first wait until no
// queue write is under way. The active queue and the settings change only if the person then
// agrees to load the file.
void QueueCommands::write_sample(const QString& path) {
    try {
        // A list of one row, with no columns beyond the standard ones.
        save_rows(path, {sample_queue_row()}, NO_EXTRA_COLUMNS);
    } catch (const std::exception& e) {
        c_.view.show_error(QStringLiteral("Couldn't create file"),
                           QStringLiteral("Couldn't create that file:\n") + error_text(e));
        return;
    }
    c_.log.log(QStringLiteral("Created sample CSV at %1.").arg(path));
    c_.view.ask_yes_no(QStringLiteral("Sample CSV created"),
                       QStringLiteral("Created a sample CSV at:\n%1\n\nLoad it now? (You can edit it in "
                                      "Excel/Google Sheets first if you'd rather -- then load it with "
                                      "\"Browse / Load CSV\".)")
                           .arg(path),
                       [this, alive = c_.alive(), path](bool yes) {
                           // The question may stay open for long, so a send can have started since
                           // the file was written; the load is then refused and the new file
                           // simply stays on disk.
                           if (alive && yes && !must_pause_first(Guarded::CreateSample))
                               load_csv_from_path(path);
                       });
}

// Works in stages: read into a local list, flag bad addresses there, write the file if needed,
// write the settings, and only then replace the rows in memory. A new step that can fail belongs
// before the replacement, or a failure would leave the queue half switched.
bool QueueCommands::load_csv_from_path(const QString& path) {
    ControllerState& s = c_.state;
    // A write still on its way would land over what this reads, or over the file the load switches from.
    saves_->wait_idle();
    if (!QFileInfo::exists(path)) {
        c_.view.show_error(QStringLiteral("Not found"), QStringLiteral("CSV file not found:\n") + path);
        return false;
    }
    LoadedRows loaded;
    try {
        loaded = load_rows(path, c_.paths.send_journal_file);
    } catch (const std::exception& e) {
        // Compared as files and not as texts, because the chooser may spell the active file's path
        // differently. A failed read of some other file leaves load_error_ alone, so the active
        // queue can still be saved.
        if (same_file(path, s.queue.active_path())) {
            // The user's edits are in the file now, not in the rows shown: the next send result or change
            // would write the old rows over them.
            s.queue.load_error_ = error_text(e);
            c_.log.log(QStringLiteral("WARNING: ") + unreadable_queue_text(s));
            c_.shown.refresh_table();
        }
        c_.view.show_error(QString::fromUtf8(texts::COULDNT_READ_FILE),
                           QStringLiteral("Couldn't load that CSV:\n") + error_text(e));
        return false;
    }
    // The rows arrive already corrected; this merely tells the person.
    if (loaded.recovered > 0) {
        c_.log.log(
            QStringLiteral("NOTE: recovered %1 row(s) in %2 that the sent ledger confirms were actually "
                           "delivered but were still marked something other than 'sent' (likely an "
                           "interrupted save) -- corrected on load so they won't be sent again.")
                .arg(QString::number(loaded.recovered), path));
    }
    if (!loaded.overflow_lines.empty())
        c_.log.log(overflow_note(path, loaded.overflow_lines));
    // Looks at approved rows, since those are the ones waiting to go out. An approved row whose
    // cell holds two addresses becomes an error row, while a draft with the same cell stays a
    // draft. The address is tested but not replaced, so the cell keeps the spelling of the file.
    int flagged = 0;
    for (QueueRow& row : loaded.rows) {
        if (is_status(row.status, QueueStatus::Approved) &&
            !smtp_zorodi::normalize_single_recipient(row.email)) {
            row.status = status_string(QueueStatus::Error);
            ++flagged;
        }
    }

    // Both writes come before anything in memory changes, so a failure leaves the previous queue in force
    // everywhere; the new file then holds its flagged rows, which is true of it whichever queue is active.
    try {
        // Without flagged rows there is nothing to write back. The extra headings go along so that
        // the person's own columns stay in the file.
        if (flagged > 0)
            save_rows(path, loaded.rows, loaded.extra_headings);
    } catch (...) {
        c_.errors.report(std::current_exception());
        return false;
    }
    // The two setters below change the settings in memory before the file is written, so the whole
    // document is kept to go back to.
    const nlohmann::ordered_json previous_settings = s.settings.document();
    const QString campaign = s.settings.active_campaign();
    // Two entries name the file: the general path, which load_active_queue reads at the next
    // start, and the one of the active campaign. They have to move together.
    s.settings.set_csv_path(path);
    s.settings.set_campaign_path(campaign, path);
    try {
        save_settings_to(s.settings, c_.paths.settings_file);
    } catch (...) {
        // Putting the whole document back undoes both entries at once, including a campaign entry
        // that did not exist before.
        s.settings.document() = previous_settings;
        c_.errors.report(std::current_exception());
        return false;
    }

    // The new rows are new objects even when the same file is reloaded. A message window opened
    // earlier still holds its old row, which position_of no longer finds, so save_message refuses
    // instead of changing a row that is not in the list.
    s.queue.change_rows().clear();
    s.queue.change_rows().reserve(loaded.rows.size());
    int approved = 0;
    int drafts = 0;
    for (const QueueRow& row : loaded.rows) {
        // Counted after the flagging. Of 10 rows with 6 approved, 3 drafts and 1 sent, one
        // approved row with a bad address gives 5 approved and 3 drafts in the log line, next to
        // the total of 10.
        approved += is_status(row.status, QueueStatus::Approved) ? 1 : 0;
        drafts += is_status(row.status, QueueStatus::Draft) ? 1 : 0;
        s.queue.change_rows().push_back(std::make_shared<QueueRow>(row));
    }
    s.queue.extra_headings_ = loaded.extra_headings;
    s.queue.active_path_ = path;
    // Lifts the bar on changes that an earlier failed read had set.
    s.queue.load_error_.clear();
    // The last use of the loaded rows, which are moved away here; the log line below therefore
    // takes its total from the queue.
    saves_->adopt(std::move(loaded.rows));
    // Logged after the switch, so a load that failed on the way does not report it.
    if (flagged > 0) {
        c_.log.log(
            QStringLiteral("Flagged %1 row(s) with an invalid/multi-recipient email cell as 'error' -- "
                           "fix the address and re-approve.")
                .arg(flagged));
    }
    c_.view.set_csv_path(path);
    // The active campaign may only now have an entry of its own.
    QStringList campaign_names;
    for (const auto& entry : s.settings.campaigns())
        campaign_names.append(entry.first);
    c_.view.set_campaigns(campaign_names, campaign);
    c_.shown.refresh_table();
    c_.log.log(
        QStringLiteral("Loaded %1 rows from %2 (%3 approved and pending, %4 awaiting review). This is "
                       "now the contact file for campaign '%5'.")
            .arg(QString::number(s.queue.rows().size()), path, QString::number(approved), QString::number(drafts),
                 campaign));
    return true;
}

void QueueCommands::on_open_add_message() {
    AddMessageRequest request;
    // The result goes back to the form: true when the message is queued and written, false when it
    // was refused, could not be saved, or the controller is gone.
    request.on_add = [this, alive = c_.alive()](const NewMessageValues& v) {
        return alive && add_row_from_values(v.name, v.email, v.subject, v.body, v.preferred_account);
    };
    c_.view.open_add_message_form(std::move(request));
}

// Builds the row apart from the queue and checks it there, so a refused input leaves the list
// untouched. Only a complete row with one valid address is appended and saved.
bool QueueCommands::add_row_from_values(const QString& name, const QString& email, const QString& subject,
                                        const QString& body, const QString& preferred) {
    if (refuses_changes())
        return false;
    // Kept as typed for the messages to the person, while the row itself gets the canonical form.
    const QString typed_email = email.trimmed();
    auto row = std::make_shared<QueueRow>();
    row->name = name.trimmed();
    row->subject = subject.trimmed();
    row->body = body.trimmed();
    row->preferred_account = preferred.trimmed();
    if (typed_email.isEmpty() || row->subject.isEmpty() || row->body.isEmpty()) {
        // Gathers the missing fields so that one box names them together: a subject and body of
        // blanks give "Still empty: subject, body."
        QStringList empty;
        if (typed_email.isEmpty())
            empty << QStringLiteral("email");
        if (row->subject.isEmpty())
            empty << QStringLiteral("subject");
        if (row->body.isEmpty())
            empty << QStringLiteral("body");
        c_.view.show_error(QString::fromUtf8(texts::MISSING_INFO),
                           QStringLiteral("Email, subject, and body are required.\n\nStill empty: %1.")
                               .arg(empty.join(QStringLiteral(", "))));
        return false;
    }
    const std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(typed_email);
    if (!canonical) {
        c_.view.show_error(QStringLiteral("Invalid recipient"),
                           QStringLiteral("'%1' doesn't look like a single valid email address (no lists, "
                                          "groups, or multiple addresses in one row).")
                               .arg(typed_email));
        return false;
    }
    row->email = *canonical;
    // Queued as approved, without the draft stage: the person has just written this message.
    row->status = status_string(QueueStatus::Approved);
    // The row does not come from a file, so the identifier that a load would supply is made here.
    row->message_id = send_journal::new_message_id();
    // Appended before the save, because save_queue writes what the list holds.
    c_.state.queue.change_rows().push_back(row);
    try {
        save_queue();
    } catch (...) {
        // Out again, so that pressing the button once more cannot queue the message twice.
        const int at = position_of(row.get());
        if (at >= 0) {
            std::vector<RowPtr>& rows = c_.state.queue.change_rows();
            rows.erase(rows.begin() + at);
        }
        c_.shown.refresh_table();
        c_.errors.report(std::current_exception());
        return false;
    }
    c_.shown.refresh_table();
    c_.shown.update_status_bar();
    c_.log.log(QStringLiteral("Added queued message for %1 (%2).").arg(typed_email, row->name));
    return true;
}

// The key of a table line is its position in the list. It is checked against the present size, and
// the shared pointer returned keeps the row object alive even if the row is removed while a dialog
// is open.
RowPtr QueueCommands::selected_row() const {
    const std::optional<int> key = c_.view.selected_queue_key();
    if (!key || *key < 0 || std::size_t(*key) >= c_.state.queue.rows().size()) {
        c_.view.show_info(QStringLiteral("Select a row"),
                          QStringLiteral("Select a row in the queue table first."));
        return nullptr;
    }
    return c_.state.queue.rows()[std::size_t(*key)];
}

// Turns "not found" into -1, so callers test for a negative value before they use the result as an
// offset.
int QueueCommands::position_of(const QueueRow* row) const {
    const std::optional<std::size_t> at = c_.state.queue.position_of(row);
    return at ? int(*at) : -1;
}

bool QueueCommands::in_flight(const QueueRow* row) const {
    return c_.state.run.row_in_flight(row);
}

// Unlike selected_row it stays silent for a key outside the list, as a stray click needs no
// message.
void QueueCommands::on_queue_row_double_click(int key) {
    // The heading and the empty space below the rows have no key.
    if (key < 0 || std::size_t(key) >= c_.state.queue.rows().size())
        return;
    open_message_window(c_.state.queue.rows()[std::size_t(key)]);
}

void QueueCommands::on_edit_queue_row() {
    if (RowPtr row = selected_row())
        open_message_window(row);
}

void QueueCommands::open_message_window(const RowPtr& row) {
    if (in_flight(row.get())) {
        c_.view.show_info(
            QString::fromUtf8(texts::SEND_IN_PROGRESS),
            QStringLiteral("This message is currently being sent -- wait a few seconds for it to "
                           "finish before editing it."));
        return;
    }
    MessageWindowRequest request;
    request.title = QStringLiteral("Message -- %1").arg(row->email);
    request.row = *row;
    // The callback holds the row itself, not its position, so save_message can still tell whether
    // that very row is in the queue after others were added or removed.
    request.on_save = [this, alive = c_.alive(), row](ToolWindow& window, const MessageEdit& edit) {
        if (alive)
            save_message(row, window, edit);
    };
    c_.view.open_message_window(std::move(request));
}

// Checks the text, a running send, the state of the file and the row's place in the queue, in that
// order, and writes into the row after the last of them. The status is left alone: an edited draft
// stays a draft, and an error row has to be approved again.
void QueueCommands::save_message(const RowPtr& row, ToolWindow& window, const MessageEdit& edit) {
    const QString subject = edit.subject.trimmed();
    const QString body = edit.body.trimmed();
    if (subject.isEmpty() || body.isEmpty()) {
        window.show_error(QString::fromUtf8(texts::MISSING_INFO), QStringLiteral("Subject and body can't be empty."));
        return;
    }
    // A send can begin after the window opened. Changing the row now would make the queue show a
    // text other than the one being sent.
    if (in_flight(row.get())) {
        window.show_info(
            QString::fromUtf8(texts::SEND_IN_PROGRESS),
            QStringLiteral("This message started sending while this dialog was open -- your changes "
                           "were NOT applied. Wait for the send to finish, then edit it again."));
        window.close();
        return;
    }
    if (refuses_changes(&window))
        return;
    if (position_of(row.get()) < 0) {
        // Removed, or the queue was reloaded or switched meanwhile: the text stays up so it can be copied.
        window.show_error(
            QStringLiteral("Not saved"),
            QStringLiteral("This message is no longer in the active queue, so the change was not "
                           "saved."));
        return;
    }
    // The row is the same object that the list holds, so changing it here is enough for save_queue
    // to write it.
    row->subject = subject;
    row->body = body;
    row->preferred_account = edit.preferred_account.trimmed();
    try {
        save_queue();
    } catch (...) {
        // The change stays in memory and reaches the file with the next save; the window stays open.
        c_.shown.refresh_table();
        c_.errors.report(std::current_exception());
        return;
    }
    c_.shown.refresh_table();
    c_.log.log(QStringLiteral("Edited queued message for %1.").arg(row->email));
    window.close();
}

void QueueCommands::on_remove_queue_row() {
    const RowPtr row = selected_row();
    if (!row)
        return;
    if (in_flight(row.get())) {
        c_.view.show_info(
            QString::fromUtf8(texts::SEND_IN_PROGRESS),
            QStringLiteral("This message is currently being sent -- wait a few seconds for it to "
                           "finish before removing it."));
        return;
    }
    // Nothing is removed yet: the answer arrives later, and remove_row checks the row anew.
    c_.view.ask_yes_no(
        QStringLiteral("Remove row"),
        QStringLiteral("Remove this queued message to %1?\n\nThis only removes it from the queue "
                       "-- it does NOT add them to the suppression list, so they could still be "
                       "sent to again if re-added later.")
            .arg(row->email),
        [this, alive = c_.alive(), row](bool yes) {
            if (alive && yes)
                remove_row(row);
        });
}

// Takes the row out of memory first and writes the file afterwards. Unlike a failed add, a failed
// write is not undone: the row stays out of the list, and the file follows with the next
// successful save.
void QueueCommands::remove_row(const RowPtr& row) {
    if (in_flight(row.get())) {
        c_.view.show_info(
            QString::fromUtf8(texts::SEND_IN_PROGRESS),
            QStringLiteral("This message started sending while this dialog was open -- wait for it "
                           "to finish before removing it."));
        return;
    }
    // By identity: rows may have been added or removed while the question was open.
    const int at = position_of(row.get());
    // A row that is already gone needs no message, since that is what the person asked for. The
    // position is tested first, so the box about the unreadable file appears just when there is
    // something to remove.
    if (at < 0 || refuses_changes())
        return;
    std::vector<RowPtr>& rows = c_.state.queue.change_rows();
    rows.erase(rows.begin() + at);
    // The table is keyed by position, so it follows the list even when the file cannot be written.
    c_.shown.refresh_table();
    try {
        save_queue();
    } catch (...) {
        c_.errors.report(std::current_exception());
        return;
    }
    // The row object still exists after the erase, because the caller's pointer holds it.
    c_.log.log(QStringLiteral("Removed queued row for %1 from the queue.").arg(row->email));
}

} // namespace zorodi
