#pragma once

#include "zizedide_zorodi/platform/credential_vault.h"

namespace zorodi {

// The operating system's credential vault through QtKeychain: Credential Manager on Windows, the Keychain on
// macOS, the Secret Service on Linux. Every job runs on one keychain thread with its own event loop while the
// caller waits on a condition, so the calling (GUI) thread never spins a nested event loop. The library's
// plaintext fallback is never enabled: without a real vault, secrets are simply not stored.
class KeychainVault final : public CredentialVault {
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 30000;

    // Probes the vault once (a read of an entry that does not exist) to decide available().
    explicit KeychainVault(int timeout_ms = DEFAULT_TIMEOUT_MS);

    bool available() const override { return available_; }
    // Why the vault is not available; empty when it is.
    QString unavailable_reason() const { return unavailable_reason_; }

    VaultReadResult get(const QString& account) override;
    bool set(const QString& account, const QString& secret, QString* error = nullptr) override;

private:
    int timeout_ms_;
    bool available_ = false;
    QString unavailable_reason_;
};

} // namespace zorodi
