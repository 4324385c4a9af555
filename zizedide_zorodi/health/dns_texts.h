#pragma once
// The wording of the DNS pre-flight that more than one place shows: the tab's section, the stored results,
// the Start question and the headless warning.

#include "zizedide_zorodi/health/dns_check.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorodi {

inline constexpr const char* DNS_SECTION_TITLE = "Your sending domains (checked from this computer)";
inline constexpr const char* CHECK_DNS_NOW_TEXT = "Check DNS now";
inline constexpr const char* DNS_CHECKING_TEXT = "Checking...";
inline constexpr const char* DNS_NOT_REACHED_TEXT = "DNS could not be reached -- not checked";
inline constexpr const char* DNS_NOT_CHECKED_YET_TEXT = "not checked yet -- click \"Check DNS now\"";
inline constexpr const char* DNS_NEVER_CHECKED_TEXT = "Not checked yet.";
inline constexpr const char* DNS_NO_RESOLVER_TEXT = "DNS checks are not available in this copy.";
inline constexpr const char* DNS_START_QUESTION_TITLE = "Missing DNS records";

// ✓ good, ⚠ weak, ✗ missing, ○ not checked.
QString dns_mark(DnsVerdict verdict);
QString dns_label(DnsRecordKind kind);
// "{mark} {label}: {sentence}."
QString dns_line_text(const DnsLine& line);
// A domain's four lines before any check: not checked yet.
std::vector<DnsLine> unchecked_dns_lines();

// The text beside "Check DNS now": when the shown results were checked, or that none were.
QString dns_checked_text(const std::optional<QDateTime>& checked_at);

// The names of the records a domain lacks that the large mailbox providers require: "SPF", "DMARC", or
// "SPF or DMARC" when both are missing; empty when neither is known to be missing.
QString missing_required_records(const std::vector<DnsLine>& lines);
// "{domain} has no {records} record. Gmail, Yahoo and Outlook may reject or spam-folder these messages."
QString missing_records_text(const QString& domain, const QString& records);
// The Start question: the text above and "Start anyway?".
QString missing_records_question(const QString& domain, const QString& records);

// The stored form of a domain's lines and back; lines that cannot be read come back not checked.
std::string dns_lines_to_json(const std::vector<DnsLine>& lines);
std::vector<DnsLine> dns_lines_from_json(const std::string& text);

} // namespace zorodi
