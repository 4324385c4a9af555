#pragma once
// The state of one send attempt as the journal stores it.

#include <QStringView>

#include <array>
#include <optional>

namespace send_journal {

// Pending until the outcome is recorded; the other five are the terminal outcomes of a send.
enum class JournalState { Pending, Accepted, RecipientPermanent, RecipientTemporary, AccountError, Unknown };

inline constexpr std::array<JournalState, 6> ALL_JOURNAL_STATES = {
    JournalState::Pending,
    JournalState::Accepted,
    JournalState::RecipientPermanent,
    JournalState::RecipientTemporary,
    JournalState::AccountError,
    JournalState::Unknown,
};

// The stored texts.
inline constexpr const char* STATE_PENDING = "pending";
inline constexpr const char* STATE_ACCEPTED = "accepted";
inline constexpr const char* STATE_RECIPIENT_PERMANENT = "recipient_permanent";
inline constexpr const char* STATE_RECIPIENT_TEMPORARY = "recipient_temporary";
inline constexpr const char* STATE_ACCOUNT_ERROR = "account_error";
inline constexpr const char* STATE_UNKNOWN = "unknown";

constexpr QStringView journal_state_text(JournalState state) {
    switch (state) {
    case JournalState::Pending:
        return u"pending";
    case JournalState::Accepted:
        return u"accepted";
    case JournalState::RecipientPermanent:
        return u"recipient_permanent";
    case JournalState::RecipientTemporary:
        return u"recipient_temporary";
    case JournalState::AccountError:
        return u"account_error";
    case JournalState::Unknown:
        return u"unknown";
    }
    return u"unknown";
}

// Exact and case-sensitive; nullopt for a text no version of the program writes.
inline std::optional<JournalState> journal_state_from_text(QStringView text) {
    for (JournalState state : ALL_JOURNAL_STATES) {
        if (text == journal_state_text(state))
            return state;
    }
    return std::nullopt;
}

constexpr bool is_terminal(JournalState state) {
    return state != JournalState::Pending;
}

} // namespace send_journal
