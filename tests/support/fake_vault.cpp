/*
 * Stores secrets in a hash by account and checks the failure switches before touching it. Attempts
 * are counted first, so failed reads and writes count too.
 */
#include "tests/support/fake_vault.h"

zorodi::VaultReadResult FakeVault::get(const QString& account) {
    ++reads_;
    zorodi::VaultReadResult result;
    if (!available_) {
        result.error = QStringLiteral("The credential vault is not available (fake)");
        return result;
    }
    if (fail_reads_) {
        result.error = QStringLiteral("Could not read from the credential vault (fake read failure)");
        return result;
    }
    result.ok = true;
    // A missing account is still a successful read: ok is true and the secret is nullopt.
    result.secret = stored(account);
    return result;
}

bool FakeVault::set(const QString& account, const QString& secret, QString* error) {
    ++writes_;
    QString text;
    // Unavailability wins when both switches are set. Either way the stored entry stays as it was,
    // and the caller may pass no error string.
    if (!available_)
        text = QStringLiteral("The credential vault is not available (fake)");
    else if (refuse_writes_)
        text = QStringLiteral("Could not save to the credential vault (fake refusal)");
    if (!text.isEmpty()) {
        if (error)
            *error = text;
        return false;
    }
    entries_.insert(account, secret);
    return true;
}

std::optional<QString> FakeVault::stored(const QString& account) const {
    const auto it = entries_.constFind(account);
    if (it == entries_.constEnd())
        return std::nullopt;
    return *it;
}
