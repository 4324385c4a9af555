/*
 * Builds the accounts, settings and queue rows that benchmarks start from, and measures elapsed
 * time and peak memory. Accounts from generated_account are gathered by the caller into an array,
 * wrapped by settings_with and put on disk by write_settings_file; queue rows are only returned,
 * and saving them is left to the caller. The functions share no state, and the same index gives
 * the same addresses in every run, while message ids are new on each call.
 */
#include "bench/bench_data.h"

#include "send_journal/send_journal.h"
#include "zizedide_zorodi/store/timestamps.h"

#include <QFile>

namespace zorodi::bench {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

long peak_kb_of_self() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   5120 kB" loses its six-character label and the padding, then is
    // split at the space, giving 5120.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

nlohmann::ordered_json generated_account(int i, const QDateTime& now) {
    return {{"email", QStringLiteral("sender%1@outreach%2.example").arg(i).arg(i % 7).toStdString()},
            {"host", "smtp.example"},
            {"port", 587},
            {"daily_cap", 40},
            {"interval_hours", 0.25},
            {"stagger_minutes", 0},
            {"enabled", true},
            {"sent_today", 0},
            {"last_reset_date", format_iso_date(now.date()).toStdString()},
            {"day_reset_time", format_iso_micro(now.addSecs(-7200)).toStdString()},
            {"verified", true}};
}

// The accounts are taken by value and moved into the document, so a caller that moves its array in
// avoids copying a long list.
nlohmann::ordered_json settings_with(const AppPaths& paths, nlohmann::ordered_json accounts) {
    return {{"accounts", std::move(accounts)},
            {"csv_path", paths.default_csv.toStdString()},
            {"mailing_address", "1 Main St, Springfield"}};
}

void write_settings_file(const AppPaths& paths, const nlohmann::ordered_json& settings) {
    QFile file(paths.settings_file);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(settings.dump(2)));
}

// The placeholders stay unfilled in the subject and body. Rows 3 and 503 share the domain
// company3.example but have different addresses.
QueueRow generated_row(int i, const QString& status) {
    QueueRow r;
    r.name = QStringLiteral("Firstname%1 Lastname").arg(i);
    r.email = QStringLiteral("firstname%1.lastname@company%2.example").arg(i).arg(i % 500);
    r.subject = QStringLiteral("Quick question, {{first_name}}");
    r.body = QStringLiteral("Hi {{first_name}},\n\nA short note about {{name}}'s team.\n\nBest,\nSam");
    r.status = status;
    if (status == QLatin1String("sent"))
        r.date_sent = QStringLiteral("2026-12-01T10:00:00");
    r.message_id = send_journal::new_message_id();
    return r;
}

} // namespace zorodi::bench
