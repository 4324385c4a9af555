/*
 * Turns the latest journal attempt of a queue row into a correction of that row, made in place,
 * and counts the results. The rule picks a branch by the attempt's state, and each branch first
 * names the row statuses that must stand. The status a branch writes is among those it leaves
 * alone, so applying the rule again changes nothing. The returned outcome is what tally adds to
 * the totals.
 */
#include "send_journal/reconcile_rule.h"

#include <initializer_list>

namespace send_journal {

namespace {

bool is_one_of(const QString& status, std::initializer_list<const char*> values) {
    for (const char* value : values) {
        if (status == QLatin1StringView(value))
            return true;
    }
    return false;
}

RuleOutcome set_status(QueueRow& row, const char* status) {
    row.status = QString::fromLatin1(status);
    return RuleOutcome::Changed;
}

} // namespace

RuleOutcome apply_reconcile_rule(const AttemptState& latest, QueueRow& row) {
    const QString& state = latest.state;
    if (state == QLatin1StringView(STATE_ACCEPTED)) {
        // An accepted attempt outranks every other row status: a row marked "error" still becomes
        // "sent".
        if (row.status == u"sent")
            return RuleOutcome::Unchanged;
        row.status = QStringLiteral("sent");
        // A date already in the row is kept; the fixed text stands in only when the attempt has no
        // completion time either.
        if (row.date_sent.isEmpty())
            row.date_sent = latest.completed_at.value_or(QString::fromLatin1(RECOVERED_DATE_TEXT));
        return RuleOutcome::Recovered;
    }
    if (state == QLatin1StringView(STATE_RECIPIENT_PERMANENT)) {
        // A later refusal never takes back "sent".
        if (is_one_of(row.status, {"sent", "error"}))
            return RuleOutcome::Unchanged;
        return set_status(row, "error");
    }
    if (state == QLatin1StringView(STATE_RECIPIENT_TEMPORARY)) {
        // Puts a row such as "unknown" back to "approved", while "draft" and "skip" hold.
        if (is_one_of(row.status, {"approved", "sent", "error", "draft", "skip"}))
            return RuleOutcome::Unchanged;
        return set_status(row, "approved");
    }
    // A pending attempt is one whose outcome was never recorded: as uncertain as an unknown one.
    if (state == QLatin1StringView(STATE_UNKNOWN) || state == QLatin1StringView(STATE_PENDING)) {
        if (is_one_of(row.status, {"sent", "unknown"}))
            return RuleOutcome::Unchanged;
        return set_status(row, "unknown");
    }
    // account_error, and anything the file should not hold: an account's trouble never decides a row.
    return RuleOutcome::Unchanged;
}

void tally(ReconcileResult& result, RuleOutcome outcome) {
    if (outcome == RuleOutcome::Unchanged)
        return;
    // A recovered row counts twice over: one Changed and one Recovered outcome give changed 2,
    // recovered 1.
    ++result.changed;
    if (outcome == RuleOutcome::Recovered)
        ++result.recovered;
}

} // namespace send_journal
