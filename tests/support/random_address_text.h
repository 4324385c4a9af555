#pragma once

// Random text that often comes close to an e-mail address, for comparing address readers with each other.
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace zorodi_test {

// Pieces that make up addresses, near-addresses and the characters the parser treats specially; the first
// ten are the characters of plain addresses.
inline const QStringList& address_fragments() {
    using namespace Qt::StringLiterals;
    static const QStringList fragments{u"a"_s,      u"z"_s,   u"0"_s,          u"9"_s,      u"-"_s,
                                       u"."_s,      u"@"_s,   u"_"_s,          u"%"_s,      u"+"_s,
                                       u"Q"_s,      u" "_s,   u"\t"_s,         u"<"_s,      u">"_s,
                                       u"\""_s,     u"("_s,   u")"_s,          u","_s,      u";"_s,
                                       u"\\"_s,     u"ü"_s,   u"\uFEFF"_s,     u"\u00A0"_s, u"\u200B"_s,
                                       u"\u0001"_s, u"x.y"_s, u"ann@ex.org"_s, u"b.co"_s,   u"\U0001F600"_s};
    return fragments;
}

inline QString random_address_text(QRandomGenerator& random, int max_pieces) {
    const QStringList& fragments = address_fragments();
    QString text;
    const int pieces = int(random.bounded(max_pieces + 1));
    for (int i = 0; i < pieces; ++i) {
        // Mostly address characters, so that many texts come close to an address.
        text += random.bounded(4) == 0 ? fragments[int(random.bounded(qsizetype(fragments.size())))]
                                       : fragments[int(random.bounded(10))];
    }
    return text;
}

} // namespace zorodi_test
