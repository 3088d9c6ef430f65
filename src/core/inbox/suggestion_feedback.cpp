#include "core/inbox/suggestion_feedback.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"

#include <QSet>

#include <algorithm>

namespace vesk {

ActionDedupLedger SuggestionFeedback::ledger(const QList<SuggestionFeedbackRecord>& records,
                                             const ActionDedupLedger::Policy& policy)
{
    ActionDedupLedger out({}, policy);
    QList<SuggestionFeedbackRecord> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    for (const auto& record : sorted) {
        const QString key = ActionTextRules::dedupKey(record.title);
        if (key.isEmpty())
            continue;
        const auto stance = record.kind == SuggestionFeedbackRecord::Kind::skipped ? ActionDedupLedger::Stance::skipped
                                                                                  : ActionDedupLedger::Stance::adopted;
        out.note(key, stance, record.at, record.actionID);
    }
    return out;
}

QStringList SuggestionFeedback::titles(SuggestionFeedbackRecord::Kind kind, const QList<SuggestionFeedbackRecord>& records,
                                       qsizetype limit)
{
    QList<SuggestionFeedbackRecord> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return b.at < a.at; });
    QStringList out;
    QSet<QString> taken;
    for (const auto& record : sorted) {
        if (record.kind != kind)
            continue;
        const QString title = text::trimmed(record.title);
        if (title.isEmpty() || taken.contains(title))
            continue;
        taken.insert(title);
        out.append(title);
        if (out.size() >= limit)
            break;
    }
    return out;
}

QStringList SuggestionFeedback::rejectedTitles(const QList<SuggestionFeedbackRecord>& records, qsizetype limit)
{
    return titles(SuggestionFeedbackRecord::Kind::skipped, records, limit);
}

QStringList SuggestionFeedback::acceptedTitles(const QList<SuggestionFeedbackRecord>& records, qsizetype limit)
{
    return titles(SuggestionFeedbackRecord::Kind::accepted, records, limit);
}

} // namespace vesk
