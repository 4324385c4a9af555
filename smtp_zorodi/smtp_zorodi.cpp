/*
 * Checks a request step by step and hands it to run_conversation only when all checks pass. The
 * order decides the outcome when several things are wrong: a port that is no number throws before
 * the recipient is looked at, and an unusable recipient is reported even when the port is 0.
 */
#include "smtp_zorodi/smtp_zorodi.h"

#include "smtp_zorodi/conversation.h"
#include "smtp_zorodi/message_builder.h"
#include "smtp_zorodi/printable_text.h"
#include "smtp_zorodi/smtp_log.h"

namespace smtp_zorodi {

SendResult send_email_classified(const SendRequest& request, const SendOptions& options) {
    bool numeric = false;
    const int port = request.port.trimmed().toInt(&numeric, 10);
    if (!numeric)
        throw std::invalid_argument("the port is not a whole number: '" + request.port.toStdString() + "'");

    const std::optional<QString> to = normalize_single_recipient(request.to_addr);
    if (!to) {
        qCDebug(lcSmtp) << "refused before connecting: not a single recipient";
        return {SendStatus::RecipientPermanent,
                QStringLiteral("Refusing to send: ") + quoted_for_reason(request.to_addr) +
                    QStringLiteral(" is not a single valid recipient address.")};
    }

    QByteArray message = build_message(
        {request.from_addr, *to, request.subject, request.body, request.list_unsubscribe_mailto,
         request.message_id});

    // Also keeps the cast to quint16 below exact; 65537 would wrap to 1.
    if (port < 1 || port > 65535)
        return {SendStatus::AccountError,
                QStringLiteral("Could not connect to %1:%2").arg(request.host.trimmed()).arg(port) +
                    REASON_SEPARATOR + QStringLiteral("the port must be between 1 and 65535"),
                AccountFailure::Connect};

    return run_conversation(request, options, static_cast<quint16>(port), *to, std::move(message));
}

std::pair<bool, QString> send_email(const SendRequest& request, const SendOptions& options) {
    const SendResult result = send_email_classified(request, options);
    return {result.status == SendStatus::Accepted, result.reason};
}

} // namespace smtp_zorodi
