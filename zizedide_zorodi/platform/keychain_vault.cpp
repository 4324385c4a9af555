#include "zizedide_zorodi/platform/keychain_vault.h"

#include "zizedide_zorodi/platform/platform_log.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>
#include <optional>

namespace zorodi {

namespace {

// An account name no entry of this system ever has; reading it tells "vault works" from "no vault".
const QString PROBE_ACCOUNT = QStringLiteral("zorodi-availability-probe");

// QtKeychain queues all jobs of the process on one executor that belongs to the thread of the first job, so
// every job runs on this one thread, which lives until the process ends.
class KeychainThread {
public:
    static KeychainThread& instance() {
        static KeychainThread thread;
        return thread;
    }

    QObject* context() const { return context_; }

    KeychainThread(const KeychainThread&) = delete;
    KeychainThread& operator=(const KeychainThread&) = delete;

private:
    KeychainThread() {
        thread_.setObjectName(QStringLiteral("zorodi-keychain"));
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_.start();
    }
    ~KeychainThread() {
        thread_.quit();
        thread_.wait();
    }

    QThread thread_;
    QObject* context_ = nullptr;
};

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString error_text;
    QString text; // the secret of a read job
};

// What the waiting caller and the keychain thread share; the caller may give up before the job ends.
struct PendingJob {
    QMutex mutex;
    QWaitCondition finished;
    std::optional<JobOutcome> outcome;
};

// Runs one job on the keychain thread and blocks the caller until it ends or the time-out passes.
std::optional<JobOutcome> run_job(std::function<QKeychain::Job*()> make_job, int timeout_ms) {
    auto pending = std::make_shared<PendingJob>();
    QMetaObject::invokeMethod(
        KeychainThread::instance().context(),
        [pending, make_job = std::move(make_job)]() {
            QKeychain::Job* job = make_job();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, [pending](QKeychain::Job* done) {
                JobOutcome outcome;
                outcome.error = done->error();
                outcome.error_text = done->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done); read && !done->error())
                    outcome.text = read->textData();
                QMutexLocker lock(&pending->mutex);
                pending->outcome = std::move(outcome);
                pending->finished.wakeAll();
            });
            job->start();
        },
        Qt::QueuedConnection);

    QDeadlineTimer deadline(timeout_ms);
    QMutexLocker lock(&pending->mutex);
    while (!pending->outcome) {
        if (!pending->finished.wait(&pending->mutex, deadline))
            break;
    }
    return pending->outcome;
}

// QtKeychain leaves the text empty for some failures; the code still tells them apart.
QString failure_text(const JobOutcome& outcome) {
    if (!outcome.error_text.isEmpty())
        return outcome.error_text;
    return QStringLiteral("keychain error %1").arg(int(outcome.error));
}

QString timeout_text(int timeout_ms) {
    return QStringLiteral("the credential vault did not answer within %1 seconds").arg(timeout_ms / 1000);
}

} // namespace

KeychainVault::KeychainVault(int timeout_ms) : timeout_ms_(timeout_ms) {
    const auto probe = run_job(
        [] {
            auto* job = new QKeychain::ReadPasswordJob(QString::fromUtf8(SERVICE_NAME));
            job->setKey(PROBE_ACCOUNT);
            return job;
        },
        timeout_ms_);
    if (!probe) {
        unavailable_reason_ = timeout_text(timeout_ms_);
    } else if (probe->error == QKeychain::NoError || probe->error == QKeychain::EntryNotFound) {
        available_ = true;
    } else {
        unavailable_reason_ = failure_text(*probe);
    }
    if (!available_)
        qCWarning(lcPlatform) << "Credential vault not available:" << unavailable_reason_;
}

VaultReadResult KeychainVault::get(const QString& account) {
    VaultReadResult result;
    if (!available_) {
        result.error = QStringLiteral("The credential vault is not available: ") + unavailable_reason_;
        return result;
    }
    const auto outcome = run_job(
        [account] {
            auto* job = new QKeychain::ReadPasswordJob(QString::fromUtf8(SERVICE_NAME));
            job->setKey(account);
            return job;
        },
        timeout_ms_);
    if (!outcome) {
        result.error =
            QStringLiteral("Could not read from the credential vault: ") + timeout_text(timeout_ms_);
    } else if (outcome->error == QKeychain::NoError) {
        result.ok = true;
        result.secret = outcome->text;
    } else if (outcome->error == QKeychain::EntryNotFound) {
        result.ok = true;
    } else {
        result.error = QStringLiteral("Could not read from the credential vault: ") + failure_text(*outcome);
    }
    return result;
}

bool KeychainVault::set(const QString& account, const QString& secret, QString* error) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!available_)
        return fail(QStringLiteral("The credential vault is not available: ") + unavailable_reason_);
    const auto outcome = run_job(
        [account, secret] {
            auto* job = new QKeychain::WritePasswordJob(QString::fromUtf8(SERVICE_NAME));
            job->setKey(account);
            job->setTextData(secret);
            return job;
        },
        timeout_ms_);
    if (!outcome)
        return fail(QStringLiteral("Could not save to the credential vault: ") + timeout_text(timeout_ms_));
    if (outcome->error != QKeychain::NoError)
        return fail(QStringLiteral("Could not save to the credential vault: ") + failure_text(*outcome));
    return true;
}

} // namespace zorodi
