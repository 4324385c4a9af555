#pragma once

#include "zizedide_zorodi/store/sending_account.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace zorodi {

// The four monitors in display order: key and label.
extern const std::vector<std::pair<const char*, const char*>> MONITOR_LABELS;

inline constexpr const char* HEALTH_TAB_TITLE = "Corvane Health Check";
inline constexpr const char* NO_DOMAINS_TEXT =
    "Add a sending account on the Zorodi tab first -- domains to check come from the accounts configured "
    "there.";

// Every distinct domain of the accounts' addresses (after the first "@", trimmed, lower case), sorted.
QStringList zorodi_domains(const std::vector<std::shared_ptr<SendingAccount>>& accounts);

// The line under the key: not linked, key not recognised, or linked with the account's address.
QString link_status_line(const nlohmann::ordered_json& corvane_status);
bool is_linked(const nlohmann::ordered_json& corvane_status);

// One domain's four lines before any result arrived.
QStringList not_checked_lines();
// One domain's four lines for its domain-status result.
QStringList monitor_lines(const nlohmann::ordered_json& result);
// The text beside "Refresh results" once a refresh came back; results in domain order.
QString refresh_status_text(const std::vector<std::pair<QString, nlohmann::ordered_json>>& results,
                            QTime now);

} // namespace zorodi
