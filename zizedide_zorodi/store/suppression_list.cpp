#include "zizedide_zorodi/store/suppression_list.h"

#include "smtp_zorodi/smtp_zorodi.h"
#include "zizedide_zorodi/store/app_paths.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/store_log.h"

#include <QFileInfo>

#include <algorithm>

namespace zorodi {

namespace {

#ifdef Q_OS_WIN
constexpr QStringView LINE_END = u"\r\n";
#else
constexpr QStringView LINE_END = u"\n";
#endif

// Surrogates sort after U+E000..U+FFFF by code point, although their units are smaller.
char16_t code_point_key(char16_t unit) {
    if (unit >= 0xD800)
        return unit >= 0xE000 ? static_cast<char16_t>(unit - 0x800) : static_cast<char16_t>(unit + 0x2000);
    return unit;
}

void sort_by_code_point(QStringList& list) {
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return code_point_less(a, b); });
}

} // namespace

bool code_point_less(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return code_point_key(x) < code_point_key(y);
    }
    return a.size() < b.size();
}

QString _canonicalize_suppression_entry(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(trimmed))
        return *std::move(canonical);
    return trimmed.toLower();
}

SuppressionList::SuppressionList() : SuppressionList(SUPPRESSION_FILE()) {}

SuppressionList::SuppressionList(QString path) : path_(std::move(path)) {}

QSet<QString> SuppressionList::load_suppression() {
    QSet<QString> addresses;
    if (!QFileInfo::exists(path_)) {
        last_malformed_.clear();
        return addresses;
    }
    const QString text = read_utf8_text_file(path_);

    addresses.reserve(text.count(u'\n') + 1);
    QStringList malformed;
    bool needs_rewrite = false;
    qsizetype start = 0;
    const qsizetype size = text.size();
    const QChar* const data = text.constData();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && data[end] != u'\n' && data[end] != u'\r')
            ++end;
        const QStringView line = QStringView(data + start, end - start).trimmed();
        if (end < size && data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n')
            ++end;
        start = end + 1;
        if (line.isEmpty())
            continue;
        const QString entry = line.toString();
        if (std::optional<QString> canonical = smtp_zorodi::normalize_single_recipient(entry)) {
            if (*canonical != entry)
                needs_rewrite = true;
            addresses.insert(*std::move(canonical));
        } else {
            malformed.append(entry);
        }
    }

    if (needs_rewrite) {
        try {
            write(QStringList(addresses.begin(), addresses.end()), malformed);
        } catch (const std::exception& e) {
            // The set is still right; a later load tries the rewrite again.
            qCWarning(lcStore) << "rewrite of the suppression list failed:" << e.what();
        }
    }
    last_malformed_ = std::move(malformed);
    return addresses;
}

void SuppressionList::add_to_suppression(const QString& email) {
    const QString entry = _canonicalize_suppression_entry(email);
    if (entry.isEmpty())
        return;
    QSet<QString> addresses = load_suppression();
    if (addresses.contains(entry))
        return;
    addresses.insert(entry);
    write(QStringList(addresses.begin(), addresses.end()), last_malformed_);
}

void SuppressionList::remove_from_suppression(const QString& email) {
    const QString entry = _canonicalize_suppression_entry(email);
    QSet<QString> addresses = load_suppression();
    addresses.remove(entry);
    QStringList malformed = last_malformed_;
    malformed.removeIf([&entry](const QString& line) { return line.toLower() == entry; });
    write(QStringList(addresses.begin(), addresses.end()), std::move(malformed));
}

void SuppressionList::write(QStringList entries, QStringList malformed) const {
    sort_by_code_point(entries);
    sort_by_code_point(malformed);
    QString text;
    qsizetype length = 0;
    for (const QString& line : std::as_const(entries))
        length += line.size() + LINE_END.size();
    for (const QString& line : std::as_const(malformed))
        length += line.size() + LINE_END.size();
    text.reserve(length);
    for (const QString& line : std::as_const(entries))
        text += line + LINE_END;
    for (const QString& line : std::as_const(malformed))
        text += line + LINE_END;
    // The reader drops a byte-order mark before the first line; an entry that itself begins with U+FEFF
    // gets one in front so that it reads back whole.
    if (text.startsWith(QChar(0xFEFF)))
        text.prepend(QChar(0xFEFF));
    atomic_write_file(path_, text.toUtf8());
}

} // namespace zorodi
