/*
 * Fills a table with the mailbox events of the send journal and keeps today's reply and bounce
 * counts in the shared state. Opening the window, its refresh callback and a finished scan lead to
 * the same list read, which runs on the worker and hands back a function that puts the rows into
 * the window if it is still open. Requests made during a read are folded into one more read. The
 * day's counts are read directly, without the worker.
 */
#include "zizedide_zorodi/scheduler/commands/mailbox_events_commands.h"

#include "send_journal/journal_dashboard.h"
#include "send_journal/mailbox_journal.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/scheduler/sending/detached_worker.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace zorodi {

namespace {

const QString EMPTY_TEXT = QStringLiteral(
    "Nothing recorded yet. Replies, bounces and unsubscribe mails are listed here once a sending "
    "account's mailbox is read: see \"Replies, bounces and unsubscribe mails\" in "
    "Troubleshooting.");

// A kind no version writes is shown as stored.
QString kind_words(const QString& kind) {
    if (kind == u"hard_bounce")
        return QStringLiteral("Hard bounce");
    if (kind == u"soft_bounce")
        return QStringLiteral("Soft bounce");
    if (kind == u"reply")
        return QStringLiteral("Reply");
    if (kind == u"auto_reply")
        return QStringLiteral("Automatic reply");
    if (kind == u"unsubscribe")
        return QStringLiteral("Unsubscribe");
    return kind;
}

// The journal keeps local time to the second; the minute is what a person compares.
QString date_words(const QString& found_at) {
    // Seconds are cut, not rounded: a time of 14:07:59 becomes 14:07. Text in another form is
    // shown as stored.
    const QDateTime at = QDateTime::fromString(found_at, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : found_at;
}

std::vector<TableCells> event_rows(const std::vector<send_journal::MailboxEvent>& events) {
    std::vector<TableCells> rows;
    rows.reserve(events.size());
    for (const send_journal::MailboxEvent& e : events)
        rows.push_back(
            TableCells{date_words(e.found_at), e.account_email, kind_words(e.kind), e.address, e.detail});
    return rows;
}

} // namespace

MailboxEventsCommands::MailboxEventsCommands(ControllerContext& context)
    : c_(context), worker_(std::make_unique<DetachedWorker>()) {}

MailboxEventsCommands::~MailboxEventsCommands() = default;

std::shared_ptr<ListWindow> MailboxEventsCommands::open_window() const {
    // A window that is gone and one that is closed but still held elsewhere count alike as no
    // window.
    std::shared_ptr<ListWindow> window = window_.lock();
    return window && window->is_open() ? window : nullptr;
}

void MailboxEventsCommands::on_replies_and_bounces() {
    if (std::shared_ptr<ListWindow> window = open_window()) {
        window->raise();
        read_list();
        return;
    }
    RepliesAndBouncesRequest request;
    request.empty_text = EMPTY_TEXT;
    const AliveGuard alive = c_.alive();
    request.on_refresh = [this, alive](ListWindow&) {
        if (alive)
            read_list();
    };
    std::shared_ptr<ListWindow> window = c_.view.open_replies_and_bounces_window(std::move(request));
    if (!window)
        return;
    // Must be set before the read: its answer looks for the window here and drops the rows when
    // none is open.
    window_ = window;
    read_list();
}

void MailboxEventsCommands::read_list() {
    // Three requests during one read lead to a single further read, not three.
    if (listing_) {
        list_again_ = true;
        return;
    }
    listing_ = true;
    list_again_ = false;
    const QString journal = c_.paths.send_journal_file;
    const AliveGuard alive = c_.alive();
    worker_->run([this, alive, journal]() -> std::function<void()> {
        std::optional<std::vector<send_journal::MailboxEvent>> events = send_journal::mailbox_events(journal);
        // Left empty when the journal can't be read; a journal without events gives a list with no
        // rows, so the window can tell failure from nothing recorded.
        std::optional<std::vector<TableCells>> rows;
        if (events)
            rows = event_rows(*events);
        return [this, alive, journal, rows = std::move(rows)] {
            if (!alive)
                return;
            // Cleared before the repeat below, or read_list would take this read for one still out
            // and only note the request again.
            listing_ = false;
            if (std::shared_ptr<ListWindow> window = open_window()) {
                if (rows) {
                    window->set_rows(*rows);
                } else {
                    window->set_rows({}, QStringLiteral("The send journal could not be read, so there are no "
                                                        "replies or bounces to show: %1")
                                             .arg(journal));
                }
            }
            // With the window closed the noted request is dropped; the next read clears the flag.
            if (list_again_ && open_window())
                read_list();
        };
    });
}

void MailboxEventsCommands::read_today() {
    const QDate today = c_.clock.now().date();
    const std::optional<send_journal::MailboxDayFigures> figures =
        send_journal::mailbox_day_figures(c_.paths.send_journal_file, today);
    MailboxTodayState& counts = c_.state.mailbox_today;
    // A failed read stores zeros together with Failed, so the counts mean something only when this
    // says Done.
    counts.read_ = figures ? MailboxTodayState::Read::Done : MailboxTodayState::Read::Failed;
    counts.day_ = today;
    counts.replies_ = figures ? figures->replies : 0;
    counts.bounces_ = figures ? figures->bounces : 0;
}

void MailboxEventsCommands::after_scan() {
    read_today();
    c_.shown.update_status_bar();
    if (open_window())
        read_list();
}

} // namespace zorodi
