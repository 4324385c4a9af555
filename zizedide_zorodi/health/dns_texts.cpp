/*
 * Turns the results of a DNS check into the words shown to the user and into the JSON text they
 * are stored as. Display goes through dns_line_text; storage goes through dns_lines_to_json and
 * dns_lines_from_json, which share kind_key and verdict_key so that both directions use the same
 * words. Reading back starts from unchecked_dns_lines, so whatever the stored text lacks stays not
 * checked. The functions keep no state between calls.
 */
#include "zizedide_zorodi/health/dns_texts.h"

#include <nlohmann/json.hpp>

namespace zorodi {

namespace {

using json = nlohmann::json;

// These keys are part of the stored form: after a key is renamed, older stored lines of that kind
// match nothing and come back not checked.
const char* kind_key(DnsRecordKind kind) {
    switch (kind) {
    case DnsRecordKind::MX:
        return "mx";
    case DnsRecordKind::SPF:
        return "spf";
    case DnsRecordKind::DKIM:
        return "dkim";
    case DnsRecordKind::DMARC:
        return "dmarc";
    }
    return "mx";
}

const char* verdict_key(DnsVerdict verdict) {
    switch (verdict) {
    case DnsVerdict::Good:
        return "good";
    case DnsVerdict::Weak:
        return "weak";
    case DnsVerdict::Missing:
        return "missing";
    case DnsVerdict::NotChecked:
        return "not_checked";
    }
    return "not_checked";
}

// Inverts verdict_key by trying each verdict, so there is no second table to keep in step. A new
// verdict must join this list, or its stored lines are ignored on reading.
std::optional<DnsVerdict> verdict_of(const std::string& key) {
    for (DnsVerdict v : {DnsVerdict::Good, DnsVerdict::Weak, DnsVerdict::Missing, DnsVerdict::NotChecked}) {
        if (key == verdict_key(v))
            return v;
    }
    return std::nullopt;
}

} // namespace

QString dns_mark(DnsVerdict verdict) {
    switch (verdict) {
    case DnsVerdict::Good:
        return QStringLiteral("\u2713");
    case DnsVerdict::Weak:
        return QStringLiteral("\u26a0");
    case DnsVerdict::Missing:
        return QStringLiteral("\u2717");
    case DnsVerdict::NotChecked:
        return QStringLiteral("\u25cb");
    }
    return QStringLiteral("\u25cb");
}

QString dns_label(DnsRecordKind kind) {
    // The label is the stored key in capitals, "spf" giving "SPF", so changing a key changes the
    // display too.
    return QString::fromLatin1(kind_key(kind)).toUpper();
}

QString dns_line_text(const DnsLine& line) {
    // The full stop is added here, so a sentence must come without one.
    return dns_mark(line.verdict) + QLatin1Char(' ') + dns_label(line.kind) + QStringLiteral(": ") + line.sentence +
           QLatin1Char('.');
}

std::vector<DnsLine> unchecked_dns_lines() {
    std::vector<DnsLine> lines;
    for (DnsRecordKind kind : DNS_RECORD_KINDS)
        lines.push_back(DnsLine{kind, DnsVerdict::NotChecked, QString::fromUtf8(DNS_NOT_CHECKED_YET_TEXT)});
    return lines;
}

QString dns_checked_text(const std::optional<QDateTime>& checked_at) {
    if (!checked_at)
        return QString::fromUtf8(DNS_NEVER_CHECKED_TEXT);
    return QStringLiteral("Last checked %1.").arg(checked_at->toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QString missing_required_records(const std::vector<DnsLine>& lines) {
    bool spf = false;
    bool dmarc = false;
    for (const DnsLine& line : lines) {
        // Weak and NotChecked do not count, so an unreachable DNS never names a record as missing.
        // Missing MX or DKIM passes this test but sets neither flag.
        if (line.verdict != DnsVerdict::Missing)
            continue;
        spf = spf || line.kind == DnsRecordKind::SPF;
        dmarc = dmarc || line.kind == DnsRecordKind::DMARC;
    }
    if (spf && dmarc)
        return QStringLiteral("SPF or DMARC");
    return spf ? QStringLiteral("SPF") : dmarc ? QStringLiteral("DMARC") : QString();
}

QString missing_records_text(const QString& domain, const QString& records) {
    // Both values go in with one arg call, so a "%2" inside the domain would not be taken for a
    // placeholder.
    return QStringLiteral("%1 has no %2 record. Gmail, Yahoo and Outlook may reject or spam-folder these "
                          "messages.")
        .arg(domain, records);
}

QString missing_records_question(const QString& domain, const QString& records) {
    return missing_records_text(domain, records) + QStringLiteral(" Start anyway?");
}

std::string dns_lines_to_json(const std::vector<DnsLine>& lines) {
    json array = json::array();
    for (const DnsLine& line : lines)
        array.push_back({{"kind", kind_key(line.kind)},
                         {"verdict", verdict_key(line.verdict)},
                         {"sentence", line.sentence.toStdString()}});
    return array.dump();
}

std::vector<DnsLine> dns_lines_from_json(const std::string& text) {
    std::vector<DnsLine> lines = unchecked_dns_lines();
    // With exceptions off, broken text yields a discarded value, which is not an array, and the
    // unchecked lines are returned.
    const json array = json::parse(text, nullptr, false);
    if (!array.is_array())
        return lines;
    for (const json& item : array) {
        // The contains tests must come first: operator[] on a const object requires the key to
        // exist.
        if (!item.is_object() || !item.contains("kind") || !item["kind"].is_string() ||
            !item.contains("verdict") || !item["verdict"].is_string() || !item.contains("sentence") ||
            !item["sentence"].is_string())
            continue;
        const std::optional<DnsVerdict> verdict = verdict_of(item["verdict"].get<std::string>());
        // Filling fixed lines keeps their order and number whatever was stored: unknown kinds
        // match nothing, and of two entries of one kind the later wins.
        for (DnsLine& line : lines) {
            if (verdict && item["kind"].get<std::string>() == kind_key(line.kind))
                line = DnsLine{line.kind, *verdict, QString::fromStdString(item["sentence"].get<std::string>())};
        }
    }
    return lines;
}

} // namespace zorodi
