/*
 * Loads, repairs, holds and writes the settings document. Loading parses the file, lays its values
 * over the defaults, normalizes accounts and campaigns, and hands the result to Settings; an
 * unusable file is set aside and defaults take its place. Settings moves the account records out
 * of document_ into accounts_, and to_file_bytes() joins the two again, so accounts must be read
 * and changed through accounts_. Repairs stay in memory until a save. A save takes its ticket
 * before building its bytes, and the latest ticket written for each path keeps an older save from
 * replacing a newer one.
 */
#include "zizedide_zorodi/store/settings.h"

#include "zizedide_zorodi/platform/clock.h"
#include "zizedide_zorodi/platform/credential_vault.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/store_log.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace zorodi {

using nlohmann::ordered_json;
namespace k = settings_key;

namespace {

// Deeper nesting has no use in this file and would exhaust the stack when the document is written back.
constexpr int MAX_NESTING = 256;

// The order in which to_file_bytes() writes these keys; other keys of the document follow them.
// ACCOUNTS belongs here although document_ does not hold it, because its value is built from
// accounts_ at that place.
const char* const TABLE_KEYS[] = {k::ACCOUNTS,
                                  k::CSV_PATH,
                                  k::MAILING_ADDRESS,
                                  k::CORVANE_STATUS,
                                  k::CHECK_UPDATES_ON_STARTUP,
                                  k::SKIP_UPDATE_VERSION,
                                  k::CAMPAIGNS,
                                  k::ACTIVE_CAMPAIGN};

bool is_table_key(const std::string& key) {
    for (const char* known : TABLE_KEYS) {
        // With a std::string on one side this compares the characters; two const char* would
        // compare addresses.
        if (key == known)
            return true;
    }
    return false;
}

// Thrown when the file as a whole cannot be used. load_settings_from() catches it together with
// the JSON parser's own exceptions, sets the file aside and starts from defaults, so throw it only
// where a local repair will not do.
class UnusableFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Python-style emptiness, which is how older files expect "missing" to be read.
bool is_empty_value(const ordered_json& v) {
    // null, false, 0, 0.0, "", [] and {} count as empty; "0", " " and [0] do not. The callers
    // replace or drop an empty value without a warning, since nothing of use is lost.
    switch (v.type()) {
    case ordered_json::value_t::null:
        return true;
    case ordered_json::value_t::boolean:
        return !v.get<bool>();
    case ordered_json::value_t::string:
        return v.get_ref<const std::string&>().empty();
    case ordered_json::value_t::array:
    case ordered_json::value_t::object:
        return v.empty();
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
        return v.get<long long>() == 0;
    case ordered_json::value_t::number_float:
        return v.get<double>() == 0.0;
    default:
        return false;
    }
}

// A top-level value of the single-account layout as a whole number; fallback when absent.
ordered_json legacy_integer(const ordered_json& file, const char* key, long long fallback) {
    const auto it = file.find(key);
    if (it == file.end())
        return fallback;
    if (it->is_number_integer())
        return *it;
    if (it->is_number_float()) {
        // Decimals are cut toward zero, so 4.9 becomes 4 and -4.9 becomes -4. The bound lies just
        // under the largest long long (about 9.22e18), because converting a larger double would be
        // undefined behaviour.
        const double d = std::trunc(it->get<double>());
        if (std::isfinite(d) && std::fabs(d) < 9.2e18)
            return static_cast<long long>(d);
    }
    throw UnusableFile(std::string("'") + key + "' is not a number");
}

// Unlike legacy_integer(), this turns a whole number into a decimal one: a stored 3 comes back as
// 3.0. Any other type, numeric text included, makes the whole file unusable.
ordered_json legacy_number(const ordered_json& file, const char* key, double fallback) {
    const auto it = file.find(key);
    if (it == file.end())
        return fallback;
    if (it->is_number())
        return it->get<double>();
    throw UnusableFile(std::string("'") + key + "' is not a number");
}

// The value is passed on with whatever type it has; only a missing key becomes "". The typed
// getters of SendingAccount deal with a wrong type later.
ordered_json legacy_value(const ordered_json& file, const char* key) {
    const auto it = file.find(key);
    return it == file.end() ? ordered_json("") : *it;
}

// Builds a list of one account from the top-level fields of the older layout. The caller must have
// checked that "send_from_account" exists, since at() throws without it. The fallbacks belong to
// that layout: a missing daily cap means 5 here, not DEFAULT_DAILY_CAP.
ordered_json migrate_single_account(const ordered_json& file) {
    namespace f = account_field;
    ordered_json acct = ordered_json::object();
    acct[f::EMAIL] = file.at("send_from_account");
    acct[f::DAILY_CAP] = legacy_integer(file, f::DAILY_CAP, 5);
    acct[f::INTERVAL_HOURS] = legacy_number(file, f::INTERVAL_HOURS, 3.0);
    acct[f::STAGGER_MINUTES] = 0;
    acct[f::ENABLED] = true;
    acct[f::SENT_TODAY] = legacy_integer(file, f::SENT_TODAY, 0);
    acct[f::LAST_RESET_DATE] = legacy_value(file, f::LAST_RESET_DATE);
    acct[f::LAST_SEND_TIME] = legacy_value(file, f::LAST_SEND_TIME);
    acct[f::DAY_RESET_TIME] = "";
    return ordered_json::array({acct});
}

// Parses the bytes and gives up as soon as the nesting passes MAX_NESTING. The exception thrown in
// the callback leaves parse() at once, so a too deep document is never built in full.
ordered_json parse_limited(const QByteArray& bytes) {
    const ordered_json::parser_callback_t limit = [](int depth, ordered_json::parse_event_t, ordered_json&) {
        if (depth > MAX_NESTING)
            throw UnusableFile("nested too deeply");
        // Returning true keeps the parsed value; false would make the parser discard it.
        return true;
    };
    return ordered_json::parse(bytes.constBegin(), bytes.constEnd(), limit);
}

// A short quotation of a dropped value for a log line.
QString quoted_value(const ordered_json& value) {
    constexpr qsizetype MOST = 80;
    // The replace handler substitutes invalid UTF-8 instead of throwing, so composing a warning
    // cannot turn a repairable file into an unusable one.
    QString text = QString::fromStdString(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    if (text.size() > MOST)
        text = text.left(MOST) + QStringLiteral("...");
    return text;
}

// A hand edit that broke the campaigns costs only the broken entries, never the accounts: a value that is not
// an object, and each campaign whose path is not text, is dropped and named in a warning.
void repair_campaigns(ordered_json& doc, const QString& default_csv, QStringList* warnings) {
    const ordered_json& csv = doc[k::CSV_PATH];
    // A copy rather than a reference, because it is used after the campaigns are changed. It
    // prefers the file's own csv_path, so a restored default campaign points at the queue the user
    // already had.
    const ordered_json default_path = csv.is_string() ? csv : ordered_json(default_csv.toStdString());
    ordered_json& campaigns = doc[k::CAMPAIGNS];
    // An empty value held no campaign that could be lost, so the default one is put in without a
    // warning.
    if (is_empty_value(campaigns)) {
        campaigns = ordered_json{{DEFAULT_CAMPAIGN_NAME, default_path}};
        return;
    }
    QString warning;
    if (!campaigns.is_object()) {
        warning = QStringLiteral("The \"campaigns\" value in zizedide_settings.json is not a set of campaign "
                                 "names and queue files (it was %1) and was dropped.")
                      .arg(quoted_value(campaigns));
        campaigns = ordered_json::object();
    } else {
        QStringList dropped;
        ordered_json kept = ordered_json::object();
        for (const auto& [name, path] : campaigns.items()) {
            // Only the type is checked: an empty text still counts as a path and is kept.
            if (path.is_string())
                kept[name] = path;
            else
                dropped << QString::fromStdString(name);
        }
        // With nothing dropped, the campaigns stay as the file had them and no warning is added.
        if (dropped.isEmpty())
            return;
        warning = QStringLiteral("Campaign(s) %1 in zizedide_settings.json had no usable queue file path and "
                                 "were dropped.")
                      .arg(dropped.join(QStringLiteral(", ")));
        campaigns = std::move(kept);
    }
    // Reached only after something was dropped. If no entry survived, the default campaign is
    // restored so the set does not end up empty, and the same warning says so.
    if (campaigns.empty()) {
        campaigns[DEFAULT_CAMPAIGN_NAME] = default_path;
        warning += QStringLiteral(" Campaign \"%1\" restored with %2.")
                       .arg(QString::fromUtf8(DEFAULT_CAMPAIGN_NAME),
                            QString::fromStdString(default_path.get<std::string>()));
    }
    if (warnings)
        warnings->append(warning);
}

// Steps from the parsed file to a usable document; throws for an unusable file. Repairs that drop something
// the file held are described in warnings.
ordered_json repaired_document(const ordered_json& file, const QString& default_csv, QStringList* warnings) {
    if (!file.is_object())
        throw UnusableFile("not a JSON object");
    // Defaults first, then the file's values over them, key by key. A value from the file replaces
    // the default whole, without merging inside it, and keys unknown to the program are appended
    // and so survive a save.
    ordered_json doc = DEFAULT_SETTINGS(default_csv);
    for (const auto& [key, value] : file.items())
        doc[key] = value;

    // This has to ask the file and not doc, because doc already has accounts from the defaults.
    // Once a migrated document is saved, its "accounts" list stops the migration from running
    // again, even though "send_from_account" is still there.
    if (!file.contains(k::ACCOUNTS) && file.contains("send_from_account"))
        doc[k::ACCOUNTS] = migrate_single_account(file);
    // Runs after the migration so that it covers both layouts. An empty list or null gets the
    // default accounts; a non-empty value of another type, such as a text, fails the next check.
    if (is_empty_value(doc[k::ACCOUNTS]))
        doc[k::ACCOUNTS] = DEFAULT_ACCOUNTS();
    if (!doc[k::ACCOUNTS].is_array())
        throw UnusableFile("'accounts' is not a list");
    for (ordered_json& acct : doc[k::ACCOUNTS]) {
        if (!acct.is_object())
            throw UnusableFile("an account is not an object");
        // Only missing fields are filled in. An account without an email or a cap stays in the
        // list and does not make the file unusable.
        _normalize_account(acct);
    }

    // Comes after the overlay, as it needs the final csv_path to choose the path of a restored
    // campaign.
    repair_campaigns(doc, default_csv, warnings);
    if (is_empty_value(doc[k::ACTIVE_CAMPAIGN]))
        doc[k::ACTIVE_CAMPAIGN] = DEFAULT_CAMPAIGN_NAME;
    return doc;
}

// The key must not be lost: it leaves the document only once the vault holds it. True when a key moved.
bool move_api_key_to_vault(ordered_json& doc, CredentialVault* vault) {
    const auto it = doc.find(k::CORVANE_API_KEY);
    if (it == doc.end())
        return false;
    // An empty key is nothing to keep: it is erased without touching the vault, and the result is
    // false because no key moved.
    if (is_empty_value(*it)) {
        doc.erase(k::CORVANE_API_KEY);
        return false;
    }
    if (!it->is_string()) {
        qCWarning(lcStore) << "corvane_api_key is not text; left in the settings";
        return false;
    }
    const QString key = QString::fromStdString(it->get_ref<const std::string&>());
    QString error;
    if (!vault || !vault->available()) {
        qCWarning(lcStore)
            << "credential vault unavailable; the monitoring key stays in the settings for now";
        return false;
    }
    // Any return before the erase below leaves the key in the document, so a vault that is missing
    // or refuses costs nothing and the next load tries again.
    if (!vault->set(QString::fromUtf8(CORVANE_API_KEY_ACCOUNT), key, &error)) {
        qCWarning(lcStore) << "credential vault refused the monitoring key; it stays in the settings:"
                           << error;
        return false;
    }
    doc.erase(k::CORVANE_API_KEY);
    return true;
}

// Gives the name under which the unusable content can be found, without its folder. The time comes
// from the given clock, or from the system when there is none; 5 March 2024, 14:07:09 gives the
// ending ".corrupted-20240305140709". Copying is tried when renaming fails, and then the original
// file also stays in place.
QString move_aside(const QString& settings_file, const Clock* clock) {
    const QDateTime now = clock ? clock->now() : QDateTime::currentDateTime();
    const QString aside =
        settings_file + QStringLiteral(".corrupted-") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
    if (QFile::rename(settings_file, aside) || QFile::copy(settings_file, aside))
        return QFileInfo(aside).fileName();
    qCWarning(lcStore) << "could not move the unusable settings file aside";
    return QFileInfo(settings_file).fileName();
}

// Works on a copy, so saving leaves the live record unchanged. An interval set by hand as 3 is
// written as 3.0; a missing or non-numeric interval is left alone.
ordered_json with_decimal_interval(const ordered_json& record) {
    ordered_json out = record;
    const auto it = out.find(account_field::INTERVAL_HOURS);
    if (it != out.end() && (it->is_number_integer()))
        *it = it->get<double>();
    return out;
}

} // namespace

// The same path goes into csv_path and the default campaign, so the two agree in a fresh document.
// The order of the entries is also the order of keys in a document made by repaired_document().
ordered_json DEFAULT_SETTINGS(const QString& default_csv) {
    const std::string csv = default_csv.toStdString();
    return ordered_json{{k::ACCOUNTS, DEFAULT_ACCOUNTS()},
                        {k::CSV_PATH, csv},
                        {k::MAILING_ADDRESS, ""},
                        {k::CORVANE_STATUS, ordered_json::object()},
                        {k::CHECK_UPDATES_ON_STARTUP, true},
                        {k::SKIP_UPDATE_VERSION, ""},
                        {k::CAMPAIGNS, ordered_json{{DEFAULT_CAMPAIGN_NAME, csv}}},
                        {k::ACTIVE_CAMPAIGN, DEFAULT_CAMPAIGN_NAME}};
}

// Goes through the adopting constructor so that default accounts are moved into accounts_ just
// like loaded ones.
Settings::Settings(const QString& default_csv)
    : Settings(Adopt{}, DEFAULT_SETTINGS(default_csv), default_csv) {}

// Takes the document over and splits it. Each element of the accounts list must be a JSON object,
// as SendingAccount requires; repaired_document() ensures this for loaded files. A document that
// is not an object becomes an empty one, and accounts that are not a list are dropped.
Settings::Settings(Adopt, ordered_json document, const QString& default_csv)
    : document_(std::move(document)), default_csv_(default_csv) {
    if (!document_.is_object())
        document_ = ordered_json::object();
    const auto it = document_.find(k::ACCOUNTS);
    if (it != document_.end()) {
        if (it->is_array()) {
            for (ordered_json& record : *it)
                accounts_.push_back(std::make_shared<SendingAccount>(std::move(record)));
        }
        // The records were moved from above, so what is left is of no use, and keeping the key
        // would give the accounts a second, stale home.
        document_.erase(it);
    }
}

Settings Settings::from_document(ordered_json document, const QString& default_csv) {
    return Settings(Adopt{}, std::move(document), default_csv);
}

// Clones every account instead of sharing the pointers, so changes to one Settings do not reach
// the other. An AccountPtr taken from the original is therefore not found by index_of() in the
// copy.
Settings::Settings(const Settings& other) : document_(other.document_), default_csv_(other.default_csv_) {
    accounts_.reserve(other.accounts_.size());
    for (const AccountPtr& acct : other.accounts_)
        accounts_.push_back(std::make_shared<SendingAccount>(*acct));
}

Settings& Settings::operator=(const Settings& other) {
    if (this != &other) {
        // The copy is completed before anything here changes, so an exception while copying leaves
        // this object as it was. Pointers taken from it earlier then refer to accounts it no
        // longer lists.
        Settings copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// An index out of range gives null, so the -1 of index_of() can be passed straight in.
AccountPtr Settings::account(int index) const {
    if (index < 0 || index >= account_count())
        return nullptr;
    return accounts_[static_cast<std::size_t>(index)];
}

// Looks for the same object, not the same email, so it still finds the right account when its
// address was edited or two accounts share one.
int Settings::index_of(const SendingAccount* account) const {
    for (std::size_t i = 0; i < accounts_.size(); ++i) {
        if (accounts_[i].get() == account)
            return static_cast<int>(i);
    }
    return -1;
}

// Ignores case and surrounding blanks on both sides. Of several accounts with the same address the
// first in the list is returned.
AccountPtr Settings::find_account(const QString& email) const {
    const QString wanted = email.trimmed();
    for (const AccountPtr& acct : accounts_) {
        if (acct->email().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return acct;
    }
    return nullptr;
}

// A null pointer is ignored, because the loops over accounts_ dereference each entry without a
// check.
void Settings::append_account(AccountPtr account) {
    if (account)
        accounts_.push_back(std::move(account));
}

AccountPtr Settings::remove_account(int index) {
    if (index < 0 || index >= account_count())
        return nullptr;
    // Taken before the erase so the account outlives its place in the list; other holders of the
    // pointer keep a valid object too.
    AccountPtr removed = accounts_[static_cast<std::size_t>(index)];
    accounts_.erase(accounts_.begin() + index);
    return removed;
}

// The fallback stands in for a missing key or a value of another type, but a stored empty text is
// returned as it is. csv_path() can therefore be "" even when a default path was given.
QString Settings::text(const char* key, const QString& fallback) const {
    const auto it = document_.find(key);
    if (it == document_.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

QString Settings::csv_path() const {
    return text(k::CSV_PATH, default_csv_);
}
void Settings::set_csv_path(const QString& path) {
    document_[k::CSV_PATH] = path.toStdString();
}
QString Settings::mailing_address() const {
    return text(k::MAILING_ADDRESS, QString());
}
void Settings::set_mailing_address(const QString& address) {
    document_[k::MAILING_ADDRESS] = address.toStdString();
}

// Returns a copy, so changes to it count only after set_corvane_status().
ordered_json Settings::corvane_status() const {
    const auto it = document_.find(k::CORVANE_STATUS);
    return it != document_.end() && it->is_object() ? *it : ordered_json::object();
}
void Settings::set_corvane_status(const ordered_json& status) {
    document_[k::CORVANE_STATUS] = status;
}

bool Settings::check_updates_on_startup() const {
    const auto it = document_.find(k::CHECK_UPDATES_ON_STARTUP);
    return it != document_.end() && it->is_boolean() ? it->get<bool>() : true;
}
void Settings::set_check_updates_on_startup(bool on) {
    document_[k::CHECK_UPDATES_ON_STARTUP] = on;
}

// DEFAULT_SETTINGS() has no entry for this key, so it stays out of the file until it is set and
// reads as true meanwhile.
bool Settings::list_unsubscribe_header() const {
    const auto it = document_.find(k::LIST_UNSUBSCRIBE_HEADER);
    return it != document_.end() && it->is_boolean() ? it->get<bool>() : true;
}
void Settings::set_list_unsubscribe_header(bool on) {
    document_[k::LIST_UNSUBSCRIBE_HEADER] = on;
}

// Domains are trimmed and lower-cased, and unusable caps are skipped: 5 and 5.0 both give 5, while
// 2.5, -1 and "5" give no entry. 0 is kept as a real cap. When two spellings of one domain both
// have usable values, the later one wins.
std::map<QString, int> Settings::domain_daily_caps() const {
    std::map<QString, int> caps;
    const auto it = document_.find(k::DOMAIN_DAILY_CAPS);
    if (it == document_.end() || !it->is_object())
        return caps;
    for (const auto& [domain, value] : it->items()) {
        double cap = -1;
        if (value.is_number_integer() || value.is_number_unsigned())
            cap = double(value.get<long long>());
        else if (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>())
            cap = value.get<double>();
        if (!(cap >= 0))
            continue;
        // A cap above the range of int becomes the largest int, since converting it directly would
        // be undefined.
        const double clamped = std::min(cap, double(std::numeric_limits<int>::max()));
        caps[QString::fromStdString(domain).trimmed().toLower()] = int(clamped);
    }
    return caps;
}

// Sets the cap of one domain, or removes it when cap is nullopt. With "Example.com": 5, "b.org":
// 2, "example.com ": 7 in the file, setting example.com to 4 leaves "example.com": 4, "b.org": 2;
// nullopt leaves only "b.org". Entries of other domains keep their spelling and value, usable or
// not.
void Settings::set_domain_daily_cap(const QString& domain, std::optional<int> cap) {
    const QString wanted = domain.trimmed().toLower();
    const auto it = document_.find(k::DOMAIN_DAILY_CAPS);
    const bool have_object = it != document_.end() && it->is_object();
    if (!cap && !have_object)
        return;
    // Rebuilt in order: the first entry that reads as this domain takes the new value in its place, and
    // any hand-written spellings of the same domain after it go, so one value is left that the engine reads.
    ordered_json rebuilt = ordered_json::object();
    bool placed = false;
    if (have_object) {
        for (const auto& [key, value] : it->items()) {
            if (QString::fromStdString(key).trimmed().toLower() != wanted) {
                rebuilt[key] = value;
            } else if (cap && !placed) {
                rebuilt[wanted.toStdString()] = *cap;
                placed = true;
            }
        }
    }
    if (cap && !placed)
        rebuilt[wanted.toStdString()] = *cap;
    // No empty object is left behind: once the last cap goes, the key goes too.
    if (rebuilt.empty())
        document_.erase(k::DOMAIN_DAILY_CAPS);
    else
        document_[k::DOMAIN_DAILY_CAPS] = std::move(rebuilt);
}

QString Settings::skip_update_version() const {
    return text(k::SKIP_UPDATE_VERSION, QString());
}
void Settings::set_skip_update_version(const QString& version) {
    document_[k::SKIP_UPDATE_VERSION] = version.toStdString();
}

// A missing, non-text or empty name reads as the default campaign, so the result is never empty as
// long as that constant is not.
QString Settings::active_campaign() const {
    const QString name = text(k::ACTIVE_CAMPAIGN, QString());
    return name.isEmpty() ? QString::fromUtf8(DEFAULT_CAMPAIGN_NAME) : name;
}
void Settings::set_active_campaign(const QString& name) {
    document_[k::ACTIVE_CAMPAIGN] = name.toStdString();
}

// Lists the campaigns in document order and leaves out entries whose path is not text, the same
// ones for which campaign_path() gives nullopt.
std::vector<std::pair<QString, QString>> Settings::campaigns() const {
    std::vector<std::pair<QString, QString>> out;
    const auto it = document_.find(k::CAMPAIGNS);
    if (it == document_.end() || !it->is_object())
        return out;
    for (const auto& [name, path] : it->items()) {
        if (path.is_string())
            out.emplace_back(QString::fromStdString(name), QString::fromStdString(path.get<std::string>()));
    }
    return out;
}

std::optional<QString> Settings::campaign_path(const QString& name) const {
    const auto it = document_.find(k::CAMPAIGNS);
    if (it == document_.end() || !it->is_object())
        return std::nullopt;
    const auto entry = it->find(name.toStdString());
    if (entry == it->end() || !entry->is_string())
        return std::nullopt;
    return QString::fromStdString(entry->get<std::string>());
}

// An existing campaign keeps its position and a new one goes to the end. A campaigns value that is
// missing or not an object is replaced by an empty set first, as indexing it by name could throw.
void Settings::set_campaign_path(const QString& name, const QString& path) {
    ordered_json& campaigns = document_[k::CAMPAIGNS];
    if (!campaigns.is_object())
        campaigns = ordered_json::object();
    campaigns[name.toStdString()] = path.toStdString();
}

bool Settings::remove_campaign(const QString& name) {
    const auto it = document_.find(k::CAMPAIGNS);
    if (it == document_.end() || !it->is_object())
        return false;
    return it->erase(name.toStdString()) > 0;
}

const char* Settings::native_newline() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

// Puts the file together from document_ and accounts_ without changing either. Known keys come
// first in table order and the rest in document order, so the layout stays the same from save to
// save. Throws SaveError when the text cannot be produced.
QByteArray Settings::to_file_bytes(const char* newline) const {
    ordered_json out = ordered_json::object();
    for (const char* key : TABLE_KEYS) {
        if (std::string(key) == k::ACCOUNTS) {
            ordered_json list = ordered_json::array();
            for (const AccountPtr& acct : accounts_)
                list.push_back(with_decimal_interval(acct->record()));
            out[key] = std::move(list);
        } else if (const auto it = document_.find(key); it != document_.end()) {
            out[key] = *it;
        }
    }
    for (const auto& [key, value] : document_.items()) {
        if (!is_table_key(key))
            out[key] = value;
    }
    std::string text;
    try {
        text = out.dump(2, ' ', true);
    } catch (const nlohmann::json::exception& e) {
        throw SaveError(std::string("settings cannot be written: ") + e.what());
    }
    // JSON text never holds a raw line break inside a value, so every '\n' is a line end.
    QByteArray bytes = QByteArray::fromStdString(text);
    bytes.append('\n');
    if (std::string_view(newline) != "\n")
        bytes.replace("\n", newline);
    return bytes;
}

QString settings_load_error_text(const QString& name) {
    return QStringLiteral("Couldn't read the existing settings file -- it was renamed to ") + name +
           QStringLiteral(" and a fresh empty settings file will be used. Your sending accounts will need to "
                          "be re-added.");
}

SettingsLoadResult load_settings(CredentialVault* vault, const Clock* clock) {
    return load_settings_from(SETTINGS_FILE(), DEFAULT_CSV(), vault, clock);
}

// A missing file is a normal first start: defaults and no error text. Any failure to read, parse
// or repair sets the file aside and returns defaults with an error text. Otherwise the result
// carries the warnings and whether the key moved; as nothing is written back here, a moved key
// remains in the file on disk until the next save.
SettingsLoadResult load_settings_from(const QString& settings_file, const QString& default_csv,
                                      CredentialVault* vault, const Clock* clock) {
    if (!QFileInfo::exists(settings_file))
        return {Settings(default_csv), QString(), {}};
    ordered_json doc;
    QStringList warnings;
    try {
        // Declared inside the try block so that it is closed before the handler runs; Windows
        // would not rename a file that is still open here.
        QFile file(settings_file);
        if (!file.open(QIODevice::ReadOnly))
            throw UnusableFile("cannot read: " + file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        // readAll() returns what it got before an error, so without this check a partly read file
        // could be taken for the whole.
        if (file.error() != QFileDevice::NoError)
            throw UnusableFile("cannot read: " + file.errorString().toStdString());
        doc = repaired_document(parse_limited(bytes), default_csv, &warnings);
    } catch (const std::exception& e) {
        qCWarning(lcStore) << "unusable settings file:" << e.what();
        const QString name = move_aside(settings_file, clock);
        return {Settings(default_csv), settings_load_error_text(name), {}};
    }
    // A separate try block: by now the document is usable, and trouble with the vault must not
    // cause the settings file to be set aside.
    bool key_moved = false;
    try {
        key_moved = move_api_key_to_vault(doc, vault);
    } catch (const std::exception& e) {
        qCWarning(lcStore) << "moving the monitoring key failed; it stays in the settings:" << e.what();
    }
    for (const QString& warning : warnings)
        qCWarning(lcStore) << "settings repaired:" << warning;
    return {Settings::from_document(std::move(doc), default_csv), QString(), warnings, key_moved};
}

void save_settings(const Settings& settings) {
    save_settings_to(settings, SETTINGS_FILE());
}

namespace {

// State shared by all saves in the process. The ticket counter is atomic because tickets are drawn
// without the mutex; the map may be touched only while holding it.
struct SettingsWrites {
    std::mutex mutex;
    std::atomic<std::uint64_t> last_ticket{0};
    QHash<QString, std::uint64_t> written; // the latest ticket on file, per settings file
};

SettingsWrites& settings_writes() {
    // Created on first use; the language makes this initialization safe when several threads
    // arrive at once.
    static SettingsWrites writes;
    return writes;
}

} // namespace

// Tickets start at 1, so the 0 that a path not yet written has in the map is older than any of
// them.
std::uint64_t next_settings_write_ticket() {
    return ++settings_writes().last_ticket;
}

// Writes the bytes unless a newer ticket has already been written to this path, and tells whether
// it wrote. If tickets 1 and 2 are drawn and 2 is written first, 1 then returns false and the
// newer content stays. An equal ticket may write again. Paths are compared as text, so callers
// should spell the same file the same way.
bool write_settings_bytes(const QString& settings_file, const QByteArray& bytes, std::uint64_t ticket) {
    SettingsWrites& writes = settings_writes();
    // One write at a time: two of them share the ".tmp" file of the atomic replace.
    std::lock_guard lock(writes.mutex);
    std::uint64_t& on_file = writes.written[settings_file];
    if (ticket < on_file)
        return false;
    atomic_write_file(settings_file, bytes);
    // Recorded only after the write returned. If it throws, the previous ticket stands and the
    // same ticket can be tried again.
    on_file = ticket;
    return true;
}

void save_settings_to(const Settings& settings, const QString& settings_file) {
    // Drawn before the bytes are built, so the content is at least as recent as its ticket. In the
    // other order, older content could get a later ticket and replace newer settings. The result
    // of the write is not needed: false means a later save is already on file.
    const std::uint64_t ticket = next_settings_write_ticket();
    write_settings_bytes(settings_file, settings.to_file_bytes(), ticket);
}

} // namespace zorodi
