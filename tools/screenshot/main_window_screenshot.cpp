/*
 * Builds a throwaway data folder with sample accounts, queue rows and journal entries, runs the
 * real desktop application on it and saves pictures of its windows. The small service classes
 * replace the password vault, the keep-awake switch, the sending and the IMAP login test. The
 * sample files have to be complete before the application is created, since it works from that
 * folder. After the main picture come the optional ones: replies, add form, edit form and
 * dashboard, and the first failure ends the run. Background work is awaited by running the event
 * loop until a visible sign of the result appears or a deadline passes.
 */
#include "tools/screenshot/main_window_screenshot.h"
#include "tools/screenshot/sample_journal.h"

#include "send_journal/send_journal.h"
#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/error_guard.h"
#include "zizedide_zorodi/platform/keep_awake.h"
#include "zizedide_zorodi/platform/qt_timer_service.h"
#include "zizedide_zorodi/scheduler/sending/imap_login_tester.h"
#include "zizedide_zorodi/scheduler/sending/send_dispatcher.h"
#include "zizedide_zorodi/scheduler/sending/thread_test_sender.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/sending_account.h"
#include "zizedide_zorodi/store/timestamps.h"
#include "zizedide_zorodi/ui/desktop_app.h"
#include "zizedide_zorodi/ui/mailbox/replies_and_bounces_window.h"
#include "zizedide_zorodi/ui/main_window.h"
#include "zizedide_zorodi/ui/text_table.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>

#include <nlohmann/json.hpp>

namespace zorodi {

namespace {

// The longest wait, in milliseconds, for sends, journal rows, a login test or dashboard figures.
// Each wait ends as soon as its result shows, so the full time passes only when nothing arrives.
constexpr int SEND_WAIT_MS = 5000;

// Every sample account has a password, and nothing reaches the user's own vault.
class SampleVault final : public CredentialVault {
public:
    bool available() const override { return true; }
    VaultReadResult get(const QString&) override { return {true, QStringLiteral("sample"), {}}; }
    // Reports success but stores nothing, so a later get still returns the same sample password.
    bool set(const QString&, const QString&, QString*) override { return true; }
};

// Ignores the request, so making a picture does not change how the computer sleeps.
class NoKeepAwake final : public KeepAwake {
public:
    void set_keep_awake(bool) override {}
};

// Every send is accepted at once, without a network.
class AcceptingDispatcher final : public SendDispatcher {
public:
    void dispatch(smtp_zorodi::SendRequest, std::function<void(smtp_zorodi::SendResult)> on_result) override {
        // The result is posted to the application object, not called from here, so it arrives
        // through the event loop as a real answer would. It is delivered only while the caller
        // runs that loop, as render_main_window_screenshot does while sends are in flight.
        post_guarded(QCoreApplication::instance(), [on_result = std::move(on_result)] {
            on_result({smtp_zorodi::SendStatus::Accepted, QStringLiteral("250 OK")});
        });
    }
};

// Every IMAP login the forms test works at once, without a network.
class AcceptingImapTester final : public ImapLoginTester {
public:
    void test_login(imap_zorodi::ImapAccount, std::function<void(ImapLoginOutcome)> on_outcome) override {
        // The account is not looked at, so whatever host and password the form holds will pass.
        // The outcome is posted, and save_form_picture has to run the event loop to see it.
        post_guarded(QCoreApplication::instance(), [on_outcome = std::move(on_outcome)] {
            on_outcome({true, imap_zorodi::ImapFailure::None, {}, {}});
        });
    }
};

using json = nlohmann::ordered_json;

// One account entry in the form the settings file uses. An invalid last_send, as {} gives, is
// written as an empty string, which stands for an account without an earlier send.
json sample_account(const char* email, int cap, double interval, int stagger, bool enabled, bool verified,
                    const char* campaign, const QDateTime& last_send) {
    // Both reset fields come from this one reading, so the date and the full timestamp agree.
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    return {
        {"email", email},
        {"host", "smtp.example.net"},
        {"port", DEFAULT_SMTP_PORT},
        {"daily_cap", cap},
        {"interval_hours", interval},
        {"stagger_minutes", stagger},
        {"enabled", enabled},
        {"sent_today", 2},
        // Yesterday's count, so the start-up shows its daily reset.
        {"last_reset_date", format_iso_date(yesterday.date()).toStdString()},
        {"day_reset_time", format_iso_micro(yesterday).toStdString()},
        {"last_send_time", last_send.isValid() ? format_iso_micro(last_send).toStdString() : std::string()},
        {"verified", verified},
        {"campaign", campaign},
    };
}

// One queue row with a shared body and a new message id. The defaults suit a row that was not
// sent: no date and no preferred account. The texts are read as UTF-8 because some names, such as
// Tomás, are not plain ASCII.
QueueRow sample_row(const char* name, const char* email, const char* subject, const char* status,
                    const QString& date_sent = {}, const char* preferred = "") {
    QueueRow row;
    row.name = QString::fromUtf8(name);
    row.email = QString::fromUtf8(email);
    row.subject = QString::fromUtf8(subject);
    row.body = QStringLiteral("Hi {{first_name}},\n\nA short note from Northfield Studio.");
    row.status = QString::fromUtf8(status);
    row.date_sent = date_sent;
    row.preferred_account = QString::fromUtf8(preferred);
    row.message_id = send_journal::new_message_id();
    return row;
}

// A data folder as a user would have it after a few days of sending.
bool write_sample_data(const AppPaths& paths) {
    // Read once, so every time below is an offset from the same moment. For example, sent_at(26)
    // lies 93600 seconds before it.
    const QDateTime now = QDateTime::currentDateTime();
    auto sent_at = [&now](int hours_ago) { return format_iso_seconds(now.addSecs(-3600 * hours_ago)); };
    const QString spring_csv = QDir(paths.data_dir).filePath(QStringLiteral("contacts_spring_launch.csv"));

    // Its last send, one hour ago, matches the queue row for Tomás Ortega, which is marked as sent
    // by this account at sent_at(1).
    json hello =
        sample_account("hello@northfield-design.co", 8, 3.0, 20, true, true, "Default", now.addSecs(-3600));
    // Working hours in New York that begin a few hours from now, so the table shows a closed window.
    const QTime opens = now.toTimeZone(QTimeZone("America/New_York")).time().addSecs(3 * 3600);
    // All seven days are listed, so only the hours decide whether the window is open, whatever day
    // the picture is made.
    hello["send_days"] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    // The minutes are dropped: at 10:40 in New York, opens is 13:40 and the window starts at
    // 13:00. The start is therefore between two and three hours away.
    hello["send_window_start"] = QTime(opens.hour(), 0).toString(QStringLiteral("HH:mm")).toStdString();
    // Eight hours after the start. QTime wraps at midnight, so a start of 18:00 gives an end of
    // 02:00.
    hello["send_window_end"] =
        QTime(opens.hour(), 0).addSecs(8 * 3600).toString(QStringLiteral("HH:mm")).toStdString();
    hello["time_zone"] = "America/New_York";
    hello["interval_jitter_minutes"] = 20;
    // Its mailbox was read while it sent; disabled, it is not read now, so the picture reaches no server.
    json team = sample_account("team@northfield-studio.com", 6, 4.0, 10, false, true, "", {});
    team["imap_host"] = "imap.northfield-studio.com";
    team["imap_port"] = 993;
    // The cap of 10 for northfield-studio.com lies below the 12 that dana's account has on its
    // own, and the domain is shared with team's account. Each campaign name points to its own
    // queue file, and both files are written further down.
    const json doc = {
        {"accounts",
         json::array({
             sample_account("dana@northfield-studio.com", 12, 2.5, 0, true, true, "", now.addDays(-1)),
             hello,
             sample_account("outreach@nf-labs.io", 5, 0.25, 40, true, false, "Spring launch", {}),
             team,
         })},
        {"domain_daily_caps", {{"northfield-studio.com", 10}}},
        {"csv_path", paths.default_csv.toStdString()},
        {"mailing_address", "Northfield Studio, 14 Harbour Row, Bristol BS1 4QA, United Kingdom"},
        {"campaigns",
         {{"Default", paths.default_csv.toStdString()}, {"Spring launch", spring_csv.toStdString()}}},
        {"active_campaign", "Default"},
    };
    QFile settings(paths.settings_file);
    // write returns -1 on failure, so a negative result means the settings did not get out.
    if (!settings.open(QIODevice::WriteOnly) || settings.write(QByteArray::fromStdString(doc.dump(2))) < 0)
        return false;
    settings.close();

    // The rows cover the statuses sent, approved, unknown, draft, error and skip, so the queue
    // table shows each of them. Rows that were sent or tried carry a date, the others none. A
    // failed save throws, and the handler turns that into false so the caller can report it with
    // its own message.
    try {
        save_rows(
            paths.default_csv,
            {
                sample_row("Priya Raman", "priya@lumenworks.com",
                           "Quick idea for Lumenworks' onboarding emails", "sent", sent_at(26)),
                sample_row("Tomás Ortega", "tomas@ortega-build.es",
                           "A shorter path from quote to signed contract", "sent", sent_at(1),
                           "hello@northfield-design.co"),
                sample_row("Mei Chen", "mei.chen@harborline.io",
                           "Harborline + Northfield: a 20-minute walkthrough of the new client portal?",
                           "approved"),
                sample_row("Jonas Weber", "j.weber@alpenpost.de", "Following up on your spring catalogue",
                           "approved", {}, "hello@northfield-design.co"),
                sample_row("Aisha Bello", "aisha@brightfold.ng",
                           "Three small fixes for Brightfold's signup page", "approved"),
                sample_row("Liam O'Connor", "liam@oconnor-legal.ie", "Client intake without the paperwork",
                           "unknown", sent_at(20)),
                sample_row("Sofia Rossi", "sofia.rossi@vitaverde.it", "Idea for Vita Verde's newsletter",
                           "draft"),
                sample_row("Noah Kim", "noah@kimandpartners.kr", "Your team page and a thought on hiring",
                           "draft"),
                sample_row("Emma Laurent", "emma@laurent-atelier", "Atelier Laurent x Northfield", "error",
                           sent_at(22)),
                sample_row("Owen Price", "owen@pricefarm.co.uk", "Seasonal orders, simpler", "skip"),
            },
            NO_EXTRA_COLUMNS);
        // No rows, but the file has to exist because the Spring launch campaign in the settings
        // names it.
        save_rows(spring_csv, {}, NO_EXTRA_COLUMNS);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Lets the window settle: the queue panel's button row takes its height in a second layout pass.
void settle() {
    // Handling one layout request can post another, which the next pass picks up. The count is
    // fixed, so the function ends even if timers keep producing events.
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// Opened as its button opens it; it reads the journal in the background.
bool save_replies_window(MainWindow& window, const QString& png_path) {
    // The signal returns no window, so the loop below looks for it among the visible top-level
    // widgets.
    emit window.repliesAndBouncesRequested();
    RepliesAndBouncesWindow* replies = nullptr;
    TextTable* table = nullptr;
    const QDeadlineTimer deadline(SEND_WAIT_MS);
    // Waits for the first row and not just for the window, which can be open while its table is
    // still empty. The lookup is repeated on each turn, since window and table may appear later.
    while ((!table || table->row_count() == 0) && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<RepliesAndBouncesWindow*>(top); found && found->isVisible())
                replies = found;
        }
        table = replies ? replies->findChild<TextTable*>() : nullptr;
    }
    settle();
    const QFileInfo target(png_path);
    const QPixmap picture = replies ? replies->grab() : QPixmap();
    // The row count is checked again because the loop also ends at the deadline. An empty table
    // then counts as a failure and no picture is written.
    const bool saved = table && table->row_count() > 0 && QDir().mkpath(target.absolutePath()) &&
                       !picture.isNull() && picture.save(target.absoluteFilePath(), "PNG");
    // Closed on failure as well, so the window does not stay open during the pictures that follow.
    if (replies)
        replies->close();
    return saved;
}

// Returns the first visible dialog, or null when there is none. The caller depends on no other
// dialog being open at that time.
QDialog* open_form() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Opens an account form as its button does, fills in what its IMAP login test needs, runs the test and saves
// the whole screen with the form on it, so a form taller than the screen shows cut off.
bool save_form_picture(MainWindow& window, void (MainWindow::*request)(), const QString& path) {
    // The request is a pointer to one of the window's signals, so the add and edit forms share
    // this code. The form has to be open when the emit returns, since it is looked up afterwards.
    emit(window.*request)();
    settle();
    QDialog* form = open_form();
    if (!form)
        return false;
    // Only what the form leaves empty: the edit form shows the account as it is.
    auto type = [form](const char* name, const QString& text) {
        // A field the form does not have is skipped without an error, so the same list of names
        // serves both forms.
        if (auto* entry = form->findChild<QLineEdit*>(QLatin1String(name)); entry && entry->text().isEmpty())
            entry->setText(text);
    };
    type("emailEntry", QStringLiteral("hello@northfield-design.co"));
    type("hostEntry", QStringLiteral("smtp.northfield-design.co"));
    // The password is filled in only on a form that also has an email field.
    if (form->findChild<QLineEdit*>(QStringLiteral("emailEntry")))
        type("passwordEntry", QStringLiteral("sample"));
    type("imapHostEntry", QStringLiteral("imap.northfield-design.co"));
    auto* button = form->findChild<QPushButton*>(QStringLiteral("imapTestButton"));
    auto* status = form->findChild<QLabel*>(QStringLiteral("imapTestStatus"));
    if (!button || !status)
        return false;
    // Taken before the click, because any different text counts as an answer. That includes a text
    // the click itself sets at once, in which case the wait ends immediately and the settle below
    // delivers the posted outcome.
    const QString before = status->text();
    button->click();
    const QDeadlineTimer deadline(SEND_WAIT_MS);
    while (status->text() == before && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    settle();
    // Window id 0 stands for the whole screen, unlike grab(), which draws just one widget.
    const QPixmap picture = form->screen()->grabWindow(0);
    const QFileInfo target(path);
    // An unchanged status means the test never answered, and then no file is written.
    const bool saved = status->text() != before && QDir().mkpath(target.absolutePath()) &&
                       !picture.isNull() && picture.save(target.absoluteFilePath(), "PNG");
    // Leaves the form as its cancel would. It must be gone before the next form opens, or
    // open_form could return this one again.
    form->reject();
    settle();
    return saved;
}

} // namespace

// Returns 0 when every requested picture was written and 1 at the first failure, with a message on
// stderr. An empty path for one of the optional pictures means it was not asked for. Pictures
// saved before a failure stay on disk.
int render_main_window_screenshot(const QString& png_path, const QString& dashboard_png,
                                  const QString& replies_png, const QString& add_form_png,
                                  const QString& edit_form_png) {
    QTextStream err(stderr);
    const QFileInfo target(png_path);
    // Deletes the folder when it goes out of scope. It is declared before the application, so it
    // is destroyed after it and the files remain in place while the application shuts down.
    QTemporaryDir root(QDir::temp().filePath(QStringLiteral("zorodi-sample-XXXXXX")));
    const QString data_dir = QDir(root.path()).filePath(QString::fromUtf8(DATA_FOLDER_NAME));
    if (!root.isValid() || !QDir().mkpath(data_dir)) {
        err << "Could not create a temporary data folder" << Qt::endl;
        return 1;
    }
    const AppPaths paths = app_paths_for(QCoreApplication::applicationDirPath(), data_dir);
    // The checks run from left to right and stop at the first failure. The queue file is written
    // before the journal that is given its path, and the mailbox events go into the journal file
    // last.
    if (!write_sample_data(paths) ||
        !write_sample_journal(paths.send_journal_file, paths.default_csv,
                              {QStringLiteral("dana@northfield-studio.com"),
                               QStringLiteral("hello@northfield-design.co"), QStringLiteral("outreach@nf-labs.io")},
                              QDateTime::currentDateTime()) ||
        !write_sample_mailbox_events(paths.send_journal_file, QStringLiteral("team@northfield-studio.com"),
                                     QDateTime::currentDateTime())) {
        err << "Could not write the sample data to " << data_dir << Qt::endl;
        return 1;
    }

    // These objects are handed to the application by reference or pointer and stay owned here.
    // They must be declared before it, so that they are destroyed only after it.
    SampleVault vault;
    SystemClock clock;
    QtTimerService timers;
    NoKeepAwake keep_awake;
    AcceptingDispatcher dispatcher;
    ThreadTestSender tester;
    AcceptingImapTester imap_tester;
    AppServices services{vault, clock, timers, keep_awake, dispatcher, tester};
    services.imap_tester = &imap_tester;
    DesktopApp desktop(services, paths);
    MainWindow& window = desktop.window();
    // At the size and place the window takes on this screen.
    window.show();
    settle();

    // Start as the button does, and let the first pass's sends report back.
    emit window.startRequested();
    const QDeadlineTimer deadline(SEND_WAIT_MS);
    // Reaching the deadline is no error here: the picture is then taken with the results that have
    // come in so far.
    while (desktop.controller().sends_in_flight() > 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    settle();

    const QPixmap picture = window.grab();
    // Missing folders in the target path are created first. A failed folder, an empty picture and
    // a failed save all lead to the same message.
    if (!QDir().mkpath(target.absolutePath()) || picture.isNull() ||
        !picture.save(target.absoluteFilePath(), "PNG")) {
        err << "Could not write the screenshot to " << png_path << Qt::endl;
        return 1;
    }
    if (!replies_png.isEmpty() && !save_replies_window(window, replies_png)) {
        err << "Could not write the Replies and bounces screenshot to " << replies_png << Qt::endl;
        return 1;
    }
    if (!add_form_png.isEmpty() &&
        !save_form_picture(window, &MainWindow::addAccountRequested, add_form_png)) {
        err << "Could not write the add form's screenshot to " << add_form_png << Qt::endl;
        return 1;
    }
    if (!edit_form_png.isEmpty()) {
        // The edit request carries no account, so a row is selected first to say which one is
        // meant.
        window.findChild<TextTable*>(QStringLiteral("accountsTable"))->selectRow(0);
        if (!save_form_picture(window, &MainWindow::editAccountRequested, edit_form_png)) {
            err << "Could not write the edit form's screenshot to " << edit_form_png << Qt::endl;
            return 1;
        }
    }
    // The dashboard comes last because it switches the tab, and the earlier pictures are to show
    // the window as it started.
    if (dashboard_png.isEmpty())
        return 0;

    // The Dashboard tab reads the journal in the background once it is in view.
    window.notebook()->setCurrentIndex(window.notebook()->count() - 1);
    // The switch above relies on the Dashboard being the last tab. The label's text is read before
    // any more events run, so it is the text from before the figures arrive, and a later
    // difference shows that they are in.
    const auto* totals = window.findChild<QLabel*>(QStringLiteral("dashboardTotals"));
    const QString reading = totals ? totals->text() : QString();
    const QDeadlineTimer figures_deadline(SEND_WAIT_MS);
    while (totals && totals->text() == reading && !figures_deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    settle();
    const QFileInfo dashboard_target(dashboard_png);
    const QPixmap dashboard = window.grab();
    // Unlike the wait for the sends, running out of time is a failure here, since the picture
    // would show a dashboard without its figures.
    if (!totals || totals->text() == reading || !QDir().mkpath(dashboard_target.absolutePath()) ||
        dashboard.isNull() || !dashboard.save(dashboard_target.absoluteFilePath(), "PNG")) {
        err << "Could not write the Dashboard screenshot to " << dashboard_png << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace zorodi
