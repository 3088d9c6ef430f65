#pragma once

#include "core/identity/action_dedup_ledger.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// One decision of the user on a suggestion, as the next suggestion pass learns from it.
struct SuggestionFeedbackRecord {
    enum class Kind { accepted, skipped, completed, draftOnly };

    QString actionID;
    QString title;
    Kind kind = Kind::accepted;
    QDateTime at;
    bool operator==(const SuggestionFeedbackRecord&) const = default;
};

// Turns the user's past decisions into a de-duplication memory (so a suggestion taken or turned
// down is not proposed again for a while) and into the recently rejected and accepted titles the
// synthesis prompt shows. Pure; any thread.
class SuggestionFeedback {
public:
    SuggestionFeedback() = delete;

    // The records replayed oldest first into an empty ledger: skipped as skipped, the other kinds
    // as adopted, each noted at its own time under its title key with its action id.
    static ActionDedupLedger ledger(const QList<SuggestionFeedbackRecord>& records, const ActionDedupLedger::Policy& policy);
    // The newest distinct trimmed titles of skipped (accepted) records, at most `limit`.
    static QStringList rejectedTitles(const QList<SuggestionFeedbackRecord>& records, qsizetype limit);
    static QStringList acceptedTitles(const QList<SuggestionFeedbackRecord>& records, qsizetype limit);

private:
    static QStringList titles(SuggestionFeedbackRecord::Kind kind, const QList<SuggestionFeedbackRecord>& records,
                              qsizetype limit);
};

} // namespace vesk
