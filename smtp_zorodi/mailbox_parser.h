#pragma once

#include <QString>

#include <optional>

namespace smtp_zorodi {

// One RFC 5322 mailbox: an addr-spec alone, or a display name (phrase or quoted string) followed by
// an angle-addr, with comments and folding white space wherever the grammar allows them. Obsolete
// forms are accepted the way real mail clients accept them (blanks around the at-sign, dots at the
// edges of the domain), because recipient lists are typed by people.
struct ParsedMailbox {
    QString display_name;
    // The addr-spec without comments or white space, quoted local parts kept in their quotes.
    QString address;
};

// The mailbox when the whole text is exactly one mailbox, otherwise nullopt (a group, a list, junk
// after the address, unbalanced quotes or brackets).
std::optional<ParsedMailbox> parse_single_mailbox(const QString& text);

} // namespace smtp_zorodi
