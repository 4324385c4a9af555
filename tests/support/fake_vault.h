#pragma once

#include "zizedide_zorodi/platform/credential_vault.h"

#include <QHash>
#include <QString>

#include <optional>

// An in-memory credential vault whose failures a test switches on: not available at all, writes refused,
// reads failing.
class FakeVault final : public zorodi::CredentialVault {
public:
    bool available() const override { return available_; }
    zorodi::VaultReadResult get(const QString& account) override;
    bool set(const QString& account, const QString& secret, QString* error = nullptr) override;

    void set_available(bool available) { available_ = available; }
    void set_refuse_writes(bool refuse) { refuse_writes_ = refuse; }
    void set_fail_reads(bool fail) { fail_reads_ = fail; }

    // Puts an entry in place without going through set() (and its failure switches).
    void put(const QString& account, const QString& secret) { entries_.insert(account, secret); }
    std::optional<QString> stored(const QString& account) const;
    int read_count() const { return reads_; }
    int write_count() const { return writes_; }

private:
    QHash<QString, QString> entries_;
    bool available_ = true;
    bool refuse_writes_ = false;
    bool fail_reads_ = false;
    int reads_ = 0;
    int writes_ = 0;
};
