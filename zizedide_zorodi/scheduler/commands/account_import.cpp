/*
 * Adds sending accounts from a CSV file, each one only after a test email from the account to
 * itself has passed. start turns the file into rows and opens the progress window; advance then
 * drives the import, once at the start and again after each test answer. Tests run in parallel,
 * but rows are decided strictly in file order, so an early answer waits in its row. run_ marks the
 * one import under way: the window and test callbacks hold weak references and do nothing once
 * their run is no longer run_. finish, cancel and stop_with_error all end the run through end_run.
 */
#include "zizedide_zorodi/scheduler/commands/account_import.h"

#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/scheduler/commands/chooser_folder.h"
#include "zizedide_zorodi/scheduler/engine/activity_log.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/scheduler/sending/test_email.h"
#include "zizedide_zorodi/scheduler/sending/test_sender.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/scheduler/view/shared_texts.h"
#include "zizedide_zorodi/store/csv_reader.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace zorodi {

namespace {

// The import's own port default: most providers' implicit-TLS port.
constexpr int IMPORT_DEFAULT_PORT = 465;
// Limits the summary box only; the log receives each failure.
constexpr std::size_t MAX_LISTED_FAILURES = 10;

// Overwrites before clearing, since clear alone would release the characters unchanged. Writing to
// a shared QString detaches it first, so other copies keep their text.
void wipe(QString& secret) {
    secret.fill(QChar(u'\0'));
    secret.clear();
}

// Empty text, "12.5" and numbers too large for an int all give no value; the caller decides
// whether that means a default or a refusal.
std::optional<int> whole_number(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> decimal_number(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The optional sending-rule columns of one row; empty cells mean no rule.
struct SendingRules {
    SendWindowFields window;
    int jitter_minutes = 0;
    // Not set by read_sending_rules; start fills and checks it afterwards.
    QString dkim_selector;
    QString problem; // why the row is refused; empty when its rules can be used
};

// Stops at the first problem, so a refused row carries one reason. The caller passes trimmed
// cells.
SendingRules read_sending_rules(const QString& days, const QString& start, const QString& end,
                                const QString& zone, const QString& jitter) {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    SendingRules rules;
    // A run of separators counts as one and empty parts are dropped: "Mon, Tue;Wed" gives three
    // entries, and an empty cell gives none.
    rules.window.days = days.split(separators, Qt::SkipEmptyParts);
    rules.window.start = start;
    rules.window.end = end;
    rules.window.time_zone = zone;
    // The parsed window is used only as a check; the fields themselves are kept and written to the
    // account when the row is decided.
    const SendWindowRead read = read_send_window(rules.window);
    if (!read.window) {
        rules.problem = read.problem;
        return rules;
    }
    if (!jitter.isEmpty()) {
        const std::optional<int> minutes = whole_number(jitter);
        // A bad jitter refuses the row, unlike an unreadable port, cap or interval, which start
        // replaces with a default.
        if (!minutes || *minutes < 0 || *minutes > MAX_INTERVAL_JITTER_MINUTES) {
            rules.problem =
                QStringLiteral("interval_jitter_minutes \"%1\" is not a whole number from 0 to %2")
                    .arg(jitter, QString::number(MAX_INTERVAL_JITTER_MINUTES));
            return rules;
        }
        rules.jitter_minutes = *minutes;
    }
    return rules;
}

} // namespace

// Everything one import knows. run_ holds it while it is under way, and callers of the ending
// methods hold a reference of their own, so the data can still be read for the summary after run_
// is reset.
struct AccountImport::Run {
    struct Row {
        int number = 0;                // from 1, in file order
        QString email, host, password; // trimmed
        QString lower;                 // the address as compared with the existing ones
        int port = IMPORT_DEFAULT_PORT;
        int daily_cap = DEFAULT_DAILY_CAP;
        double interval_hours = DEFAULT_INTERVAL_HOURS;
        std::optional<int> stagger_minutes; // none: the suggested stagger when the row is decided
        SendingRules rules;
        QString imap_host; // empty: the mailbox is not read
        int imap_port = 0;
        // Email, host or password is missing; such a row fails without a test.
        bool incomplete = false;
        bool refused() const { return !rules.problem.isEmpty(); }
        // Started without an outcome means the test is out; an outcome on a row at or after
        // `decided` is waiting for the rows before it.
        bool started = false;
        std::optional<TestSendOutcome> outcome;
    };

    QString file_name;
    // Must keep its size and order once tests have started: their callbacks find the row by index.
    std::vector<Row> rows;
    std::size_t decided = 0; // rows before this one are decided, in file order
    // Tests sent and not yet answered; start_tests keeps it at or below MAX_PARALLEL_TESTS.
    int running_tests = 0;
    QSet<QString> existing; // lower-case addresses of the listed accounts, the added ones included
    // Enabled accounts, the added ones included; the suggested stagger is computed from it.
    int enabled = 0;
    QStringList added, skipped;
    QStringList added_without_password; // the vault refused the password: added, but not verified
    std::vector<std::pair<QString, QString>> failed; // address (or "row {i}") and reason
    std::shared_ptr<ProgressWindow> progress;
    bool cancelled = false;

    // Covers a run that goes away without end_run, as when the import object is destroyed while
    // tests are out.
    ~Run() {
        for (Row& row : rows)
            wipe(row.password);
    }
};

AccountImport::AccountImport(ControllerContext& context) : c_(context) {}

AccountImport::~AccountImport() {
    // A run still under way does not pass through end_run here, so its window is closed directly.
    if (run_ && run_->progress)
        run_->progress->close();
}

void AccountImport::on_import_accounts() {
    if (run_)
        return; // its progress window stands over the main window until it ends
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::OpenExisting;
    request.title = QStringLiteral("Import sending accounts from CSV");
    request.filter = QString::fromUtf8(texts::CSV_FILES_FILTER);
    request.start_folder = chooser_start_folder(c_.paths, c_.state.last_chooser_folder);
    const AliveGuard alive = c_.alive();
    c_.view.choose_file(request, [this, alive](std::optional<QString> path) {
        // run_ is tested again because another import may have begun between opening the chooser
        // and its answer.
        if (!alive || !path || path->isEmpty() || run_)
            return;
        // Remembered before the file is read, so the next chooser opens there even if this file
        // turns out to be unreadable.
        c_.state.last_chooser_folder = chooser_folder_of(*path);
        guarded([&] { start(*path); });
    });
}

// Reads the whole file before anything is shown or tested, builds the rows, wipes the raw fields,
// and only then registers the run and sets it going.
void AccountImport::start(const QString& path) {
    std::vector<std::vector<QString>> records;
    try {
        read_csv_file(path,
                      [&records](std::vector<QString>& fields) { records.push_back(std::move(fields)); });
    } catch (const std::exception& error) {
        // Records read before the error may already hold passwords.
        for (auto& record : records)
            for (QString& field : record)
                wipe(field);
        c_.view.show_error(QString::fromUtf8(texts::COULDNT_READ_FILE),
                           QStringLiteral("Couldn't read that CSV:\n") + QString::fromUtf8(error.what()));
        return;
    }
    // The header is a record too, so a single record means there are no data rows.
    if (records.size() < 2) {
        c_.view.show_info(QStringLiteral("Nothing to import"), QStringLiteral("That CSV has no rows."));
        return;
    }

    auto run = std::make_shared<Run>();
    run->file_name = QFileInfo(path).fileName();
    const std::vector<QString>& header = records.front();
    // Header names must match exactly, case included, and the first match wins. A missing column
    // gives -1, which makes its cell empty in each row.
    auto column = [&header](const char* name) -> qsizetype {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == QLatin1String(name))
                return qsizetype(i);
        return -1;
    };
    const qsizetype email_col = column("email"), host_col = column("host"), password_col = column("password"),
                    port_col = column("port"), cap_col = column("daily_cap"),
                    interval_col = column("interval_hours"), stagger_col = column("stagger_minutes"),
                    days_col = column("send_days"), start_col = column("send_window_start"),
                    end_col = column("send_window_end"), zone_col = column("time_zone"),
                    jitter_col = column("interval_jitter_minutes"), imap_host_col = column("imap_host"),
                    imap_port_col = column("imap_port"),
                    selector_col = column("dkim_selector");
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<QString>& record = records[r];
        auto cell = [&record](qsizetype col) {
            // A record shorter than the header reads as empty in the cells it lacks.
            return col >= 0 && std::size_t(col) < record.size() ? record[std::size_t(col)].trimmed()
                                                                : QString();
        };
        Run::Row row;
        // Record 0 is the header, so the first data row gets number 1.
        row.number = int(r);
        row.email = cell(email_col);
        row.host = cell(host_col);
        row.password = cell(password_col);
        row.lower = row.email.toLower();
        row.incomplete = row.email.isEmpty() || row.host.isEmpty() || row.password.isEmpty();
        // Unreadable or empty numbers fall back to the default and do not refuse the row: "abc" as
        // port becomes 465.
        row.port = whole_number(cell(port_col)).value_or(IMPORT_DEFAULT_PORT);
        row.daily_cap = whole_number(cell(cap_col)).value_or(DEFAULT_DAILY_CAP);
        row.interval_hours = decimal_number(cell(interval_col)).value_or(DEFAULT_INTERVAL_HOURS);
        row.stagger_minutes = whole_number(cell(stagger_col));
        row.rules = read_sending_rules(cell(days_col), cell(start_col), cell(end_col), cell(zone_col),
                                       cell(jitter_col));
        row.imap_host = cell(imap_host_col);
        if (!row.imap_host.isEmpty()) {
            const QString port = cell(imap_port_col);
            // An empty port cell takes the default, but a filled one must be valid: "0", "70000"
            // or "abc" refuses the row. Without an imap_host the port cell is not looked at.
            const std::optional<int> imap_port = port.isEmpty() ? std::optional(DEFAULT_IMAP_PORT) : whole_number(port);
            if (imap_port && *imap_port >= 1 && *imap_port <= 65535)
                row.imap_port = *imap_port;
            else if (row.rules.problem.isEmpty())
                row.rules.problem = QStringLiteral("imap_port \"%1\" is not a whole number from 1 to 65535").arg(port);
        }
        row.rules.dkim_selector = cell(selector_col);
        // Checked only if nothing else is wrong, so the first problem found stays the reported
        // one.
        if (row.rules.problem.isEmpty() && !row.rules.dkim_selector.isEmpty() &&
            !is_valid_dkim_selector(row.rules.dkim_selector))
            row.rules.problem = QStringLiteral("dkim_selector \"%1\" is not a DKIM selector (names of letters, "
                                               "digits, '-' and '_' joined by dots)")
                                    .arg(row.rules.dkim_selector);
        run->rows.push_back(std::move(row));
    }
    // The rows keep their passwords: a field that still shares its text with a row is detached
    // before it is overwritten.
    for (auto& record : records)
        for (QString& field : record)
            wipe(field);

    for (const AccountPtr& acct : c_.state.settings.accounts()) {
        run->existing.insert(acct->email().trimmed().toLower());
        run->enabled += acct->enabled() ? 1 : 0;
    }

    // Set before the window opens and the first test starts, because both callbacks compare their
    // run with run_ and would otherwise ignore the answer.
    run_ = run;
    const AliveGuard alive = c_.alive();
    // The run owns the window and the window gets this closure; a strong reference in it would let
    // the run keep itself alive.
    std::weak_ptr<Run> weak = run;
    run->progress =
        c_.view.open_progress_window(QStringLiteral("Importing sending accounts"), [this, alive, weak] {
            const std::shared_ptr<Run> cancelled = weak.lock();
            if (alive && cancelled && cancelled == run_)
                guarded([&] { cancel(cancelled); });
        });
    // May finish at once, when no row needs a test.
    advance(run);
}

// The single step of the import. If decide_ready_rows returns false the run has already been
// ended, so nothing more may be started or shown for it.
void AccountImport::advance(const std::shared_ptr<Run>& run) {
    if (!decide_ready_rows(*run))
        return;
    if (run->decided == run->rows.size()) {
        finish(*run);
        return;
    }
    start_tests(run);
    show_progress(*run);
}

// Decides rows from the first undecided one until it meets a row whose answer is missing. If the
// test of row 3 comes back before that of row 2, row 3 waits, and both are settled when row 2
// answers. That keeps duplicates and staggers independent of the order of the answers. False means
// that an error has ended the run; true says nothing about whether rows are left.
bool AccountImport::decide_ready_rows(Run& run) {
    while (run.decided < run.rows.size()) {
        Run::Row& row = run.rows[run.decided];
        if (row.incomplete) {
            run.failed.emplace_back(row.email.isEmpty() ? QStringLiteral("row %1").arg(row.number)
                                                        : row.email,
                                    QStringLiteral("missing email/host/password"));
        } else if (row.refused()) {
            run.failed.emplace_back(row.email, row.rules.problem);
        } else if (run.existing.contains(row.lower)) {
            // Holds for an address repeated in the file as well: once its first row has been
            // added, the later one lands here. A failed row does not enter `existing`, so the
            // later one still gets its own test.
            run.skipped << row.email;
        } else if (!row.outcome) {
            return true; // its test is still out, or not started yet
        } else if (row.outcome->error) {
            // Neither the wipe nor the increment below is reached; end_run wipes this row's
            // password together with the rest.
            stop_with_error(run, row.outcome->error);
            return false;
        } else if (!row.outcome->ok) {
            run.failed.emplace_back(row.email, row.outcome->reason);
        } else {
            // A vault refusal does not hold the account back, but it cannot send until its password is
            // entered again, so it is not verified and is counted apart.
            const bool stored = c_.vault.available() && c_.vault.set(row.email, row.password);
            auto acct = std::make_shared<SendingAccount>();
            acct->set_email(row.email);
            acct->set_host(row.host);
            acct->set_port(row.port);
            acct->set_daily_cap(row.daily_cap);
            acct->set_interval_hours(row.interval_hours);
            // With two accounts enabled, a row without a stagger gets two steps and the next such
            // row three, because `enabled` grows with each added account.
            acct->set_stagger_minutes(
                row.stagger_minutes.value_or(run.enabled * DEFAULT_STAGGER_STEP_MINUTES));
            acct->set_enabled(true);
            acct->set_sent_today(0);
            acct->set_last_reset_date(QString());
            acct->set_last_send_time(QString());
            acct->set_day_reset_time(QString());
            acct->set_verified(stored);
            acct->normalize();
            write_send_window(acct->record(), row.rules.window);
            write_interval_jitter(*acct, row.rules.jitter_minutes);
            acct->set_imap(row.imap_host, row.imap_port);
            write_dkim_selector(*acct, row.rules.dkim_selector);
            c_.state.settings.append_account(std::move(acct));
            run.existing.insert(row.lower);
            ++run.enabled;
            (stored ? run.added : run.added_without_password) << row.email;
        }
        // From here on the row needs no password: the vault has been offered it, or the row was
        // not added.
        wipe(row.password);
        ++run.decided;
    }
    return true;
}

// Fills the free test slots in file order, starting at the first undecided row. Rows that
// decide_ready_rows can settle without a test are passed over.
void AccountImport::start_tests(const std::shared_ptr<Run>& run) {
    if (run->cancelled)
        return;
    // Whether an undecided earlier row with the same address leaves this row's fate open: it waits until
    // that row's test has failed, and is skipped as a duplicate once it has passed.
    QHash<QString, bool> earlier_open;
    const AliveGuard alive = c_.alive();
    for (std::size_t i = run->decided; i < run->rows.size() && run->running_tests < MAX_PARALLEL_TESTS; ++i) {
        Run::Row& row = run->rows[i];
        if (row.incomplete || row.refused() || run->existing.contains(row.lower))
            continue;
        // Only a plain failure closes the matter. A row that is untested, has passed or ended in
        // an error still holds back later rows with its address.
        const bool open = !row.outcome || row.outcome->error || row.outcome->ok;
        const bool waits = earlier_open.value(row.lower, false);
        // Recorded before the `started` test below, so that a row whose test is already out also
        // holds back its duplicates. With three rows of one address, row 2 waits for row 1; if row
        // 1 fails, row 2 is tested and row 3 waits for it.
        earlier_open[row.lower] = waits || open;
        if (row.started || waits)
            continue;
        // Marked and counted before the test is sent, so that a later pass neither starts the row
        // twice nor exceeds the limit.
        row.started = true;
        ++run->running_tests;
        smtp_zorodi::SendRequest send;
        send.host = row.host;
        send.port = QString::number(row.port);
        send.username = row.email;
        // Copied and not moved, because the row's own password goes to the vault if the test
        // passes.
        send.password = row.password;
        send.from_addr = row.email;
        send.to_addr = row.email;
        send.subject = QString::fromUtf8(TEST_EMAIL_SUBJECT);
        send.body = QString::fromUtf8(TEST_EMAIL_BODY);
        std::weak_ptr<Run> weak = run;
        // The closure keeps the row's index and a weak reference, so a test still out does not
        // keep an ended run and its passwords alive.
        c_.tester.send_test(std::move(send), [this, alive, weak, i](TestSendOutcome outcome) {
            const std::shared_ptr<Run> current = weak.lock();
            // An answer after Cancel, or after the import ended, is dropped.
            if (!alive || !current || current != run_)
                return;
            // Lowered before advance, which can then give the freed slot to the next row.
            --current->running_tests;
            current->rows[i].outcome = std::move(outcome);
            guarded([&] { advance(current); });
        });
    }
}

// Names the earliest row whose test is out, while the bar counts decided rows: with two of ten
// decided and row 3 under test it reads "3 of 10" and stands at 2.
void AccountImport::show_progress(const Run& run) {
    if (!run.progress)
        return;
    for (std::size_t i = run.decided; i < run.rows.size(); ++i) {
        const Run::Row& row = run.rows[i];
        if (row.started && !row.outcome) {
            run.progress->set_progress(
                QStringLiteral("Testing %1 (%2 of %3)...")
                    .arg(row.email, QString::number(row.number), QString::number(run.rows.size())),
                int(run.decided), int(run.rows.size()));
            return;
        }
    }
}

// A false result means a stored error has already ended the run, so there is no summary to show.
void AccountImport::cancel(const std::shared_ptr<Run>& run) {
    run->cancelled = true;
    // What had already come back is decided as a one-by-one run would have; the rest is left untested.
    if (decide_ready_rows(*run))
        finish(*run);
}

void AccountImport::finish(Run& run) {
    // Ended before the log lines and the box, so the progress window is gone and a new import is
    // possible while the summary is open. The counts and lists in the run remain readable.
    end_run(run);
    // One save for the whole import, and none when no account was added.
    if (!run.added.isEmpty() || !run.added_without_password.isEmpty()) {
        save_settings_to(c_.state.settings, c_.paths.settings_file);
        c_.shown.refresh_accounts_table();
    }
    // Rows not decided at the time of Cancel: ten rows with six decided leave four. After a full
    // run it is 0 and the line is left out.
    const int not_tested = int(run.rows.size() - run.decided);
    c_.log.log(QStringLiteral("Import from %1: %2 added, %3 already existed, %4 failed test.")
                    .arg(run.file_name, QString::number(run.added.size()),
                         QString::number(run.skipped.size()), QString::number(run.failed.size())));
    const QString not_tested_line =
        QStringLiteral("Not tested (import cancelled): %1").arg(QString::number(not_tested));
    if (not_tested > 0)
        c_.log.log(not_tested_line);
    const QString no_password_line =
        QStringLiteral("Added, but the password could not be stored: %1 (%2) -- edit each of these accounts "
                       "and enter its password again.")
            .arg(QString::number(run.added_without_password.size()),
                 run.added_without_password.join(QStringLiteral(", ")));
    if (!run.added_without_password.isEmpty())
        c_.log.log(no_password_line);

    QStringList summary{QStringLiteral("Added: %1").arg(run.added.size()),
                        QStringLiteral("Already had: %1").arg(run.skipped.size()),
                        QStringLiteral("Failed test: %1").arg(run.failed.size())};
    if (not_tested > 0)
        summary << not_tested_line;
    if (!run.added_without_password.isEmpty())
        summary << no_password_line;
    if (!run.failed.empty()) {
        summary << QString() << QStringLiteral("Failed:");
        // Twelve failures give ten lines here and "...and 2 more"; the loop after it logs all
        // twelve.
        for (std::size_t i = 0; i < run.failed.size() && i < MAX_LISTED_FAILURES; ++i)
            summary << QStringLiteral("- %1: %2").arg(run.failed[i].first, run.failed[i].second);
        if (run.failed.size() > MAX_LISTED_FAILURES)
            summary
                << QStringLiteral("...and %1 more (see log).").arg(run.failed.size() - MAX_LISTED_FAILURES);
        for (const auto& [address, reason] : run.failed)
            c_.log.log(QStringLiteral("  Import FAILED for %1: %2").arg(address, reason));
    }
    summary << QString()
            << QStringLiteral(
                   "Tip: once everything's imported and verified, delete the CSV file you imported "
                   "from -- it has plaintext passwords in it.");
    c_.view.show_info(QStringLiteral("Import finished"), summary.join(u'\n'));
}

void AccountImport::stop_with_error(Run& run, const std::exception_ptr& error) {
    // As if the import had stopped at this row: the accounts added so far stay in memory, unsaved.
    end_run(run);
    // The error lies in a row's outcome, which end_run leaves in place, so the reference is still
    // good here.
    report_unexpected_error(error);
}

// Every caller holds its own reference to the run, which outlives run_ here.
void AccountImport::end_run(Run& run) {
    if (run.progress)
        run.progress->close();
    // Reaches the rows that were not decided; for the others the password is already empty.
    for (Run::Row& row : run.rows)
        wipe(row.password);
    // From here on late test answers and presses of Cancel find that their run is not the current
    // one and are dropped.
    run_.reset();
}

} // namespace zorodi
