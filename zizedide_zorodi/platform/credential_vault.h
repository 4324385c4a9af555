#pragma once

#include <QString>

#include <optional>

namespace zorodi {

// Service name of every entry this system keeps in the operating system's credential vault.
inline constexpr const char* SERVICE_NAME = "CorvaneZizedideZorodi";
// Account name of the monitoring service's key.
inline constexpr const char* CORVANE_API_KEY_ACCOUNT = "corvane_api_key";

// Result of reading one vault entry.
struct VaultReadResult {
    bool ok = false;               // false: the vault failed (unavailable, locked, I/O error)
    std::optional<QString> secret; // set when ok and an entry exists
    QString error;                 // description when !ok; never contains a secret
};

// The operating system's credential vault, reduced to what the system needs: get and set of a
// secret under SERVICE_NAME and an account name. Calls are synchronous for the caller and must not
// run a nested event loop on the calling thread. Entries are never deleted.
class CredentialVault {
public:
    virtual ~CredentialVault() = default;
    // Whether the vault can be used at all; decided once when the vault is created.
    virtual bool available() const = 0;
    virtual VaultReadResult get(const QString& account) = 0;
    // false (with *error filled) when the vault refused or is not available.
    virtual bool set(const QString& account, const QString& secret, QString* error = nullptr) = 0;
};

} // namespace zorodi
