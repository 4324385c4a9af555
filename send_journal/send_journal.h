#pragma once
// Public interface of the send journal: the durable record of send attempts and the lookup of their latest
// states. What a state means for a queue row is the store's business.

#include "send_journal/journal_state.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace send_journal {

bool is_terminal_state(const QString& state); // the text of a terminal JournalState

struct AttemptState {
    std::optional<JournalState> state; // nullopt for a stored text no version of the program writes
    std::optional<QString> result_message;
    std::optional<QString> completed_at;
    QString to_addr;       // the canonical recipient the attempt was addressed to
    QString account_email; // the sending account that made the attempt

    bool operator==(const AttemptState&) const = default;
};

// 32 lower-case hex digits of a random version-4 UUID.
QString new_message_id();

// The new attempt_id, or nullopt if nothing was committed (the caller must then not contact the server).
// message_id_header is the Message-ID the message will carry, without angle brackets; empty: none kept.
std::optional<std::int64_t> begin_attempt(const QString& db_path, const QString& message_id,
                                          const QString& queue_path, const QString& account_email,
                                          const QString& to_addr, const QString& subject, const QString& body,
                                          const QString& message_id_header = {});

// Throws std::invalid_argument("not a terminal state: '<state>'") for a non-terminal state;
// otherwise true when committed (also for an unknown attempt_id), false on failure.
bool complete_attempt(const QString& db_path, std::int64_t attempt_id, const QString& state,
                      const QString& result_message);
bool complete_attempt(const QString& db_path, std::int64_t attempt_id, JournalState state,
                      const QString& result_message);

std::optional<AttemptState> latest_attempt_state(const QString& db_path, const QString& message_id,
                                                 const QString& queue_path);

// The latest attempt of one identifier; index is its position in the message_ids asked for.
struct LatestAttempt {
    qsizetype index = 0;
    AttemptState attempt;

    bool operator==(const LatestAttempt&) const = default;
};

// The latest attempt of each identifier for this queue file that has one, in the order of message_ids;
// identifiers never attempted are left out, so a large queue with few attempts costs little. All are read on
// one connection in one read transaction, so they form one consistent view. nullopt when the journal
// cannot be read, however far the lookups got.
using LatestAttempts = std::vector<LatestAttempt>;
std::optional<LatestAttempts> latest_attempt_states(const QString& db_path, const QString& queue_path,
                                                    const QStringList& message_ids);

} // namespace send_journal
