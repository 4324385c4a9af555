#pragma once

#include "zizedide_zorodi/store/sending_account.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zorodi {

class Clock;
class CredentialVault;

// Top-level keys of the settings document, in the order the file puts them first.
namespace settings_key {
inline constexpr const char* ACCOUNTS = "accounts";
inline constexpr const char* CSV_PATH = "csv_path";
inline constexpr const char* MAILING_ADDRESS = "mailing_address";
inline constexpr const char* CORVANE_STATUS = "corvane_status";
inline constexpr const char* CHECK_UPDATES_ON_STARTUP = "check_updates_on_startup";
inline constexpr const char* SKIP_UPDATE_VERSION = "skip_update_version";
inline constexpr const char* CAMPAIGNS = "campaigns";
inline constexpr const char* ACTIVE_CAMPAIGN = "active_campaign";
// Optional; absent from a fresh document so an untouched file stays as it was.
inline constexpr const char* LIST_UNSUBSCRIBE_HEADER = "list_unsubscribe_header";
inline constexpr const char* DOMAIN_DAILY_CAPS = "domain_daily_caps";
// Written by older builds; a load moves it into the credential vault.
inline constexpr const char* CORVANE_API_KEY = "corvane_api_key";
} // namespace settings_key

inline constexpr const char* DEFAULT_CAMPAIGN_NAME = "Default";

// The accounts of a fresh document: none.
inline nlohmann::ordered_json DEFAULT_ACCOUNTS() {
    return nlohmann::ordered_json::array();
}

// The defaults of every top-level key, in file order; default_csv is the default queue file's path.
nlohmann::ordered_json DEFAULT_SETTINGS(const QString& default_csv);

// The settings document: the whole configuration and the running state of the sending accounts.
//
// The accounts are a list of shared records (see SendingAccount): a record keeps its identity while it is
// listed, and a command finds one by its position, which is also its key in the accounts table.
// The other top-level keys have typed getters and setters; a getter returns the key's default when the value
// is missing or of another type (the stored value then stays in the document untouched). Keys the program
// does not know stay in document() in file order and are written back unchanged.
// Copies are deep: a copy's accounts are new records.
class Settings {
public:
    // The defaults (DEFAULT_SETTINGS): no accounts, the default queue, campaign "Default" active.
    explicit Settings(const QString& default_csv);
    // A loaded document: "accounts" must be a list of objects; it is taken out into records.
    static Settings from_document(nlohmann::ordered_json document, const QString& default_csv);

    Settings(const Settings& other);
    Settings& operator=(const Settings& other);
    Settings(Settings&&) noexcept = default;
    Settings& operator=(Settings&&) noexcept = default;

    // --- accounts, in display order ---
    const std::vector<AccountPtr>& accounts() const { return accounts_; }
    int account_count() const { return static_cast<int>(accounts_.size()); }
    AccountPtr account(int index) const;                 // null when out of range
    int index_of(const SendingAccount* account) const;   // -1 when not listed (e.g. removed meanwhile)
    AccountPtr find_account(const QString& email) const; // case-insensitive on the trimmed address
    void append_account(AccountPtr account);
    AccountPtr remove_account(int index); // the removed record, null when out of range

    // --- top-level keys ---
    QString csv_path() const; // default: the default queue path
    void set_csv_path(const QString& path);
    QString mailing_address() const; // ""
    void set_mailing_address(const QString& address);
    nlohmann::ordered_json corvane_status() const; // {} (never linked)
    void set_corvane_status(const nlohmann::ordered_json& status);
    bool check_updates_on_startup() const; // true
    void set_check_updates_on_startup(bool on);
    QString skip_update_version() const; // ""
    void set_skip_update_version(const QString& version);
    QString active_campaign() const; // "Default"
    void set_active_campaign(const QString& name);
    bool list_unsubscribe_header() const; // true
    void set_list_unsubscribe_header(bool on);
    // Sending domain (trimmed, lower case) to its daily cap; {} when missing or not an object. Entries whose
    // value is not a whole number of at least 0 are left out (and stay in the document untouched).
    std::map<QString, int> domain_daily_caps() const;
    // Sets (cap >= 0) or clears (nullopt) the cap of one domain, matched trimmed and in lower case; every
    // other entry stays where it is, unreadable ones too. Clearing the last entry removes the key.
    void set_domain_daily_cap(const QString& domain, std::optional<int> cap);

    // Campaign name to queue file path, in order of creation.
    std::vector<std::pair<QString, QString>> campaigns() const;
    std::optional<QString> campaign_path(const QString& name) const;
    // Replaces the path of an existing campaign in place, or appends a new campaign.
    void set_campaign_path(const QString& name, const QString& path);
    bool remove_campaign(const QString& name);

    // Every top-level key but "accounts", unknown ones included, for keys without an accessor.
    const nlohmann::ordered_json& document() const { return document_; }
    nlohmann::ordered_json& document() { return document_; }

    // The file form: known keys first in table order, then the others in their order; 2-space indent;
    // every non-ASCII character escaped; interval_hours always with a fractional part; newline after each
    // line (CR LF on Windows by default). Throws SaveError when a value cannot be written (invalid UTF-8).
    QByteArray to_file_bytes(const char* newline = native_newline()) const;
    static const char* native_newline();

private:
    struct Adopt {};
    Settings(Adopt, nlohmann::ordered_json document, const QString& default_csv);
    QString text(const char* key, const QString& fallback) const;

    nlohmann::ordered_json document_;
    std::vector<AccountPtr> accounts_;
    QString default_csv_;
};

struct SettingsLoadResult {
    Settings settings;
    // Empty after a good load or without a file; otherwise the text start-up shows (never part of the file).
    QString load_error;
    // What a load repaired in a usable file (bad campaign entries dropped); start-up logs each as a WARNING.
    QStringList warnings;
    // The load moved a monitoring key from the document into the vault: the file still holds it in the
    // clear until the document is saved, so start-up saves it at once.
    bool key_moved_to_vault = false;
};

// The exact text shown when an unusable settings file was moved aside to name.
QString settings_load_error_text(const QString& name);

// Loads SETTINGS_FILE with DEFAULT_CSV as the default queue. Never throws.
//  - no file: the defaults, no error; the file is created by the first save;
//  - the file's keys are laid over the defaults; a file of the single-account layout gets its one account;
//  - accounts get their missing fields (SendingAccount::normalize); campaigns and active_campaign are
//    filled in when missing or empty; a campaigns value that is not an object, and each campaign whose
//    path is not text, is dropped ("Default" restored when none is left) and named in warnings;
//  - a corvane_api_key is moved into vault (service SERVICE_NAME, account "corvane_api_key"); when the
//    vault is null, unavailable or refuses, the key stays in the document so it is never lost;
//  - an unusable file (unreadable, not JSON, not an object, accounts not a list of objects, a non-number
//    in the single-account layout) is moved aside to
//    "zizedide_settings.json.corrupted-YYYYMMDDHHMMSS" (local time of clock, or the system's) and the
//    defaults come back with settings_load_error_text(). A file that cannot be moved is copied there
//    instead; when that fails too, it stays and {name} is its own name.
SettingsLoadResult load_settings(CredentialVault* vault, const Clock* clock = nullptr);
SettingsLoadResult load_settings_from(const QString& settings_file, const QString& default_csv,
                                      CredentialVault* vault, const Clock* clock = nullptr);

// Writes the whole document to SETTINGS_FILE atomically. Throws SaveError; the previous file stays intact.
void save_settings(const Settings& settings);
void save_settings_to(const Settings& settings, const QString& settings_file);

// A settings write in the background (settings_writer.h) takes its ticket when its bytes are made; it
// reaches the file only if no save of a later ticket has, so a write that was waiting never puts an older
// document over a newer one that save_settings_to wrote meanwhile. Every save of a settings file goes
// through here, one at a time.
std::uint64_t next_settings_write_ticket();
// False when a later ticket is on file already, so this older document was left out; throws SaveError.
bool write_settings_bytes(const QString& settings_file, const QByteArray& bytes, std::uint64_t ticket);

} // namespace zorodi
