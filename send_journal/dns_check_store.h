#pragma once
// The last DNS pre-flight of each sending domain, kept beside the send attempts so the Health Check tab
// shows it at the next start and a Start question is asked once a day, not once a run.

#include <QString>

#include <optional>
#include <vector>

namespace send_journal {

struct StoredDnsCheck {
    QString domain;
    QString checked_at;         // YYYY-MM-DDTHH:MM:SS, local time
    QString lines;              // the check's lines in their stored form
    QString start_confirmed_on; // YYYY-MM-DD: the day the person last chose to start despite it; or empty

    bool operator==(const StoredDnsCheck&) const = default;
};

// Every stored check, in domain order; nullopt when the journal cannot be read.
std::optional<std::vector<StoredDnsCheck>> load_dns_checks(const QString& db_path);
// Replaces the stored checks of these domains in one transaction; their start confirmations stay.
bool save_dns_checks(const QString& db_path, const std::vector<StoredDnsCheck>& checks);
// Records that the person chose to start despite this domain's check on that day (YYYY-MM-DD).
bool confirm_dns_start(const QString& db_path, const QString& domain, const QString& day);

} // namespace send_journal
