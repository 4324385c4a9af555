#pragma once

#include "send_journal/send_journal.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keep_awake.h"
#include "tests/support/fake_test_sender.h"
#include "tests/support/fake_timer_service.h"
#include "tests/support/fake_vault.h"
#include "tests/support/fake_view.h"
#include "zizedide_zorodi/scheduler/engine/random_source.h"
#include "zizedide_zorodi/scheduler/sending/attempt_journal.h"
#include "zizedide_zorodi/scheduler/sending/send_dispatcher.h"
#include "zizedide_zorodi/scheduler/controller/zizedide_app.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

// Keeps every dispatched send until the test hands back its result.
class StubDispatcher final : public zorodi::SendDispatcher {
public:
    struct Sent {
        smtp_zorodi::SendRequest request;
        std::function<void(smtp_zorodi::SendResult)> on_result;
    };
    void dispatch(smtp_zorodi::SendRequest request,
                  std::function<void(smtp_zorodi::SendResult)> on_result) override {
        sent.push_back({std::move(request), std::move(on_result)});
    }
    void deliver(std::size_t index, smtp_zorodi::SendStatus status, const QString& reason = {},
                 smtp_zorodi::AccountFailure failure = smtp_zorodi::AccountFailure::None) {
        sent.at(index).on_result({status, reason, failure});
        if (after_deliver)
            after_deliver();
    }
    std::vector<Sent> sent;
    std::function<void()> after_deliver; // the fixture waits here for the queue file's writes
};

// Holds each pending attempt until the test answers it: commit() makes the real commit and answers with it,
// fail() answers that it could not be recorded.
class HoldingJournal final : public zorodi::AttemptJournal {
public:
    struct Held {
        zorodi::PendingAttempt attempt;
        std::function<void(std::optional<std::int64_t>)> recorded;
    };
    void begin(zorodi::PendingAttempt attempt,
               std::function<void(std::optional<std::int64_t>)> recorded) override {
        held.push_back({std::move(attempt), std::move(recorded)});
    }
    // The oldest held attempt.
    void commit() {
        Held h = take();
        h.recorded(send_journal::begin_attempt(
            h.attempt.journal_file, h.attempt.message_id, h.attempt.queue_path, h.attempt.account,
            h.attempt.to_addr, h.attempt.subject, h.attempt.body, h.attempt.message_id_header));
    }
    void fail() { take().recorded(std::nullopt); }
    std::vector<Held> held;

private:
    Held take() {
        Held h = std::move(held.at(0));
        held.erase(held.begin());
        return h;
    }
};

// A JSON array of account records.
inline nlohmann::ordered_json list(std::initializer_list<nlohmann::ordered_json> items) {
    return nlohmann::ordered_json(items);
}

// How many rows of the active queue have a send under way.
inline std::size_t rows_in_flight(const zorodi::ZizedideApp& app) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < app.row_count(); ++i)
        n += app.is_row_in_flight(app.row(i)) ? 1 : 0;
    return n;
}

// An account record the scheduler may use at once: enabled, verified, reset today an hour ago, nothing sent.
nlohmann::ordered_json usable_account(const QString& email, const QDateTime& now, int port = 587);

// One data folder with its own settings, queue, journal and fakes for every service of the controller.
class SchedulerFixture {
public:
    SchedulerFixture();

    // An account that the scheduler may use at once: enabled, verified, reset today, nothing sent.
    nlohmann::ordered_json account(const QString& email) const;
    QueueRow row(const QString& email, const QString& status = QStringLiteral("approved")) const;

    void write_settings(const nlohmann::ordered_json& accounts,
                        const QString& mailing_address = QStringLiteral("1 Main St, Springfield"));
    void write_queue(const std::vector<QueueRow>& rows);
    void write_suppression(const QByteArray& content);

    // The controller; every account's password is in the vault unless forgotten with vault.put("").
    zorodi::ZizedideApp& start_app(zorodi::SendDispatcher* dispatcher = nullptr);
    zorodi::ZizedideApp& app() { return *app_; }

    // Waits until the queue file's background writes are done and their outcomes applied; deliver() and
    // saved_queue() do it themselves.
    void settle() const;

    // The settings and the queue as they are on disk now.
    nlohmann::ordered_json saved_settings() const;
    std::vector<QueueRow> saved_queue() const;
    QString journal_state(const QString& message_id) const;

    QTemporaryDir dir;
    zorodi::AppPaths paths;
    FakeClock clock;
    FakeTimerService timers{clock};
    FakeVault vault;
    FakeKeepAwake keep_awake;
    FakeView view;
    StubDispatcher stub;
    FakeTestSender tester;
    zorodi::UpdateService* updates = nullptr; // set before start_app for the update tests
    zorodi::RandomSource* random = nullptr;   // set before start_app to script the jitter draws
    // Set before start_app to answer the commits of pending attempts later; none: the pass makes them.
    zorodi::AttemptJournal* journal = nullptr;
    // Written at once, so a test need not wait for the gathering of a burst; set before start_app.
    zorodi::QueueWriter::Timing queue_writes{0, 500, 3};

private:
    std::unique_ptr<zorodi::ZizedideApp> app_;
};
