/*
 * Makes and checks Message-IDs, handled here without their angle brackets. A new one joins a
 * random UUID to the domain of the From mailbox, and falls back to "localhost" when no plain
 * domain can be derived. The check is independent of that and looks only at the form of the
 * identifier.
 */
#include "smtp_zorodi/message_id.h"

#include "smtp_zorodi/mailbox_parser.h"

#include <QUrl>
#include <QUuid>

namespace smtp_zorodi {

namespace {

bool is_dot_atom_domain(const QString& domain) {
    if (domain.isEmpty() || domain.startsWith(u'.') || domain.endsWith(u'.') || domain.contains(u".."))
        return false;
    for (QChar c : domain) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'))
            return false;
    }
    return true;
}

QString domain_of(const QString& from_addr) {
    const auto mailbox = parse_single_mailbox(from_addr.trimmed());
    // If the text is not a single mailbox, whatever follows its last "@" is still tried. The last
    // one counts because a quoted local part may contain another.
    const QString address = mailbox ? mailbox->address : from_addr.trimmed();
    const qsizetype at = address.lastIndexOf(u'@');
    if (at < 0)
        return {};
    QString domain = address.mid(at + 1).trimmed().toLower();
    // The mailbox parser accepts dots at the edges, but the check below does not: ".Host.Org."
    // becomes "host.org".
    while (domain.startsWith(u'.'))
        domain.remove(0, 1);
    while (domain.endsWith(u'.'))
        domain.chop(1);
    // An international domain goes in its ASCII form; a header must not carry raw UTF-8 here.
    const QString ace = QString::fromLatin1(QUrl::toAce(domain));
    // A bracketed domain literal fails this check and yields an empty string.
    return is_dot_atom_domain(ace) ? ace : QString();
}

} // namespace

QString new_message_id_header(const QString& from_addr) {
    const QString domain = domain_of(from_addr);
    return QUuid::createUuid().toString(QUuid::Id128) + u'@' +
           (domain.isEmpty() ? QStringLiteral("localhost") : domain);
}

bool is_usable_message_id(const QString& id) {
    const qsizetype at = id.indexOf(u'@');
    // `at <= 0` covers both a missing "@" and one with nothing before it.
    if (at <= 0 || at != id.lastIndexOf(u'@') || at == id.size() - 1 || id.size() > 900)
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7f || u == '<' || u == '>')
            return false;
    }
    return true;
}

} // namespace smtp_zorodi
