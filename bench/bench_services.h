#pragma once
// Services of the controller that do nothing costly, so a benchmark measures only the work it names.

#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/platform/keep_awake.h"
#include "zizedide_zorodi/platform/timer_service.h"
#include "zizedide_zorodi/scheduler/sending/send_dispatcher.h"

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
