/*
 * Turns the journal's send attempts and mailbox events into the numbers a dashboard draws. A
 * request first makes sure the table of daily totals exists, building it from the attempts when it
 * is missing, and then runs all its queries inside one deferred transaction, so the figures agree
 * with each other. One row reader feeds every query's rows to a small callback, which sorts the
 * stored state or kind texts into a few counters. Once a read fails the later ones are skipped and
 * the caller gets nullopt, not partly filled figures. The figures for a single mailbox day take a
 * shorter path that needs no totals.
 */
#include "send_journal/journal_dashboard.h"

#include "send_journal/journal_logging.h"
#include "send_journal/journal_session.h"
#include "send_journal/journal_state.h"
#include "send_journal/sqlite_statement.h"

#include <QStringList>

#include <map>

namespace send_journal {

namespace {

// Counting a year of attempts row by row takes far longer than a refresh may, so the journal keeps a
// running count per day, list, account and state. Triggers keep it, inside the very transaction that
// writes an attempt, so it can never drift from the attempts whatever program version writes them.
constexpr const char* TOTALS_TABLE = "send_attempt_daily_totals";
// The primary key doubles as the conflict target of the triggers' upserts. Because day leads it
// and the table has no rowid, the rows of a span of days lie next to each other.
constexpr const char* CREATE_TOTALS =
    "CREATE TABLE send_attempt_daily_totals (day TEXT NOT NULL, queue_path TEXT NOT NULL, "
    "account_email TEXT NOT NULL, state TEXT NOT NULL, attempts INTEGER NOT NULL, "
    "PRIMARY KEY (day, queue_path, account_email, state)) WITHOUT ROWID";
// SQLite's substr counts from 1, so this takes the ten characters of the date and drops the time.
// Three accepted attempts of one account for one list on the same day become a single row with
// attempts = 3.
constexpr const char* FILL_TOTALS =
    "INSERT INTO send_attempt_daily_totals (day, queue_path, account_email, state, attempts) "
    "SELECT substr(dispatched_at, 1, 10), queue_path, account_email, state, COUNT(*) FROM send_attempts "
    "GROUP BY 1, 2, 3, 4";
// The first attempt of a day, list, account and state makes a row with 1; a later one runs into
// the key and adds 1 to it. The day expression must stay the same as in the fill and the other
// triggers, or counts would land on different rows.
constexpr const char* CREATE_INSERT_TRIGGER =
    "CREATE TRIGGER send_attempt_totals_insert AFTER INSERT ON send_attempts BEGIN "
    "INSERT INTO send_attempt_daily_totals (day, queue_path, account_email, state, attempts) "
    "VALUES (substr(NEW.dispatched_at, 1, 10), NEW.queue_path, NEW.account_email, NEW.state, 1) "
    "ON CONFLICT (day, queue_path, account_email, state) DO UPDATE SET attempts = attempts + 1; END";
// Fires for the four columns that make up the key, so recording only a result text costs nothing
// here. An attempt going from pending to accepted takes 1 off the pending row and adds 1 to the
// accepted row. An update that sets the same values again takes 1 off and puts it back.
constexpr const char* CREATE_UPDATE_TRIGGER =
    "CREATE TRIGGER send_attempt_totals_update AFTER UPDATE OF state, dispatched_at, queue_path, account_email "
    "ON send_attempts BEGIN "
    "UPDATE send_attempt_daily_totals SET attempts = attempts - 1 WHERE day = substr(OLD.dispatched_at, 1, 10) "
    "AND queue_path = OLD.queue_path AND account_email = OLD.account_email AND state = OLD.state; "
    "INSERT INTO send_attempt_daily_totals (day, queue_path, account_email, state, attempts) "
    "VALUES (substr(NEW.dispatched_at, 1, 10), NEW.queue_path, NEW.account_email, NEW.state, 1) "
    "ON CONFLICT (day, queue_path, account_email, state) DO UPDATE SET attempts = attempts + 1; END";
// The row stays even when its count falls to 0, which adds nothing to the sums.
constexpr const char* CREATE_DELETE_TRIGGER =
    "CREATE TRIGGER send_attempt_totals_delete AFTER DELETE ON send_attempts BEGIN "
    "UPDATE send_attempt_daily_totals SET attempts = attempts - 1 WHERE day = substr(OLD.dispatched_at, 1, 10) "
    "AND queue_path = OLD.queue_path AND account_email = OLD.account_email AND state = OLD.state; END";

// Must match the first ten characters of dispatched_at and found_at, since days are compared with
// them as text.
constexpr const char* DATE_FORMAT = "yyyy-MM-dd";

QString day_text(const QDate& day) {
    return day.toString(QLatin1StringView(DATE_FORMAT));
}

// Nullopt means the question could not be answered, which callers must keep apart from false:
// ensure_totals would otherwise try to create a table after a mere read error. COUNT(*) yields a
// row even when nothing matches, so any other step result is a failure.
std::optional<bool> table_exists(SqliteDb& db, const char* name) {
    SqliteStatement query(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!query.is_prepared() || !query.bind_text(1, QString::fromLatin1(name)) ||
        query.step() != SqliteStatement::Step::Row)
        return std::nullopt;
    return query.column_text(0).value_or(QString()) != QStringLiteral("0");
}

// One write transaction, so the count taken of the attempts and the triggers that go on from it see the
// same attempts: a send recorded meanwhile waits for it and is then counted once, by its trigger.
bool ensure_totals(const QString& db_path) {
    {
        // The usual case ends here, with the table found and no write lock asked for. The
        // enclosing block closes this connection before the writer opens its own, so the reader's
        // transaction cannot stand in the writer's way.
        JournalSession reader(db_path, SqliteTransaction::Kind::Deferred);
        if (!reader.is_ready())
            return false;
        const std::optional<bool> exists = table_exists(reader.db(), TOTALS_TABLE);
        if (!exists)
            return false;
        if (*exists)
            return true;
    }
    JournalSession writer(db_path, SqliteTransaction::Kind::Immediate);
    if (!writer.is_ready())
        return false;
    // Asked again because the first answer may be out of date: between the two sessions another
    // process can have created the table, and CREATE TABLE would then fail.
    const std::optional<bool> exists = table_exists(writer.db(), TOTALS_TABLE);
    if (!exists)
        return false;
    if (*exists)
        return true; // another program made it while we waited
    SqliteDb& db = writer.db();
    // The table comes first because the fill and the triggers write to it. A single commit covers
    // all five statements, so a file has either all of them or none; that is why finding the table
    // alone is enough to know the triggers are there too.
    if (db.exec(CREATE_TOTALS) && db.exec(FILL_TOTALS) && db.exec(CREATE_INSERT_TRIGGER) &&
        db.exec(CREATE_UPDATE_TRIGGER) && db.exec(CREATE_DELETE_TRIGGER) && writer.commit())
        return true;
    qCWarning(lcJournal) << "daily totals not added to" << db_path << ':' << writer.error();
    return false;
}

void add_state(OutcomeCounts& counts, const QString& state, long long attempts) {
    // A text that matches no known state is counted as unknown instead of being dropped, so the
    // four counters still add up to the number of attempts.
    switch (journal_state_from_text(state).value_or(JournalState::Unknown)) {
    case JournalState::Accepted:
        counts.accepted += attempts;
        break;
    case JournalState::RecipientPermanent:
    case JournalState::RecipientTemporary:
        counts.refused += attempts;
        break;
    case JournalState::AccountError:
        counts.errors += attempts;
        break;
    case JournalState::Pending:
    case JournalState::Unknown:
        counts.unknown += attempts;
        break;
    }
}

// Runs a query whose last two columns are the state and its attempts; the columns before them (up to two)
// are handed over as texts. False on a read error.
template <class Each>
bool each_row(SqliteDb& db, const char* sql, const QStringList& parameters, Each each) {
    SqliteStatement query(db, sql);
    if (!query.is_prepared())
        return false;
    // List positions start at 0 and SQL parameters at ?1, so parameters[0] is bound to ?1. The
    // order of the list has to follow the numbering in the query.
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        if (!query.bind_text(int(i) + 1, parameters[i]))
            return false;
    }
    const int columns = query.column_count();
    for (;;) {
        switch (query.step()) {
        case SqliteStatement::Step::Done:
            return true;
        case SqliteStatement::Step::Error:
            return false;
        case SqliteStatement::Step::Row:
            break;
        }
        QStringList keys;
        // Stops before the last two columns: a query of three columns hands over one key, a query
        // of two hands over an empty list.
        for (int c = 0; c + 2 < columns; ++c)
            keys.append(query.column_text(c).value_or(QString()));
        // Both values arrive as text; a NULL count reads as 0.
        each(keys, query.column_text(columns - 2).value_or(QString()),
             query.column_text(columns - 1).value_or(QString()).toLongLong());
    }
}

// Automatic replies and unsubscribe mails count as neither.
void add_mailbox_kind(MailboxDayFigures& figures, const QString& kind, long long events) {
    // Hard and soft bounces are added together here, unlike in bounce_figures, which counts hard
    // ones alone.
    if (kind == u"reply")
        figures.replies += events;
    else if (kind == u"hard_bounce" || kind == u"soft_bounce")
        figures.bounces += events;
}

QString domain_of(const QString& address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return (at < 0 ? address : address.mid(at + 1)).trimmed().toLower();
}

} // namespace

std::optional<DashboardFigures> dashboard_figures(const QString& db_path, const DashboardRange& range) {
    // Rejecting fewer than 1 day means the range holds at least today. ensure_totals has to run
    // before the session below, because it opens connections of its own and the queries need its
    // table.
    if (!range.today.isValid() || range.days < 1 || !ensure_totals(db_path))
        return std::nullopt;

    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (!session.is_ready()) {
        qCWarning(lcJournal) << "journal" << db_path << "not readable:" << session.error();
        return std::nullopt;
    }
    SqliteDb& db = session.db();
    DashboardFigures figures;
    // Both ends of the range count, hence the 1: with 30 days ending on the 30th, the first day is
    // the 1st. The week start follows the same rule, 6 days back plus today making 7.
    const QDate first = range.today.addDays(1 - range.days);
    const QString today = day_text(range.today);
    const QString week_start = day_text(range.today.addDays(-6));

    // Laying out every day beforehand gives days without attempts their zero entry, and lets a row
    // find its place by its distance from the first day.
    for (QDate day = first; day <= range.today; day = day.addDays(1))
        figures.days.push_back(DayFigures{day, {}});
    // The day keys are ISO dates, so text order is date order and the range is one index span.
    bool read = each_row(db,
                         "SELECT day, state, SUM(attempts) FROM send_attempt_daily_totals "
                         "WHERE day >= ?1 AND day <= ?2 GROUP BY day, state",
                         {day_text(first), today}, [&](const QStringList& keys, const QString& state, long long n) {
                             // With the range starting on the 1st, a row of the 3rd gets index 2.
                             // The check keeps a day text that is no date, or lies outside the
                             // range, from indexing past the vector.
                             const QDate day = QDate::fromString(keys.value(0), QLatin1StringView(DATE_FORMAT));
                             const qint64 index = first.daysTo(day);
                             if (day.isValid() && index >= 0 && index < qint64(figures.days.size()))
                                 add_state(figures.days[std::size_t(index)].counts, state, n);
                         });

    // The map gathers an account's several state rows into one entry and hands the accounts back
    // sorted by address.
    std::map<QString, OutcomeCounts> accounts;
    read = read && each_row(db,
                            "SELECT account_email, state, SUM(attempts) FROM send_attempt_daily_totals "
                            "WHERE day = ?1 GROUP BY account_email, state",
                            {today}, [&](const QStringList& keys, const QString& state, long long n) {
                                add_state(accounts[keys.value(0)], state, n);
                            });
    for (const auto& [account, counts] : accounts)
        figures.accounts_today.push_back(AccountFigures{account, counts});

    // The query groups by account, and the callback folds accounts of one domain together. Two
    // accounts with 5 and 7 accepted attempts on the same domain give one entry with 12. The same
    // rows also feed the total of the last 7 days, so no further query is needed.
    std::map<QString, OutcomeCounts> domains;
    read = read && each_row(db,
                            "SELECT account_email, state, SUM(attempts) FROM send_attempt_daily_totals "
                            "WHERE day >= ?1 AND day <= ?2 GROUP BY account_email, state",
                            {week_start, today}, [&](const QStringList& keys, const QString& state, long long n) {
                                add_state(domains[domain_of(keys.value(0))], state, n);
                                add_state(figures.last_7_days, state, n);
                            });
    for (const auto& [domain, counts] : domains)
        figures.domains_week.push_back(DomainFigures{domain, counts});

    // No day limit here: this sums the list's whole history, whatever range was asked for.
    read = read && each_row(db,
                            "SELECT state, SUM(attempts) FROM send_attempt_daily_totals WHERE queue_path = ?1 "
                            "GROUP BY state",
                            {range.queue_path},
                            [&](const QStringList&, const QString& state, long long n) {
                                add_state(figures.this_list, state, n);
                            });
    read = read && each_row(db, "SELECT state, SUM(attempts) FROM send_attempt_daily_totals GROUP BY state", {},
                            [&](const QStringList&, const QString& state, long long n) {
                                add_state(figures.all_time, state, n);
                            });

    // Mailbox reading keeps its own table, made by the first scan; until one has found something there
    // is nothing to chart, and the tab says how to turn the reading on.
    const std::optional<bool> has_events = read ? table_exists(db, "mailbox_events") : std::optional<bool>(false);
    read = read && has_events.has_value();
    bool any_event = false;
    if (read && *has_events) {
        // The constant 'all' fills the place of the state column, which each_row expects before
        // the count. Events of any day matter here, so a journal with only old ones still gets a
        // row of zero days instead of nullopt.
        read = each_row(db, "SELECT 'all', COUNT(*) FROM mailbox_events", {},
                        [&](const QStringList&, const QString&, long long n) { any_event = n > 0; });
    }
    if (read && any_event) {
        std::vector<MailboxDayFigures> mailbox;
        // Same layout as the attempt days, so both series have equal length and the same index
        // means the same day.
        for (QDate day = first; day <= range.today; day = day.addDays(1))
            mailbox.push_back(MailboxDayFigures{day, 0, 0});
        // found_at is local time to the second: the day's range is every text from its date on to the next.
        read = each_row(db,
                        "SELECT substr(found_at, 1, 10), kind, COUNT(*) FROM mailbox_events "
                        "WHERE found_at >= ?1 AND found_at < ?2 GROUP BY 1, 2",
                        {day_text(first), day_text(range.today.addDays(1))},
                        [&](const QStringList& keys, const QString& kind, long long n) {
                            // The same index check as for the attempts. Kinds that are neither a
                            // reply nor a bounce also arrive here and leave the day's counters as
                            // they are.
                            const QDate day = QDate::fromString(keys.value(0), QLatin1StringView(DATE_FORMAT));
                            const qint64 index = first.daysTo(day);
                            if (!day.isValid() || index < 0 || index >= qint64(mailbox.size()))
                                return;
                            add_mailbox_kind(mailbox[std::size_t(index)], kind, n);
                        });
        figures.mailbox_days = std::move(mailbox);
    }
    // Reached with false after any failed query; whatever was collected up to then is thrown away.
    if (!read) {
        qCWarning(lcJournal) << "dashboard figures not read from" << db_path << ':' << db.error();
        return std::nullopt;
    }
    session.commit();
    return figures;
}

// Counts straight from the events, so it works without the table of totals. A day without events,
// or a file without the table, gives zeros; nullopt is kept for an invalid day and for failed
// reads.
std::optional<MailboxDayFigures> mailbox_day_figures(const QString& db_path, const QDate& day) {
    if (!day.isValid())
        return std::nullopt;
    JournalSession session(db_path, SqliteTransaction::Kind::Deferred);
    if (!session.is_ready()) {
        qCWarning(lcJournal) << "journal" << db_path << "not readable:" << session.error();
        return std::nullopt;
    }
    MailboxDayFigures figures{day, 0, 0};
    // A reader of a file that could not be brought up to date may find no such table: nothing was stored.
    const std::optional<bool> has_events = table_exists(session.db(), "mailbox_events");
    bool read = has_events.has_value();
    if (read && *has_events) {
        // The upper bound is the next day's bare date and is left out: 23:59:59 on the 3rd sorts
        // below the date of the 4th, while midnight of the 4th does not. Comparing found_at itself
        // lets the index on it serve the query.
        read = each_row(session.db(),
                        "SELECT kind, COUNT(*) FROM mailbox_events WHERE found_at >= ?1 AND found_at < ?2 "
                        "GROUP BY kind",
                        {day_text(day), day_text(day.addDays(1))},
                        [&](const QStringList&, const QString& kind, long long n) {
                            add_mailbox_kind(figures, kind, n);
                        });
    }
    if (!read) {
        qCWarning(lcJournal) << "mailbox figures not read from" << db_path << ':' << session.db().error();
        return std::nullopt;
    }
    session.commit();
    return figures;
}

} // namespace send_journal
