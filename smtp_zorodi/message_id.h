#pragma once
// The Message-ID of a message we send: made by us before the send so that the journal can keep it and a
// bounce or a reply can be matched to the attempt later.

#include <QString>

namespace smtp_zorodi {

// "{32 hex digits}@{domain}" without angle brackets; the domain is the sending address's own (in its
// ASCII form), so nothing about this computer leaves with the message. An address without a usable
// domain gets "localhost".
QString new_message_id_header(const QString& from_addr);

// True for a value build_message accepts: no angle brackets, white space or control characters, one
// at-sign with something on both sides.
bool is_usable_message_id(const QString& id);

} // namespace smtp_zorodi
