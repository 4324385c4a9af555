#pragma once
// The generated data folder the benchmarks of the pass and the window start from, and their measures.

#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>

namespace zorodi::bench {

double ms_since(std::chrono::steady_clock::time_point start);

// The peak resident memory of this process in KB (Linux), -1 where it cannot be read.
long peak_kb_of_self();

// Account `i` of a generated list: verified, enabled, 40 a day, its day begun two hours before `now`;
// the accounts share seven sending domains.
nlohmann::ordered_json generated_account(int i, const QDateTime& now);

// The settings with these accounts and the queue file at its default place.
nlohmann::ordered_json settings_with(const AppPaths& paths, nlohmann::ordered_json accounts);
void write_settings_file(const AppPaths& paths, const nlohmann::ordered_json& settings);

// Queue row `i`, its recipients at 500 companies; a "sent" row has a send date.
QueueRow generated_row(int i, const QString& status);

} // namespace zorodi::bench
