/*
 * Turns the controller's state into table cells, labels and summary texts and hands them to the
 * view. A queue refresh compares the live rows with the copies kept in shown_, tells the view
 * which span differs and adjusts status_counts_ for that span. An account refresh recomputes
 * entries of shown_accounts_ and sends the whole accounts table. Both paths end in
 * update_status_bar(), which reads those counts, so the queue copies have to be synced before the
 * summary is written. The state is held by const reference and is not changed here.
 */
#include "zizedide_zorodi/scheduler/controller/presenter.h"

#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/commands/mailbox_watch.h"
#include "zizedide_zorodi/scheduler/engine/eligibility.h"
#include "zizedide_zorodi/scheduler/sending/account_problem.h"
#include "zizedide_zorodi/scheduler/sending/account_values.h"
#include "zizedide_zorodi/scheduler/sending/campaign_lock.h"
#include "zizedide_zorodi/scheduler/sending/send_window.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"
#include "zizedide_zorodi/store/queue_status.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zorodi {

namespace {

constexpr int SUBJECT_CELL_CHARS = 60;
// Has to match the cases in QueueSource::cell(): raised to 7 without a new case, the table would
// gain an empty column.
constexpr int QUEUE_COLUMNS = 6;

// Compares where the characters are, not what they say, so the cost does not grow with the text.
// An equal text in a new buffer counts as changed, which costs one needless redraw and nothing
// worse.
bool same_text(const QString& held, const QString& now) {
    return held.constData() == now.constData() && held.size() == now.size() && held.isNull() == now.isNull();
}

// The first n characters counted as code points, so a cut never splits a surrogate pair.
QString first_characters(const QString& text, int n) {
    // size() counts UTF-16 units, of which there are at least as many as code points, so a text
    // this short needs no counting and is returned whole.
    if (text.size() <= n)
        return text;
    // With n = 60, a subject of 59 letters followed by an emoji and more text is cut at 59 + 2 =
    // 61 units, which keeps the emoji whole. A surrogate without its partner counts as one
    // character.
    qsizetype units = 0;
    for (int chars = 0; chars < n && units < text.size(); ++chars)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                  text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
    return text.left(units);
}

// A field that is there but holds no number is shown as its raw JSON, so the user sees what the
// settings contain. The missing case is settled before that, because at() expects the field to
// exist.
QString number_cell(const SendingAccount& acct, const char* field, const QString& when_missing, bool point) {
    const NumberField value = number_field(acct, field);
    if (value.is_number())
        return decimal_text(value.value, point);
    if (value.missing())
        return when_missing;
    return QString::fromStdString(acct.record().at(field).dump());
}

} // namespace

// The queue table's cells straight from the rows: the window draws only the rows it shows, so a long
// queue costs it nothing per row.
class Presenter::QueueSource final : public TableSource {
public:
    // The source is shared with the view but only refers to the state, so the state has to outlive
    // whoever still holds the source.
    explicit QueueSource(const ControllerState& state) : state_(state) {}
    int row_count() const override { return int(state_.queue.rows().size()); }
    int column_count() const override { return QUEUE_COLUMNS; }
    // Reads the live rows, not the copies in shown_, so a cell can already give a new text before
    // the refresh that announces it. The negative test comes before the cast, which would turn -1
    // into a huge index.
    QString cell(int row, int column) const override {
        if (row < 0 || std::size_t(row) >= state_.queue.rows().size())
            return {};
        const QueueRow& r = *state_.queue.rows()[std::size_t(row)];
        switch (column) {
        case 0:
            return r.name;
        case 1:
            return r.email;
        case 2:
            return first_characters(r.subject, SUBJECT_CELL_CHARS);
        case 3:
            return r.status;
        case 4:
            return r.date_sent;
        case 5:
            return r.preferred_account;
        default:
            return {};
        }
    }

private:
    const ControllerState& state_;
};

// shown_ starts empty, so the first refresh of a filled queue finds no old rows and reports all of
// them as inserted at 0.
Presenter::Presenter(const ControllerState& state, AppView& view, const Clock& clock,
                     const Eligibility& eligibility)
    : state_(state), view_(view), clock_(clock), eligibility_(eligibility),
      queue_source_(std::make_shared<QueueSource>(state)) {}

Presenter::~Presenter() = default;

// The values follow the member order of ShownRow. All six texts have the same type, so a swapped
// pair would compile and make same_texts() report changes that are not there. The row's address is
// kept for comparison only and is never followed, so it may belong to a row that has since gone.
Presenter::ShownRow Presenter::shown_from(const QueueRow& row) {
    return {&row, row.name, row.email, row.subject, row.status, row.date_sent, row.preferred_account};
}

// Covers the six texts that cell() draws. A new column needs its text here and in ShownRow too, or
// a change to it alone would go unnoticed.
bool Presenter::same_texts(const ShownRow& shown, const QueueRow& row) {
    return same_text(shown.name, row.name) && same_text(shown.email, row.email) &&
           same_text(shown.subject, row.subject) && same_text(shown.status, row.status) &&
           same_text(shown.date_sent, row.date_sent) &&
           same_text(shown.preferred_account, row.preferred_account);
}

// The result is an index into status_counts_. NOT_COUNTED is also that array's size, so it has to
// stay last in the enum and must never be used as an index.
Presenter::CountedStatus Presenter::counted_status(const QString& status) {
    if (is_status(status, QueueStatus::Approved))
        return APPROVED;
    if (is_status(status, QueueStatus::Sent))
        return SENT;
    if (is_status(status, QueueStatus::Error))
        return ERRORS;
    if (is_status(status, QueueStatus::Unknown))
        return UNKNOWN;
    if (is_status(status, QueueStatus::Draft))
        return DRAFTS;
    return NOT_COUNTED;
}

// Takes the status from the shown copy, not from the live row. The -1 for an old copy therefore
// undoes exactly the +1 it once got, even when the row's status has changed in between.
void Presenter::count(const ShownRow& shown, int delta) {
    const CountedStatus kind = counted_status(shown.status);
    if (kind != NOT_COUNTED)
        status_counts_[kind] += delta;
}

// Gathers one phrase per kind of trouble and joins them with "; " behind a single warning sign;
// with no trouble the line is empty. The queue phrases rely on status_counts_ being in step, while
// the account phrases are worked out afresh on each call.
QString Presenter::attention_line() const {
    QStringList parts;
    if (!state_.queue.load_error().isEmpty())
        parts << QStringLiteral("Queue file unreadable -- nothing is sent or saved until it loads; fix it, "
                                "then click \"Reload\"");
    if (status_counts_[ERRORS] > 0)
        parts << QStringLiteral("%1 need attention (status=error)").arg(status_counts_[ERRORS]);
    if (status_counts_[UNKNOWN] > 0)
        parts << QStringLiteral("%1 unresolved delivery outcome -- see \"Resolve unknown deliveries...\"")
                     .arg(status_counts_[UNKNOWN]);
    if (status_counts_[DRAFTS] > 0)
        parts << QStringLiteral("%1 awaiting review (status=draft) -- see \"Approve draft rows...\"")
                     .arg(status_counts_[DRAFTS]);
    int failing = 0;
    for (const AccountPtr& acct : state_.settings.accounts())
        failing += shown_account_problem(*acct) ? 1 : 0;
    if (failing > 0)
        parts << QStringLiteral(
                     "%1 sending account(s) failing -- see their Status under \"Sending accounts\"")
                     .arg(failing);
    // Only accounts that are still off count here: once enabled again, an account drops out even
    // if the old reason is still recorded. Matching the start of the reason lets further details
    // follow it.
    int guarded = 0;
    for (const AccountPtr& acct : state_.settings.accounts())
        guarded += !acct->enabled() && acct->paused_reason().startsWith(BOUNCE_GUARD_REASON) ? 1 : 0;
    if (guarded > 0)
        parts << QStringLiteral("%1 account(s) turned off for too many hard bounces -- see the log").arg(guarded);
    return parts.isEmpty() ? QString() : QStringLiteral("\u26A0 ") + parts.join(QStringLiteral("; "));
}

// The order matters: the status bar takes its queue figures from status_counts_, which the sync
// brings up to date.
void Presenter::refresh_table() {
    sync_queue_table();
    update_status_bar();
}

void Presenter::sync_queue_table() {
    // Runs after every pass and every change of the list. Most rows are as they were, so the rows are
    // compared with what was shown, and the view hears only of the rows that differ: one row removed,
    // one added, a span of changed rows, or, past that, everything anew.
    const std::vector<RowPtr>& rows = state_.queue.rows();
    const std::size_t now_count = rows.size();
    const std::size_t was_count = shown_.size();
    // The same address alone is not enough, as a row can be edited in place, and the same texts
    // alone are not enough either, as another row may carry them.
    const auto same_row = [&](std::size_t now, std::size_t was) {
        return shown_[was].row == rows[now].get() && same_texts(shown_[was], *rows[now]);
    };
    // The rows before the first difference and after the last one, matched from both ends.
    std::size_t head = 0;
    while (head < now_count && head < was_count && same_row(head, head))
        ++head;
    // Both limits leave out the rows already matched from the top. With three unchanged rows head
    // is 3; without the subtraction tail would reach 3 as well, and the unsigned spans below would
    // wrap around to huge numbers.
    std::size_t tail = 0;
    while (tail < now_count - head && tail < was_count - head &&
           same_row(now_count - 1 - tail, was_count - 1 - tail))
        ++tail;
    // Rows A B C D that become A C D give head 1 and tail 2, so now_span is 0 and was_span is 1:
    // one row removed at position 1.
    const std::size_t now_span = now_count - head - tail;
    const std::size_t was_span = was_count - head - tail;

    TableChange change;
    if (now_span == 0 && was_span == 0) {
        change.kind = TableChange::Kind::None;
    } else if (now_span == was_span) {
        // The same positions changed in place: the rows between keep their identity, so only texts moved.
        bool same_rows = true;
        for (std::size_t i = head; same_rows && i < head + now_span; ++i)
            same_rows = shown_[i].row == rows[i].get();
        // When two rows swap places the spans are equal but the addresses differ. Nothing is set
        // then, and change keeps the kind it was constructed with, as it does when both spans are
        // filled but differ in length; the rebuild below depends on that kind being Reset.
        if (same_rows) {
            // The span runs from the first to the last difference and may hold unchanged rows. In
            // a list of ten with rows 3 and 7 edited, head is 3 and tail is 2, so five rows from 3
            // on are reported.
            change = {TableChange::Kind::RowsChanged, int(head), int(now_span)};
            for (std::size_t i = head; i < head + now_span; ++i) {
                // The old status has to be taken off before the copy is overwritten, since count()
                // reads it from the copy.
                count(shown_[i], -1);
                shown_[i] = shown_from(*rows[i]);
                count(shown_[i], +1);
            }
        }
    } else if (was_span == 0) {
        change = {TableChange::Kind::RowsInserted, int(head), int(now_span)};
        // Collected first and inserted in one go, so the copies behind the new rows are moved once
        // and not once per added row.
        std::vector<ShownRow> added;
        added.reserve(now_span);
        for (std::size_t i = head; i < head + now_span; ++i) {
            added.push_back(shown_from(*rows[i]));
            count(added.back(), +1);
        }
        shown_.insert(shown_.begin() + std::ptrdiff_t(head), added.begin(), added.end());
    } else if (now_span == 0) {
        change = {TableChange::Kind::RowsRemoved, int(head), int(was_span)};
        // Done before the erase, while the copies still hold the statuses to take off.
        for (std::size_t i = head; i < head + was_span; ++i)
            count(shown_[i], -1);
        shown_.erase(shown_.begin() + std::ptrdiff_t(head), shown_.begin() + std::ptrdiff_t(head + was_span));
    }
    if (change.kind == TableChange::Kind::Reset) {
        shown_.clear();
        shown_.reserve(now_count);
        // The counts start again from nought because each row is counted anew below; keeping the
        // old figures would count the rows twice.
        std::fill(std::begin(status_counts_), std::end(status_counts_), 0);
        for (const RowPtr& row : rows) {
            shown_.push_back(shown_from(*row));
            count(shown_.back(), +1);
        }
    }
    // Called last, when shown_ and the counts already match the rows, and also when nothing
    // differs, with the kind None.
    view_.update_queue_table(queue_source_, change);
}

void Presenter::refresh_queue_row(const QueueRow& row) {
    // Once the position is found and the sizes agree, *found is a valid index into shown_ too. The
    // three tests therefore have to stay in this order.
    const std::optional<std::size_t> found = state_.queue.position_of(&row);
    // A row no longer listed, or a list that moved since the last refresh, needs the whole comparison.
    if (!found || state_.queue.rows().size() != shown_.size() || shown_[*found].row != &row) {
        refresh_table();
        return;
    }
    const std::size_t at = *found;
    TableChange change{TableChange::Kind::None, int(at), 0};
    if (!same_texts(shown_[at], row)) {
        change = {TableChange::Kind::RowsChanged, int(at), 1};
        count(shown_[at], -1);
        shown_[at] = shown_from(row);
        count(shown_[at], +1);
    }
    view_.update_queue_table(queue_source_, change);
    update_status_bar();
}

// Works out all cells of one account from its record. A failing account shows the problem's label
// in place of "Verified" or "Needs test", with the reason passed along separately. A missing cap
// or interval leaves its cell empty, while a missing stagger or sent count reads "0".
Presenter::ShownAccount Presenter::shown_account(const AccountPtr& shown) const {
    const SendingAccount& acct = *shown;
    const QString campaign = acct.campaign();
    const std::optional<ShownAccountProblem> problem = shown_account_problem(acct);
    QString status = acct.verified() ? QStringLiteral("Verified") : QStringLiteral("Needs test");
    if (problem)
        status = problem->label;
    return {shown,
            TableCells{
                acct.email(),
                campaign.isEmpty() ? QString::fromUtf8(ANY_CAMPAIGN) : campaign,
                number_cell(acct, account_field::DAILY_CAP, QString(), false),
                number_cell(acct, account_field::INTERVAL_HOURS, QString(), true),
                number_cell(acct, account_field::STAGGER_MINUTES, QStringLiteral("0"), false),
                number_cell(acct, account_field::SENT_TODAY, QStringLiteral("0"), false),
                acct.enabled() ? QStringLiteral("Yes") : QStringLiteral("No"),
                status,
                next_send_label(acct),
            },
            problem ? problem->reason : QString()};
}

void Presenter::refresh_accounts_table() {
    shown_accounts_.clear();
    shown_accounts_.reserve(state_.settings.accounts().size());
    for (const AccountPtr& acct : state_.settings.accounts())
        shown_accounts_.push_back(shown_account(acct));
    show_accounts_table();
}

void Presenter::refresh_account_row(const SendingAccount& acct) {
    const std::vector<AccountPtr>& accounts = state_.settings.accounts();
    // The sizes are compared first because std::equal reads as many entries from the second list
    // as the first one has. An account added, removed, replaced or moved makes the stored rows
    // useless by index, so all are worked out again.
    const bool same_list =
        accounts.size() == shown_accounts_.size() &&
        std::equal(accounts.begin(), accounts.end(), shown_accounts_.begin(),
                   [](const AccountPtr& listed, const ShownAccount& shown) { return listed == shown.acct; });
    if (!same_list) {
        refresh_accounts_table();
        return;
    }
    // A send counts towards its domain's cap, which every account of that domain shows.
    const QString domain = sending_domain(acct.email());
    const bool capped_domain = state_.settings.domain_daily_caps().count(domain) != 0;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i].get() == &acct || (capped_domain && sending_domain(accounts[i]->email()) == domain))
            shown_accounts_[i] = shown_account(accounts[i]);
    }
    show_accounts_table();
}

// Cells and problems go to the view as two lists with the same index for the same account. Both
// account refreshes pass through here, which is how they reach the summary.
void Presenter::show_accounts_table() {
    std::vector<TableCells> cells;
    std::vector<QString> problems;
    cells.reserve(shown_accounts_.size());
    problems.reserve(shown_accounts_.size());
    for (const ShownAccount& shown : shown_accounts_) {
        cells.push_back(shown.cells);
        problems.push_back(shown.problem);
    }
    const int total = combined_daily_capacity();
    const QString capacity =
        state_.settings.accounts().empty()
            ? QStringLiteral(
                  "No sending accounts yet -- click \"Add account...\" to set up your first one (you'll "
                  "send yourself a quick test email to confirm it works).")
            : QStringLiteral(
                  "Combined daily capacity across enabled accounts: %1/day (grows as you add accounts or "
                  "raise individual caps while each domain warms up)")
                  .arg(total);
    view_.show_accounts_table(cells, capacity, problems);
    update_status_bar();
}

// The checks run from the lasting obstacles to the passing ones, and the first that holds gives
// the label: a disabled account whose cap is used up reads "Disabled", not "Cap reached".
QString Presenter::next_send_label(const SendingAccount& acct) const {
    if (!acct.verified())
        return QStringLiteral("Needs test");
    if (!acct.enabled())
        return QStringLiteral("Disabled");
    const NumberField cap = number_field(acct, account_field::DAILY_CAP);
    const NumberField sent = number_field(acct, account_field::SENT_TODAY);
    // A value that is present but no number gives no limit to compare with, so the label makes no
    // promise about a time.
    if (cap.state == NumberField::State::Other || sent.state == NumberField::State::Other)
        return QStringLiteral("Pending");
    if (sent.or_value(0) >= cap.or_value(DEFAULT_DAILY_CAP) || eligibility_.domain_cap_reached(acct))
        return QStringLiteral("Cap reached");
    const SendWindowRead window = read_send_window(acct.record());
    if (!window.window)
        return QStringLiteral("Send window unreadable");
    // Eligibility decides whether the account is due; the arithmetic below only puts the remaining
    // wait into words.
    if (eligibility_.due_to_send(acct))
        return QStringLiteral("Ready now");

    const QDateTime now = clock_.now();
    // Stays empty when the window sets no limits. Otherwise it holds the time the window opened,
    // from which stagger_from() can work out where the stagger starts.
    std::optional<QDateTime> opened;
    if (window.window->limits()) {
        const QDateTime opens = window_opens_at(*window.window, now);
        if (opens.isValid())
            return QStringLiteral("Outside window (opens %1)").arg(window_time_text(*window.window, opens));
        opened = window_opened_at(*window.window, now);
    }
    const NumberField interval = number_field(acct, account_field::INTERVAL_HOURS);
    const NumberField stagger = number_field(acct, account_field::STAGGER_MINUTES);
    const std::optional<QDateTime> last_send = time_field(acct, account_field::LAST_SEND_TIME);
    const std::optional<QDateTime> reset_at = Eligibility::stagger_from(acct, opened);
    // An invalid time has to be caught here: msecsTo() gives 0 for it, which would pass for a send
    // or a reset that happened just now.
    if (interval.state == NumberField::State::Other || stagger.state == NumberField::State::Other ||
        (last_send && !last_send->isValid()) || (reset_at && !reset_at->isValid()))
        return QStringLiteral("Pending");

    // Both waits have to be over, so the longer one counts. With a 2 hour interval and a send 90
    // minutes ago, 0.5 hours remain; with a 60 minute stagger that began 15 minutes ago, 0.75
    // hours remain, and the label reads "in 45m". The stagger matters only before the day's first
    // send.
    double remaining = 0.0;
    if (last_send)
        remaining = interval_with_extra_hours(acct, DEFAULT_INTERVAL_HOURS) -
                    double(last_send->msecsTo(now)) / 3600000.0;
    if (sent.or_value(0) == 0) {
        const double elapsed = reset_at ? double(reset_at->msecsTo(now)) / 3600000.0 : 0.0;
        remaining = std::max(remaining, stagger.or_value(DEFAULT_STAGGER_MINUTES) / 60.0 - elapsed);
    }
    // Waits that have already run out come out negative and would otherwise show as a negative
    // time.
    remaining = std::max(remaining, 0.0);
    // The default rounding mode rounds an exact half to the even minute.
    const long long minutes = std::llround(std::nearbyint(remaining * 60.0));
    // Split after rounding, so the minutes stay below 60: a wait of 59.7 minutes becomes 60 and
    // reads "in 1h 0m".
    const long long h = minutes / 60;
    const long long m = minutes % 60;
    if (h >= 1)
        return QStringLiteral("in %1h %2m").arg(h).arg(m);
    return QStringLiteral("in %1m").arg(m);
}

// Two accounts with a cap of 40 each in a domain capped at 50 add 50, not 80; a third with 30 in a
// domain without a cap brings the total to 80.
int Presenter::combined_daily_capacity() const {
    int total = 0;
    // Each capped domain's share of the total is cut to its cap.
    const std::map<QString, int> domain_caps = state_.settings.domain_daily_caps();
    std::map<QString, int> domain_totals;
    for (const AccountPtr& acct : state_.settings.accounts()) {
        if (!acct->enabled())
            continue;
        const int cap = int(number_field(*acct, account_field::DAILY_CAP).or_value(0));
        if (domain_caps.empty() || !domain_caps.count(sending_domain(acct->email())))
            total += cap;
        else
            domain_totals[sending_domain(acct->email())] += cap;
    }
    // at() finds every domain here, because only domains listed in domain_caps were put into
    // domain_totals.
    for (const auto& [domain, share] : domain_totals)
        total += std::min(share, domain_caps.at(domain));
    return total;
}

bool Presenter::waiting_only_on_send_windows() const {
    // Only when every account that could send today is held by its window (or one that cannot be read)
    // is the window the reason; an account held by its interval makes it the usual wait.
    const QString campaign = state_.settings.active_campaign();
    const QDateTime now = clock_.now();
    int held_by_window = 0;
    for (const AccountPtr& acct : state_.settings.accounts()) {
        // An account that could not send today whatever the hour says nothing about the windows,
        // so it is passed over and does not decide the answer.
        if (!acct->enabled() || !acct->verified() || !acct->usability().usable ||
            !account_in_campaign(*acct, campaign) || !eligibility_.under_cap(*acct) ||
            eligibility_.domain_cap_reached(*acct))
            continue;
        const SendWindowRead window = read_send_window(acct->record());
        // This account's window is open or sets no limits, so something else holds it back, and
        // one such account settles the question.
        if (window.window && (!window.window->limits() || window_open_at(*window.window, now)))
            return false;
        ++held_by_window;
    }
    // With no candidate at all the answer is no, and the status bar falls back to its wording
    // about interval, caps and stagger.
    return held_by_window > 0;
}

QString Presenter::mailbox_today_line() const {
    const MailboxTodayState& today = state_.mailbox_today;
    switch (today.read()) {
    case MailboxTodayState::Read::NotYet:
        return {};
    case MailboxTodayState::Read::Failed:
        return QStringLiteral("Today's replies and bounces: the send journal could not be read.");
    case MailboxTodayState::Read::Done:
        break;
    }
    // The counts belong to the day they were read for. After midnight they show as noughts until a
    // reading for the new day arrives, so yesterday's replies never pass for today's.
    const bool current = today.day() == clock_.now().date();
    const long long replies = current ? today.replies() : 0;
    const long long bounces = current ? today.bounces() : 0;
    QString line =
        QStringLiteral("Today: %1 %2, %3 %4")
            .arg(QString::number(replies), replies == 1 ? QStringLiteral("reply") : QStringLiteral("replies"),
                 QString::number(bounces),
                 bounces == 1 ? QStringLiteral("bounce") : QStringLiteral("bounces"));
    // One account with an IMAP server is enough, whether or not it is enabled for sending.
    bool reading = false;
    for (const AccountPtr& acct : state_.settings.accounts())
        reading = reading || !acct->imap_host().isEmpty();
    // Noughts alone would read as a quiet day.
    if (!reading)
        line += QStringLiteral(" -- no mailbox is read (no account has an IMAP server)");
    return line + QLatin1Char('.');
}

// The queue figures come from status_counts_ and the account figures from a fresh walk over the
// accounts. Sends of today are summed over all enabled accounts, while eligible counts just those
// in the active campaign.
void Presenter::update_status_bar() {
    int total_sent = 0;
    int eligible = 0;
    const QString campaign = state_.settings.active_campaign();
    for (const AccountPtr& acct : state_.settings.accounts()) {
        if (!acct->enabled())
            continue;
        total_sent += int(number_field(*acct, account_field::SENT_TODAY).or_value(0));
        if (account_in_campaign(*acct, campaign))
            ++eligible;
    }
    const int total_cap = combined_daily_capacity();
    const int approved_left = status_counts_[APPROVED];
    // Narrower than the attention line, which also reports drafts, failing accounts and an
    // unreadable queue file.
    const int attention = status_counts_[ERRORS] + status_counts_[UNKNOWN];
    const int sent = status_counts_[SENT];
    const int in_flight = state_.run.sends_in_flight();
    // Numbers are made into strings so that they can go into one arg() call together with the
    // campaign name. Chained calls would take a "%2" inside that name for a place to fill.
    const QString n_sent = QString::number(total_sent);
    const QString n_cap = QString::number(total_cap);
    const QString n_left = QString::number(approved_left);
    const QString n_flight = QString::number(in_flight);

    DashboardTexts dashboard;
    // Sends in flight come first, because the last approved message may be under way when no
    // approved row is left, and the queue must not be called empty then.
    if (in_flight > 0) {
        view_.set_status_line(
            QStringLiteral("Sending %1 message(s) now... Today: %2/%3 across all accounts. %4 still "
                           "queued.")
                .arg(n_flight, n_sent, n_cap, n_left));
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- sending %2 message(s) right now.").arg(campaign, n_flight);
    } else if (approved_left == 0) {
        view_.set_status_line(
            QStringLiteral("Queue empty (no approved rows). Today: %1/%2.").arg(n_sent, n_cap));
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- queue is empty. Load more approved contacts, or add one "
                           "via \"Add message to queue...\".")
                .arg(campaign);
    } else if (waiting_only_on_send_windows()) {
        view_.set_status_line(
            QStringLiteral("Waiting on send windows. Today: %1/%2 across all accounts. %3 still queued.")
                .arg(n_sent, n_cap, n_left));
        dashboard.detail = QStringLiteral("Campaign: %1 -- %2 eligible account(s), %3 approved message(s) "
                                          "waiting on send windows.")
                               .arg(campaign, QString::number(eligible), n_left);
    } else {
        view_.set_status_line(
            QStringLiteral("Waiting on interval/caps/stagger. Today: %1/%2 across all accounts. %3 "
                           "still queued.")
                .arg(n_sent, n_cap, n_left));
        dashboard.detail =
            QStringLiteral("Campaign: %1 -- %2 eligible account(s), %3 approved message(s) waiting on "
                           "interval/cap/stagger.")
                .arg(campaign, QString::number(eligible), n_left);
    }
    // Mind the names: the local total_sent is today's sum from the accounts and fills sent_today,
    // while the dashboard's total_sent gets the number of queue rows with the status sent.
    dashboard.sent_today = n_sent;
    dashboard.queued = n_left;
    dashboard.attention = QString::number(attention);
    dashboard.total_sent = QString::number(sent);
    dashboard.mailbox_today = mailbox_today_line();
    view_.set_dashboard(dashboard);
    view_.set_attention_line(attention_line());
}

void Presenter::update_run_state() {
    // Tested first, so a pass time left in the state is not shown once the scheduler has stopped.
    if (!state_.run.running()) {
        view_.set_run_state(QStringLiteral("Stopped"));
        return;
    }
    // Only inside a pass, before it arms the next one; nothing is drawn then.
    if (!state_.run.next_pass_at().isValid()) {
        view_.set_run_state(QStringLiteral("Running"));
        return;
    }
    view_.set_run_state(QStringLiteral("Running -- next pass %1")
                              .arg(state_.run.next_pass_at().toString(QStringLiteral("HH:mm"))));
}

} // namespace zorodi
