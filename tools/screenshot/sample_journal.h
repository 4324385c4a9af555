#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zorodi {

// A month of sends from the sample accounts, as the journal would hold them after it, for the Dashboard
// tab's picture. False when the journal could not be written.
bool write_sample_journal(const QString& journal_path, const QString& queue_path, const QStringList& accounts,
                          const QDateTime& now);

// What reading the first account's mailbox found over the last days, today's among it, for the results
// panel, the Dashboard's replies and bounces and the "Replies and bounces" window. False when the journal
// could not be written.
bool write_sample_mailbox_events(const QString& journal_path, const QString& account, const QDateTime& now);

} // namespace zorodi
