#pragma once
// Services of the controller that do nothing costly, so a benchmark measures only the work it names.

#include "send_journal/send_journal.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/keep_awake.h"
#include "zizedide_zorodi/platform/timer_service.h"
#include "zizedide_zorodi/scheduler/sending/send_dispatcher.h"
#include "zizedide_zorodi/scheduler/sending/thread_attempt_journal.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace zorodi::bench {

class BenchVault final : public CredentialVault {
public:
    bool available() const override { return true; }
    VaultReadResult get(const QString&) override { return {true, QStringLiteral("secret"), {}}; }
    bool set(const QString&, const QString&, QString*) override { return true; }
};

class NoTimers final : public TimerService {
public:
    TimerId start(int, std::function<void()>) override { return ++next_; }
    void cancel(TimerId) override {}

private:
    TimerId next_ = 0;
};

// Commits on threads of their own, as the application does, and times what each answer then does on the
// GUI thread: the pass's own work from one commit to the next.
class TimedJournal final : public AttemptJournal {
public:
    void begin(PendingAttempt attempt, std::function<void(std::optional<std::int64_t>)> recorded) override {
        threads_.begin(std::move(attempt), [this,
                                            recorded = std::move(recorded)](std::optional<std::int64_t> id) {
            const auto start = std::chrono::steady_clock::now();
            recorded(id);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ++answers;
            longest_answer_ms = std::max(longest_answer_ms, ms);
            answers_ms += ms;
        });
    }

    int answers = 0;
    double longest_answer_ms = 0;
    double answers_ms = 0;

private:
    ThreadAttemptJournal threads_;
};

// Commits here, on the GUI thread, and lets the event loop turn before the pass goes on: a pass in slices
// of one account each, to compare with the commits on threads.
class TurnJournal final : public AttemptJournal {
public:
    void begin(PendingAttempt a, std::function<void(std::optional<std::int64_t>)> recorded) override {
        const std::optional<std::int64_t> id =
            send_journal::begin_attempt(a.journal_file, a.message_id, a.queue_path, a.account, a.to_addr,
                                        a.subject, a.body, a.message_id_header);
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [recorded = std::move(recorded), id] { recorded(id); });
    }
};

class NoKeepAwake final : public KeepAwake {
public:
    void set_keep_awake(bool) override {}
};

// Holds every send until release(), which answers each as a temporary refusal: the rows stay approved and
// the accounts unchanged, so the next pass has the same work to do.
class HoldingDispatcher final : public SendDispatcher {
public:
    void dispatch(smtp_zorodi::SendRequest, std::function<void(smtp_zorodi::SendResult)> on_result) override {
        ++count;
        held.push_back(std::move(on_result));
    }
    void release() {
        std::vector<std::function<void(smtp_zorodi::SendResult)>> out;
        out.swap(held);
        for (auto& on_result : out)
            on_result({smtp_zorodi::SendStatus::RecipientTemporary, QStringLiteral("451 try later")});
    }
    int count = 0;
    std::vector<std::function<void(smtp_zorodi::SendResult)>> held;
};

} // namespace zorodi::bench
