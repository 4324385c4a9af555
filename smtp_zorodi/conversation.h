#pragma once
// The SMTP conversation of one send, classified by where it failed.

#include "smtp_zorodi/smtp_zorodi.h"

#include <QByteArray>
#include <QString>

namespace smtp_zorodi {

// Connects, greets, encrypts (implicit TLS or STARTTLS, never a login in the clear), logs in and hands the
// built message over for the canonical recipient `to`; blocks the calling thread. Every failure becomes a
// classified result, none an exception.
SendResult run_conversation(const SendRequest& request, const SendOptions& options, quint16 port,
                            const QString& to, QByteArray message);

} // namespace smtp_zorodi
