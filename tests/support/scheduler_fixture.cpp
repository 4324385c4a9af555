/*
 * Runs the scheduler's controller inside the test process, with fakes for its services and real
 * files in a temporary folder. A test writes settings, queue and suppression list, sets the
 * optional services, and then calls start_app(), which passes them to the controller. Queue writes
 * finish in the background, so the methods that read results back call settle() first, and the
 * stub dispatcher does so after each delivered result.
 */
#include "tests/support/scheduler_fixture.h"

#include "send_journal/send_journal.h"
#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/queue_file.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QFile>
#include <QTest>

// dir is declared before paths, so the folder exists when the paths are derived from it.
SchedulerFixture::SchedulerFixture() : paths(zorodi::app_paths_for(dir.path(), dir.path())) {}

nlohmann::ordered_json SchedulerFixture::account(const QString& email) const {
    return usable_account(email, clock.now());
}

// Both reset fields come from now: at 10:00 the account was reset today, at 09:00. Pass the time
// of the clock the scheduler will read, which is the fake clock in SchedulerFixture and the real
// one for a child process.
nlohmann::ordered_json usable_account(const QString& email, const QDateTime& now, int port) {
    return {
        {"email", email.toStdString()},
        {"host", "127.0.0.1"},
        {"port", port},
        {"daily_cap", 3},
        {"interval_hours", 3.0},
        {"stagger_minutes", 0},
        {"enabled", true},
        {"sent_today", 0},
        {"last_reset_date", zorodi::format_iso_date(now.date()).toStdString()},
        {"day_reset_time", zorodi::format_iso_micro(now.addSecs(-3600)).toStdString()},
        {"last_send_time", ""},
        {"verified", true},
        {"campaign", ""},
        {"paused_reason", ""},
        {"consecutive_account_failures", 0},
    };
}

QueueRow SchedulerFixture::row(const QString& email, const QString& status) const {
    // Shared by every fixture in the process, so names differ between rows but their numbers
    // depend on which tests ran before.
    static int counter = 0;
    ++counter;
    QueueRow r;
    r.name = QStringLiteral("Contact %1").arg(counter);
    r.email = email;
    r.subject = QStringLiteral("Hello {{first_name}}");
    r.body = QStringLiteral("Hi {{name}},\nshort note.");
    r.status = status;
    r.message_id = send_journal::new_message_id();
    return r;
}

void SchedulerFixture::write_settings(const nlohmann::ordered_json& accounts,
                                      const QString& mailing_address) {
    // csv_path names the file that write_queue() fills, so both calls describe the same queue.
    nlohmann::ordered_json doc = {
        {"accounts", accounts},
        {"csv_path", paths.default_csv.toStdString()},
        {"mailing_address", mailing_address.toStdString()},
    };
    write_file_bytes(paths.settings_file, QByteArray::fromStdString(doc.dump(2)));
    for (const auto& acct : accounts) {
        // Records without a text e-mail still reach the settings file but get no password, which
        // lets a test write malformed accounts.
        if (acct.contains("email") && acct["email"].is_string())
            vault.put(QString::fromStdString(acct["email"].get<std::string>()), QStringLiteral("secret"));
    }
}

void SchedulerFixture::write_queue(const std::vector<QueueRow>& rows) {
    zorodi::save_rows(paths.default_csv, rows, zorodi::NO_EXTRA_COLUMNS);
}

void SchedulerFixture::write_suppression(const QByteArray& content) {
    write_file_bytes(paths.suppression_file, content);
}

zorodi::ZizedideApp& SchedulerFixture::start_app(zorodi::SendDispatcher* dispatcher) {
    // The values are matched to the fields of AppServices by position, so their order matters.
    // Without a dispatcher of its own, the test gets stub.
    zorodi::AppServices services{vault,       clock,   timers,  keep_awake, dispatcher ? *dispatcher : stub,
                                 tester,      updates, nullptr, random,     nullptr,
                                 queue_writes};
    services.journal = journal;
    // app_ is the fixture's last member and so is destroyed before the fakes it uses. On a second
    // call the new controller is built while the old one still exists.
    app_ = std::make_unique<zorodi::ZizedideApp>(view, services, paths);
    stub.after_deliver = [this] { settle(); };
    return *app_;
}

void SchedulerFixture::settle() const {
    // qWaitFor runs the event loop while it waits, so queued outcomes can be applied. After 15
    // seconds it only warns, and the caller goes on with what is there. Before start_app() there
    // is nothing to wait for.
    if (app_ && !QTest::qWaitFor([this] { return app_->queue_writes_idle(); }, 15000))
        qWarning("the queue file's writes did not finish");
}

nlohmann::ordered_json SchedulerFixture::saved_settings() const {
    settle();
    // A missing or unreadable file comes back as empty bytes, on which parse() throws.
    return nlohmann::ordered_json::parse(read_file_bytes(paths.settings_file).toStdString());
}

std::vector<QueueRow> SchedulerFixture::saved_queue() const {
    settle();
    // Read back without a journal, so the file is seen as written.
    return zorodi::load_rows(paths.default_csv, dir.filePath(QStringLiteral("no-journal/none.sqlite3"))).rows;
}

QString SchedulerFixture::journal_state(const QString& message_id) const {
    settle();
    const auto state =
        send_journal::latest_attempt_state(paths.send_journal_file, message_id, paths.default_csv);
    // No attempt found and an attempt without a state both give an empty string.
    return state && state->state ? send_journal::journal_state_text(*state->state).toString() : QString();
}
